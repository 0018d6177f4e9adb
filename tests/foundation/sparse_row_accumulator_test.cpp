#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/sparse_row_accumulator.h"

namespace {

struct Built {
    CsrMatrix m{};
    ~Built() {
        std::free(m.values);
        std::free(m.columns);
        std::free(m.rowIndex);
    }
    std::vector<int> Row(int p, std::vector<double>* values) const {
        std::vector<int> cols;
        for (int e = m.rowIndex[p] - 1; e < m.rowIndex[p + 1] - 1; ++e) {
            cols.push_back(m.columns[e]);
            if (values) values->push_back(m.values[e]);
        }
        return cols;
    }
};

TEST(PerPixelBlurMatrix, UnitKernelGivesTheIdentity) {
    const double one = 1.0;
    Built b;
    ASSERT_EQ(BuildPerPixelBlurMatrix(
                  4, 3, 1, 1, [&](int, int) { return &one; }, &b.m),
              0);
    ASSERT_EQ(b.m.nnz, 12);
    EXPECT_EQ(b.m.rows, 12);
    EXPECT_EQ(b.m.cols, 12);
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(b.m.rowIndex[p], p + 1);
        EXPECT_EQ(b.m.columns[p], p + 1);
    }
    EXPECT_EQ(b.m.rowIndex[12], 13);
}

TEST(PerPixelBlurMatrix, BoxAtTheCornerMergesClampedTaps) {
    std::vector<double> box(9, 1.0 / 9);
    Built b;
    ASSERT_EQ(BuildPerPixelBlurMatrix(
                  5, 5, 3, 3, [&](int, int) { return box.data(); }, &b.m),
              0);
    std::vector<double> values;
    EXPECT_EQ(b.Row(0, &values), (std::vector<int>{1, 2, 6, 7}));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_NEAR(values[0], 4.0 / 9, 1e-15);
    EXPECT_NEAR(values[1], 2.0 / 9, 1e-15);
    EXPECT_NEAR(values[2], 2.0 / 9, 1e-15);
    EXPECT_NEAR(values[3], 1.0 / 9, 1e-15);
    EXPECT_EQ(b.Row(12, nullptr).size(), 9u);  // interior pixel: all nine taps
}

TEST(PerPixelBlurMatrix, KernelColumnTwoLandsOnTheLeftNeighbour) {
    double k[9] = {0};
    k[1 * 3 + 2] = 1.0;  // row 1, last column
    Built b;
    ASSERT_EQ(BuildPerPixelBlurMatrix(
                  3, 3, 3, 3, [&](int, int) { return k; }, &b.m),
              0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            int left = x > 0 ? x - 1 : 0;
            EXPECT_EQ(b.Row(y * 3 + x, nullptr), (std::vector<int>{y * 3 + left + 1}));
        }
}

TEST(PerPixelBlurMatrix, TinyValuesAndCancellingTapsGiveNoEntries) {
    // 3 x 1 kernel (+0.5, 5e-11, -0.5): at x = 0 both outer taps clamp onto pixel 0 and cancel.
    const double k[3] = {0.5, 5e-11, -0.5};
    Built b;
    ASSERT_EQ(BuildPerPixelBlurMatrix(
                  1, 1, 3, 1, [&](int, int) { return k; }, &b.m),
              0);
    EXPECT_EQ(b.m.nnz, 0);
    EXPECT_EQ(b.m.rowIndex[1], 1);
}

