// The banded LU with partial pivoting against a dense solve: matrices that need row interchanges
// (zero and tiny diagonal entries), the smallest orders, the solve of a right-hand side and the
// solve of unit columns added into a sum; and a singular matrix refused.
#include "foundation/pentadiagonal_lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dense_numerics/dense_lu.h"

namespace {

struct BandCase {
    const char* name;
    int n;
    double diagonal;  // added to a pseudo-random diagonal; 0 leaves some diagonal entries zero
};

std::vector<double> Bands(const BandCase& c) {
    std::vector<double> bands(5 * static_cast<size_t>(c.n));
    for (int i = 0; i < c.n; ++i)
        for (int d = 0; d < 5; ++d)
            bands[5 * static_cast<size_t>(i) + d] = std::sin(1.3 * i + 2.1 * d) + (d == 2 ? c.diagonal : 0.0);
    for (int i = 0; i < c.n; i += 3) bands[5 * static_cast<size_t>(i) + 2] = c.diagonal == 0.0 ? 0.0 : c.diagonal;
    return bands;
}

std::vector<double> Dense(const std::vector<double>& bands, int n) {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int d = 0; d < 5; ++d) {
            const int j = i + d - 2;
            if (j >= 0 && j < n) a[static_cast<size_t>(i) * n + j] = bands[5 * static_cast<size_t>(i) + d];
        }
    return a;
}

TEST(PentadiagonalLu, SolvesAsADenseFactorisationDoes) {
    const BandCase cases[] = {{"zero diagonal entries, pivots needed", 17, 0.0},
                              {"tiny diagonal", 12, 1e-9},
                              {"dominant diagonal", 40, 6.0},
                              {"order 1", 1, 2.0},
                              {"order 2", 2, 0.5},
                              {"order 3", 3, 0.0}};
    for (const BandCase& c : cases) {
        const std::vector<double> bands = Bands(c), a = Dense(bands, c.n);
        dense_numerics::DenseLu dense;
        ASSERT_TRUE(dense.Factor(c.n, a.data())) << c.name;
        std::vector<double> factor(static_cast<size_t>(c.n) * pentadiagonal_lu::kFactorStride);
        std::vector<int> pivots(static_cast<size_t>(c.n));
        ASSERT_TRUE(pentadiagonal_lu::Factor(bands.data(), c.n, factor.data(), pivots.data())) << c.name;

        std::vector<double> b(static_cast<size_t>(c.n)), expected(b.size());
        for (int i = 0; i < c.n; ++i) b[static_cast<size_t>(i)] = std::cos(0.7 * i) + 0.1 * i;
        ASSERT_TRUE(dense.Solve(b.data(), expected.data()));
        pentadiagonal_lu::Solve(factor.data(), pivots.data(), c.n, b.data());
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(b[static_cast<size_t>(i)], expected[static_cast<size_t>(i)],
                        1e-9 * (1.0 + std::fabs(expected[static_cast<size_t>(i)])))
                << c.name << " row " << i;

        // Every unit column, kUnitColumns at a time.
        const int k = pentadiagonal_lu::kUnitColumns;
        std::vector<double> inverse(static_cast<size_t>(c.n) * c.n), scratch(static_cast<size_t>(c.n) * k);
        for (int first = 0; first < c.n; first += k) {
            const int count = std::min(k, c.n - first);
            pentadiagonal_lu::SolveUnitColumns(factor.data(), pivots.data(), c.n, first, count, scratch.data());
            for (int i = 0; i < c.n; ++i)
                for (int t = 0; t < count; ++t)
                    inverse[static_cast<size_t>(i) * c.n + first + t] = scratch[static_cast<size_t>(i) * k + t];
        }
        for (int j = 0; j < c.n; ++j) {
            std::vector<double> unit(static_cast<size_t>(c.n), 0.0), column(unit.size());
            unit[static_cast<size_t>(j)] = 1.0;
            ASSERT_TRUE(dense.Solve(unit.data(), column.data()));
            for (int i = 0; i < c.n; ++i)
                EXPECT_NEAR(inverse[static_cast<size_t>(i) * c.n + j], column[static_cast<size_t>(i)],
                            1e-9 * (1.0 + std::fabs(column[static_cast<size_t>(i)])))
                    << c.name << " (" << i << ", " << j << ")";
        }
    }
}

// The fourth difference along a line with one row weighted far above the others (a pixel whose
// value is all but fixed): a pivot chosen by raw magnitude takes that row up for a column where
// it holds only a small coupling, and the solve then loses the other values. Against a dense
// solve of the row-equilibrated matrix.
TEST(PentadiagonalLu, KeepsItsAccuracyBesideARowManyOrdersHeavier) {
    const int n = 33, heavy = 16;
    for (double weight : {1e6, 1e14, 1e20}) {
        std::vector<double> bands(5 * static_cast<size_t>(n), 0.0), b(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < n; ++i)
            for (int d = 0; d < 5; ++d) {
                const int j = i + d - 2;
                if (j < 0 || j >= n) continue;
                // Clamped ends: taps beyond the line read its end point.
                double v = 0.0;
                const double taps[5] = {1.0, -4.0, 6.0, -4.0, 1.0};
                for (int u = -2; u <= 2; ++u)
                    if (std::min(std::max(i + u, 0), n - 1) == j) v += taps[u + 2];
                bands[5 * static_cast<size_t>(i) + d] = v + (i == j && i == heavy ? weight : 0.0);
            }
        b[heavy] = weight * 0.3;
        std::vector<double> a = Dense(bands, n), scaled = b, expected(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            double largest = 0.0;
            for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(a[static_cast<size_t>(i) * n + j]));
            for (int j = 0; j < n; ++j) a[static_cast<size_t>(i) * n + j] /= largest;
            scaled[static_cast<size_t>(i)] /= largest;
        }
        dense_numerics::DenseLu dense;
        ASSERT_TRUE(dense.Factor(n, a.data()));
        ASSERT_TRUE(dense.Solve(scaled.data(), expected.data()));
        std::vector<double> factor(static_cast<size_t>(n) * pentadiagonal_lu::kFactorStride);
        std::vector<int> pivots(static_cast<size_t>(n));
        ASSERT_TRUE(pentadiagonal_lu::Factor(bands.data(), n, factor.data(), pivots.data()));
        pentadiagonal_lu::Solve(factor.data(), pivots.data(), n, b.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(expected[static_cast<size_t>(i)], 0.3, 1e-12) << weight << " row " << i;  // the pinned value
            EXPECT_NEAR(b[static_cast<size_t>(i)], 0.3, 1e-12) << weight << " row " << i;
        }
    }
}

TEST(PentadiagonalLu, RefusesASingularMatrix) {
    std::vector<double> bands(5 * 6, 0.0);
    for (int i = 0; i < 6; ++i) bands[5 * static_cast<size_t>(i) + 2] = i == 4 ? 0.0 : 1.0;
    std::vector<double> factor(6 * pentadiagonal_lu::kFactorStride);
    std::vector<int> pivots(6);
    EXPECT_FALSE(pentadiagonal_lu::Factor(bands.data(), 6, factor.data(), pivots.data()));
}

}  // namespace
