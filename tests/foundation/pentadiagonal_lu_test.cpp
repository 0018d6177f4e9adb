// The banded LU with partial pivoting against a dense solve: matrices that need row interchanges
// (zero and tiny diagonal entries), the smallest orders, the solve of a right-hand side and the
// solve of unit columns added into a sum; and a singular matrix refused.
#include "foundation/pentadiagonal_lu.h"

#include <gtest/gtest.h>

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

TEST(PentadiagonalLu, RefusesASingularMatrix) {
    std::vector<double> bands(5 * 6, 0.0);
    for (int i = 0; i < 6; ++i) bands[5 * static_cast<size_t>(i) + 2] = i == 4 ? 0.0 : 1.0;
    std::vector<double> factor(6 * pentadiagonal_lu::kFactorStride);
    std::vector<int> pivots(6);
    EXPECT_FALSE(pentadiagonal_lu::Factor(bands.data(), 6, factor.data(), pivots.data()));
}

}  // namespace
