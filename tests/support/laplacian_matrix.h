// The five-point Laplacian plus identity on a w x h grid (diagonal 5, neighbours -1) as a
// one-based CSR matrix: symmetric positive definite and diagonally dominant. The record m
// points into the vectors, so the object is neither copied nor moved.
#pragma once

#include <vector>

#include "foundation/csr_matrix.h"

struct LaplacianPlusIdentity {
    std::vector<double> values;
    std::vector<int> columns;
    std::vector<int> rowIndex{1};
    CsrMatrix m{};

    LaplacianPlusIdentity(int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto add = [&](int xx, int yy, double v) {
                    values.push_back(v);
                    columns.push_back(yy * w + xx + 1);
                };
                if (y > 0) add(x, y - 1, -1);
                if (x > 0) add(x - 1, y, -1);
                add(x, y, 5);
                if (x + 1 < w) add(x + 1, y, -1);
                if (y + 1 < h) add(x, y + 1, -1);
                rowIndex.push_back(static_cast<int>(values.size()) + 1);
            }
        m = {static_cast<int>(values.size()), w * h, w * h, values.data(), columns.data(), rowIndex.data()};
    }
    LaplacianPlusIdentity(const LaplacianPlusIdentity&) = delete;
    LaplacianPlusIdentity& operator=(const LaplacianPlusIdentity&) = delete;
};
