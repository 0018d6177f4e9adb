#include "foundation/sparse_row_accumulator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const double kZeroTolerance = 1e-10;

template <typename T>
T* CopyToHeap(const std::vector<T>& v) {
    T* p = static_cast<T*>(std::malloc(sizeof(T) * (v.empty() ? 1 : v.size())));
    if (p && !v.empty()) std::memcpy(p, v.data(), sizeof(T) * v.size());
    return p;
}

}  // namespace

int BuildPerPixelBlurMatrix(int width, int height, int kW, int kH, const PixelKernelSelector& kernelAt,
                            int64_t reserveHint, CsrMatrix* out) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (width <= 0 || height <= 0 || kW <= 0 || kH <= 0 || pixels >= INT_MAX) {
        std::printf("Cannot build a blur matrix for a %d x %d image with %d x %d kernels.\n", width, height, kW, kH);
        return -2;
    }
    const int taps = kW * kH;
    const int halfW = (kW - 1) / 2;
    const int halfH = (kH - 1) / 2;

    std::vector<double> values;
    std::vector<int> columns;
    const int64_t maxReserve = static_cast<int64_t>(INT_MAX);
    values.reserve(static_cast<size_t>(std::min(std::max<int64_t>(reserveHint, 0), maxReserve)));
    columns.reserve(values.capacity());
    std::vector<int> rowIndex(static_cast<size_t>(pixels) + 1);
    rowIndex[0] = 1;

    // slotOfColumn[c] is the row-local entry index of column c while rowStamp[c] marks the
    // current row, so a duplicate column is found in constant time.
    std::vector<int> slotOfColumn(static_cast<size_t>(pixels));
    std::vector<int> rowStamp(static_cast<size_t>(pixels), -1);
    std::vector<double> rowValues;
    std::vector<int> rowColumns;
    rowValues.reserve(taps);
    rowColumns.reserve(taps);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int p = y * width + x;
            const double* kernel = kernelAt(x, y);
            rowValues.clear();
            rowColumns.clear();
            if (kernel) {
                for (int a = 0; a < kH; ++a) {
                    int sy = y - halfH + a;
                    sy = sy < 0 ? 0 : (sy >= height ? height - 1 : sy);
                    for (int c = 0; c < kW; ++c) {
                        const double v = kernel[taps - 1 - (a * kW + c)];  // rotated by 180 degrees
                        if (std::fabs(v) < kZeroTolerance) continue;
                        int sx = x - halfW + c;
                        sx = sx < 0 ? 0 : (sx >= width ? width - 1 : sx);
                        const int column = sy * width + sx;
                        if (rowStamp[column] == p) {
                            rowValues[slotOfColumn[column]] += v;
                        } else {
                            rowStamp[column] = p;
                            slotOfColumn[column] = static_cast<int>(rowValues.size());
                            rowValues.push_back(v);
                            rowColumns.push_back(column + 1);
                        }
                    }
                }
            }
            for (size_t e = 0; e < rowValues.size(); ++e) {
                if (std::fabs(rowValues[e]) < kZeroTolerance) continue;
                values.push_back(rowValues[e]);
                columns.push_back(rowColumns[e]);
            }
            if (static_cast<int64_t>(values.size()) >= maxReserve) {
                std::printf("The blur matrix needs more entries than a .skl file can hold.\n");
                return -2;
            }
            rowIndex[p + 1] = static_cast<int>(values.size()) + 1;
        }
    }

    out->nnz = static_cast<int>(values.size());
    out->rows = static_cast<int>(pixels);
    out->cols = static_cast<int>(pixels);
    out->values = CopyToHeap(values);
    out->columns = CopyToHeap(columns);
    out->rowIndex = CopyToHeap(rowIndex);
    return 0;
}