// A kernel larger than the image: a dense one would need about 5e11 entries and is refused
// before the 1e12 steps of building; a sparse one of the same size builds at once.
TEST(PerPixelBlurMatrix, KernelsLargerThanTheImageCostTheirNonZeroTapsOnly) {
    const int side = 1025, w = 1000, h = 1000;
    std::vector<double> dense(size_t(side) * side, 1.0 / (double(side) * side));
    CsrMatrix m{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(BuildPerPixelBlurMatrix(
                  w, h, side, side, [&](int, int) { return dense.data(); }, &m),
              -2);
    // Too many entries for the format, or (first, on a small machine) for the machine's memory.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("The blur matrix needs more ", 0), 0u);
    EXPECT_EQ(m.values, nullptr);

    std::vector<double> centre(size_t(side) * side, 0.0);
    centre[centre.size() / 2] = 1.0;
    Built b;
    ASSERT_EQ(BuildPerPixelBlurMatrix(
                  300, 200, side, side, [&](int, int) { return centre.data(); }, &b.m),
              0);
    ASSERT_EQ(b.m.nnz, 300 * 200);  // the identity
    for (int p = 0; p < 300 * 200; ++p) ASSERT_EQ(b.m.columns[p], p + 1);
}

// Kernel taps that are finite but add up beyond the double range where clamping merges them
// (here the rows of a 3 x 3 kernel on a one-row image) give no matrix.
TEST(PerPixelBlurMatrix, EntriesBeyondTheDoubleRangeAreRefused) {
    const double k[9] = {0, 0, 0, 1e308, -1e308, 1, 1e308, -1e308, 1};
    CsrMatrix m{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(BuildPerPixelBlurMatrix(
                  3, 1, 3, 3, [&](int, int) { return k; }, &m),
              -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The blur matrix would hold a value that is not finite at pixel (0, 0).\n");
    EXPECT_EQ(m.values, nullptr);
}

// The rows one by one as the definition states them: taps in scan order of the rotated kernel,
// clamped, summed where they meet, small sums dropped.
std::vector<std::vector<std::pair<int, double>>> PlainRows(int w, int h, int kW, int kH,
                                                           const PixelKernelSelector& kernelAt) {
    std::vector<std::vector<std::pair<int, double>>> rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<std::pair<int, double>> row;
            const double* k = kernelAt(x, y);
            for (int t = 0; k && t < kW * kH; ++t) {
                const double v = k[kW * kH - 1 - t];
                if (std::fabs(v) < 1e-10) continue;
                const int sy = std::min(std::max(y - (kH - 1) / 2 + t / kW, 0), h - 1);
                const int sx = std::min(std::max(x - (kW - 1) / 2 + t % kW, 0), w - 1);
                const int column = sy * w + sx + 1;
                auto at = std::find_if(row.begin(), row.end(), [&](const auto& e) { return e.first == column; });
                if (at == row.end()) row.emplace_back(column, v);
                else at->second += v;
            }
            row.erase(std::remove_if(row.begin(), row.end(), [](const auto& e) { return std::fabs(e.second) < 1e-10; }),
                      row.end());
            rows.push_back(row);
        }
    return rows;
}

// Every kernel shape near every border, dense, sparse, of one corner tap and of taps that cancel
// where they are clamped together: the arrays (sized by the count of the most entries a row can
// have) hold every entry, and the matrix is the plain one, with both kinds of selector.
TEST(PerPixelBlurMatrix, EveryShapeNearTheBordersGivesThePlainRows) {
    uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const std::pair<int, int> planes[] = {{1, 1}, {1, 5}, {4, 3}, {7, 6}, {12, 2}};
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 3}, {5, 2}, {7, 7}, {9, 4}, {2, 9}};
    for (const auto& [kW, kH] : sizes) {
        const int n = kW * kH;
        std::vector<std::vector<double>> kernels(4, std::vector<double>(n, 0.0));
        for (int t = 0; t < n; ++t) {
            kernels[0][t] = 0.01 + (next() % 1000) / 1000.0;                   // dense
            if (next() % 10 < 3) kernels[1][t] = (next() % 1000) / 500.0 - 1;  // sparse, both signs
        }
        kernels[2][n - 1] = 1.0;  // one corner tap
        kernels[3][0] = 0.5;      // taps that cancel once clamped together
        kernels[3][n - 1] = -0.5;
        for (const auto& [w, h] : planes)
            for (const KernelPointers pointers : {KernelPointers::kStablePointers, KernelPointers::kRefilledBuffer}) {
                SCOPED_TRACE(testing::Message() << kW << " x " << kH << " kernels on " << w << " x " << h);
                std::vector<double> refilled(n);
                const PixelKernelSelector kernelAt = [&](int x, int y) -> const double* {
                    const std::vector<double>& k = kernels[(x + 3 * y) % 4];
                    if (pointers == KernelPointers::kStablePointers) return k.data();
                    refilled = k;
                    return refilled.data();
                };
                Built b;
                ASSERT_EQ(BuildPerPixelBlurMatrix(w, h, kW, kH, kernelAt, &b.m, pointers), 0);
                const auto plain = PlainRows(w, h, kW, kH, kernelAt);
                for (int p = 0; p < w * h; ++p) {
                    std::vector<double> values;
                    const std::vector<int> columns = b.Row(p, &values);
                    ASSERT_EQ(columns.size(), plain[p].size()) << "pixel " << p;
                    for (size_t e = 0; e < columns.size(); ++e) {
                        ASSERT_EQ(columns[e], plain[p][e].first) << "pixel " << p;
                        ASSERT_EQ(values[e], plain[p][e].second) << "pixel " << p;
                    }
                }
            }
    }
}

TEST(PerPixelBlurMatrix, RefusesSizesBeyondInt32Counts) {
    const double one = 1.0;
    CsrMatrix m{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(BuildPerPixelBlurMatrix(
                  70000, 70000, 1, 1, [&](int, int) { return &one; }, &m),
              -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot build a blur matrix for a 70000 x 70000 image with 1 x 1 kernels.\n");
    EXPECT_EQ(m.values, nullptr);
}

}  // namespace
