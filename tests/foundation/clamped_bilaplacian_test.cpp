// The residual and backward error of a fit given as a level and a rest, against the sparse matrix
// of the filter bank's bi-Laplacian (clamped taps merged) worked out in long double: planes from
// one pixel to several rows and columns of interior, unscaled and scaled right-hand sides, the
// count-based test agreeing with the backward error on both sides of the tolerance, values that
// are not finite refused, and a right fit that decays to nothing inside a black area accepted.
#include "foundation/clamped_bilaplacian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/csr_matrix.h"
#include "foundation/kernel_to_matrix.h"
#include "kernel_library/filter_bank.h"

namespace {

struct Expected {
    std::vector<double> residual;
    double backwardError;
};

// r = b - (B + W) rest - level (scale w) and max |r_i| / (s_i ||scale level + rest|| + |b_i|), s_i
// the absolute sum of row i of B + W, from the matrix.
Expected FromMatrix(const std::vector<double>& rest, double level, const std::vector<double>& b,
                    const std::vector<double>& w, int width, int height, double scale) {
    using TWKernelLib::CTWKernelLibManager;
    CTWKernelLibManager::EnsureBiLaplacian();
    const KernelRecord* k = CTWKernelLibManager::Entry(CTWKernelLibManager::kBiLaplacianEntry);
    ScopedCsrMatrix m;
    KernelMatrixParams build{k->data, k->width, k->height, width, height, m.get(), 2, 2};
    EXPECT_EQ(CTWKernel2Matrix::BuildSparseCompact(&build), 0);
    long double size = 0.0L;
    for (double v : rest) size = std::max(size, std::fabs(static_cast<long double>(scale) * level + v));
    Expected e{std::vector<double>(rest.size()), 0.0};
    for (int row = 0; row < width * height; ++row) {
        long double value =
            static_cast<long double>(w[row]) * rest[row] + static_cast<long double>(level) * scale * w[row];
        long double entries = w[row];
        for (int j = m->rowIndex[row] - 1; j < m->rowIndex[row + 1] - 1; ++j) {
            value += static_cast<long double>(m->values[j]) * rest[static_cast<size_t>(m->columns[j] - 1)];
            entries += std::fabs(m->values[j]);
        }
        const long double r = b[row] - value;
        e.residual[static_cast<size_t>(row)] = static_cast<double>(r);
        e.backwardError =
            std::max(e.backwardError, static_cast<double>(std::fabs(r) / (entries * size + std::fabs(b[row]))));
    }
    return e;
}

TEST(WeightedBiLaplacianResidual, MatchesTheMatrixOnEveryPlaneShape) {
    const int shapes[][2] = {{1, 1}, {1, 6}, {7, 1}, {2, 3}, {4, 4}, {5, 5}, {9, 7}, {23, 18}};
    for (const double scale : {1.0, 0x1p600})
        for (const auto& shape : shapes) {
            const int width = shape[0], height = shape[1];
            SCOPED_TRACE(testing::Message() << width << " x " << height << ", scale " << scale);
            const size_t n = static_cast<size_t>(width) * height;
            std::vector<double> rest(n), b(n), w(n), residual(n);
            for (size_t i = 0; i < n; ++i) {
                rest[i] = 0.3 * std::sin(1.7 * i) - 0.1;
                b[i] = std::cos(0.9 * i);
                w[i] = (i % 3) * 0.4 / scale;
            }
            std::vector<const double*> rows(static_cast<size_t>(height));
            for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = w.data() + static_cast<size_t>(y) * width;
            const double level = 0.45;
            const Expected e = FromMatrix(rest, level, b, w, width, height, scale);
            const double error = WeightedBiLaplacianBackwardError(rest.data(), level, b.data(), residual.data(), width,
                                                                  height, rows.data(), scale);
            EXPECT_NEAR(error, e.backwardError, 1e-12 * e.backwardError);
            for (size_t i = 0; i < n; ++i) EXPECT_NEAR(residual[i], e.residual[i], 1e-13) << i;
            EXPECT_TRUE(WeightedBiLaplacianResidual(rest.data(), level, b.data(), residual.data(), width, height,
                                                    rows.data(), error * 1.000001, scale));
            EXPECT_FALSE(WeightedBiLaplacianResidual(rest.data(), level, b.data(), residual.data(), width, height,
                                                     rows.data(), error * 0.999999, scale));
            rest[n / 2] = std::numeric_limits<double>::quiet_NaN();
            EXPECT_FALSE(WeightedBiLaplacianResidual(rest.data(), level, b.data(), residual.data(), width, height,
                                                     rows.data(), 1.0, scale));
            EXPECT_TRUE(std::isnan(WeightedBiLaplacianBackwardError(rest.data(), level, b.data(), residual.data(),
                                                                    width, height, rows.data(), scale)));
        }
}

// Inside a black area the fit decays far below the rounding of its neighbours: the residual of a
// right fit is a few roundings of the row's entries times the solution's size, which passes,
// while a residual of 1e-9 of that size fails.
TEST(WeightedBiLaplacianResidual, JudgesEveryRowAgainstTheSizeOfTheSolution) {
    const int width = 12, height = 10;
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<double> rest(n), w(n, 1.0), b(n), residual(n);
    std::vector<const double*> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = w.data() + static_cast<size_t>(y) * width;
    for (size_t i = 0; i < n; ++i) rest[i] = (i % width) < 6 ? 1e-30 * std::exp(-static_cast<double>(i % 7)) : 200.0;
    // b exactly (B + W) rest but for a rounding's worth at a black pixel.
    WeightedBiLaplacianBackwardError(rest.data(), 0.0, std::vector<double>(n, 0.0).data(), residual.data(), width,
                                     height, rows.data());
    for (size_t i = 0; i < n; ++i) b[i] = -residual[i];
    b[3 * width + 2] += 1e-14;
    EXPECT_TRUE(
        WeightedBiLaplacianResidual(rest.data(), 0.0, b.data(), residual.data(), width, height, rows.data(), 1e-12));
    b[3 * width + 2] += 200.0 * 64.0 * 1e-9;
    EXPECT_FALSE(
        WeightedBiLaplacianResidual(rest.data(), 0.0, b.data(), residual.data(), width, height, rows.data(), 1e-12));
}

// A rest of 0 and a level that solves the weighted rows exactly leaves no residual, also where the
// weights are 0 (0 over a bound of B's entries times the level): the backward error is 0.
TEST(WeightedBiLaplacianResidual, AnExactLevelLeavesNothing) {
    const int width = 6, height = 5;
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<double> rest(n, 0.0), w(n, 0.0), b(n, 0.0), residual(n);
    for (size_t i = 0; i < n; i += 4) {
        w[i] = 1e-300;
        b[i] = 0.5 * w[i];
    }
    std::vector<const double*> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = w.data() + static_cast<size_t>(y) * width;
    EXPECT_EQ(WeightedBiLaplacianBackwardError(rest.data(), 0.5, b.data(), residual.data(), width, height, rows.data()),
              0.0);
    EXPECT_EQ(residual, std::vector<double>(n, 0.0));
}

}  // namespace
