/*
 * Builds, pads, centres and crops small kernels and compares them with values or positions worked
 * out by hand. The builders return memory that the caller must release, so most results pass
 * through Take, which turns them into vectors. The padding tests recompute the expected offset of
 * the kernel in its plane, and the refusal tests also cover who releases the input when a call
 * fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "foundation/kernel_generation.h"

namespace {

// Copies n doubles out of p and frees it, so p must come from malloc, hold at least n values and
// not be used afterwards.
std::vector<double> Take(double* p, size_t n) {
    std::vector<double> v(p, p + n);
    std::free(p);
    return v;
}

}  // namespace

TEST(KernelGeneration, GaussianKernelsSumToOneAndAreSymmetric) {
    struct Case {
        unsigned w, h;
        double sigma;
    };
    for (const Case c : {Case{4, 4, 1.0}, Case{5, 3, 0.8}, Case{1, 7, 2.0}, Case{6, 5, 3.5}}) {
        double* raw = BuildGaussianKernel(c.w, c.h, c.sigma);
        ASSERT_NE(raw, nullptr);
        const std::vector<double> k = Take(raw, c.w * c.h);
        EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-14);
        // Symmetry has to hold for even sizes too, where the centre falls between samples: in a
        // width of 4, column 0 pairs with 3 and 1 with 2.
        for (unsigned y = 0; y < c.h; ++y)
            for (unsigned x = 0; x < c.w; ++x) {
                EXPECT_NEAR(k[y * c.w + x], k[y * c.w + (c.w - 1 - x)], 1e-16);
                EXPECT_NEAR(k[y * c.w + x], k[(c.h - 1 - y) * c.w + x], 1e-16);
            }
    }
    const std::vector<double> g = Take(BuildGaussianKernel(4, 4, 1.0), 16);
    // Samples 5, 6 and 10 are among the four around the middle of the 4 x 4 kernel and equally far
    // from it; sample 4 lies on the edge.
    EXPECT_DOUBLE_EQ(g[5], g[10]);
    EXPECT_DOUBLE_EQ(g[5], g[6]);
    EXPECT_GT(g[5], g[4]);
    EXPECT_EQ(BuildGaussianKernel(3, 3, 0.0), nullptr);
    // NaN fails every ordered comparison, so a check for sigma <= 0 alone would let it through.
    EXPECT_EQ(BuildGaussianKernel(3, 3, NAN), nullptr);
    EXPECT_EQ(BuildGaussianKernel(0, 3, 1.0), nullptr);
    for (double v : Take(BuildBoxKernel(3, 3), 9)) EXPECT_DOUBLE_EQ(v, 1.0 / 9.0);
}

TEST(KernelGeneration, PaddingPlacesTheKernelByItsRule) {
    struct Case {
        int w, h, outW, outH;
        bool floorOffsets;
        int x0, y0;
    };
    // The two rules differ when the margin is odd: 3 in 8 leaves 5, giving offset 3 when rounded
    // up and 2 when rounded down. With 3 in 7 the margin is 4 and both give 2.
    const Case cases[] = {
        {3, 3, 8, 8, false, 3, 3}, {3, 3, 8, 8, true, 2, 2}, {3, 3, 7, 6, false, 2, 2}, {3, 3, 7, 6, true, 2, 1},
        {2, 1, 5, 4, false, 2, 2}, {2, 1, 5, 4, true, 1, 1}, {4, 2, 4, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> kernel(c.w * c.h);
        std::iota(kernel.begin(), kernel.end(), 1.0);
        // The final 0 leaves the kernel with the caller, which is needed here because a vector
        // owns the memory.
        double* padded = c.floorOffsets ? PadCenteredFloor(kernel.data(), c.w, c.h, c.outW, c.outH, 0)
                                        : PadCentered(kernel.data(), c.w, c.h, c.outW, c.outH, 0);
        ASSERT_NE(padded, nullptr);
        const std::vector<double> out = Take(padded, c.outW * c.outH);
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x) {
                const int kx = x - c.x0, ky = y - c.y0;
                const double expected = (kx >= 0 && kx < c.w && ky >= 0 && ky < c.h) ? kernel[ky * c.w + kx] : 0.0;
                EXPECT_EQ(out[y * c.outW + x], expected) << c.w << "x" << c.h << " -> " << c.outW << "x" << c.outH;
            }
    }
}

TEST(KernelGeneration, KernelLargerThanThePlaneIsRefused) {
    std::vector<double> kernel(15, 1.0);
    EXPECT_EQ(PadCentered(kernel.data(), 5, 3, 4, 8, 0), nullptr);
    EXPECT_EQ(PadCenteredFloor(kernel.data(), 5, 3, 8, 2, 0), nullptr);
    EXPECT_EQ(PadCentered(nullptr, 5, 3, 8, 8, 1), nullptr);
    EXPECT_EQ(BuildPaddedGaussianKernel(9, 9, 2.0, 8, 8), nullptr);  // its own kernel is released
    EXPECT_EQ(BuildPaddedDiffKernelX(1, 4), nullptr);
    double* owned = static_cast<double*>(std::malloc(15 * sizeof(double)));
    EXPECT_EQ(PadCentered(owned, 5, 3, 2, 2, 1), nullptr);  // handed over: released, not leaked
}

TEST(KernelGeneration, PaddedAndDifferenceKernels) {
    // The pair 1, -1 starts at column (4 - 2) / 2 = 1 and, with the margin of 1 rounded up, row 1:
    // indices 5 and 6.
    const std::vector<double> dx = Take(BuildPaddedDiffKernelX(4, 2), 8);
    EXPECT_EQ(dx, (std::vector<double>{0, 0, 0, 0, 0, 1, -1, 0}));
    const std::vector<double> dy = Take(BuildPaddedDiffKernelY(2, 3), 6);
    EXPECT_EQ(dy, (std::vector<double>{0, 0, 0, 1, 0, -1}));
    const std::vector<double> box = Take(BuildPaddedBoxKernel(1, 1, 3, 3), 9);
    EXPECT_EQ(box[4], 1.0);
    // Convolution flips the kernel around its middle sample, so {1, -1, 0} gives in(x + 1) -
    // in(x), and {0, -1, 1} gives the previous sample minus the current one.
    EXPECT_EQ(Take(NewForwardDiffKernelX(), 3), (std::vector<double>{1, -1, 0}));
    EXPECT_EQ(Take(NewBackwardDiffKernelY(), 3), (std::vector<double>{0, -1, 1}));
    EXPECT_EQ(Take(NewDiffKernelY(), 2), (std::vector<double>{1, -1}));
}

TEST(KernelGeneration, CenterKernelMovesTheCentroidToTheMiddle) {
    std::vector<double> k(25, 0.0);
    // The centroid x is 4, so the shift is floor(4 - 2.5 + 0.5) = 2 columns to the left; y is
    // already in the middle.
    k[2 * 5 + 4] = 1.0;  // (4, 2)
    std::vector<double> out(25, 0.0);
    EXPECT_EQ(CenterKernel(k.data(), out.data(), 5, 5), 0);
    EXPECT_EQ(out[2 * 5 + 2], 1.0);
    EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0.0), 1.0);

    // In place: the two columns that move out leave zeros behind.
    std::vector<double> inPlace(25, 0.5);
    inPlace[2 * 5 + 4] = 8.0;
    inPlace[2 * 5 + 3] = 8.0;  // centroid x 3.5 -> d = floor(3.5 - 2.5 + 0.5) = 1
    EXPECT_EQ(CenterKernel(inPlace.data(), inPlace.data(), 5, 5), 0);
    EXPECT_EQ(inPlace[2 * 5 + 3], 8.0);
    EXPECT_EQ(inPlace[2 * 5 + 2], 8.0);
    // Nothing lies to the right of the last column to move in, so it must be cleared or it would
    // keep its old values.
    for (int y = 0; y < 5; ++y) EXPECT_EQ(inPlace[y * 5 + 4], 0.0);

    std::vector<double> zero(9, 0.0), copy(9, 7.0);
    // A kernel that sums to zero has no centroid; the call reports -2 but still copies the input
    // to the output.
    EXPECT_EQ(CenterKernel(zero.data(), copy.data(), 3, 3), -2);
    EXPECT_EQ(copy, zero);
}

TEST(KernelGeneration, CropKernelToTheSignificantBlock) {
    std::vector<double> k(49, 0.0);
    for (int y = 1; y <= 2; ++y)
        for (int x = 2; x <= 4; ++x) k[y * 7 + x] = y * 10 + x;
    // If this sample counted, the block would stretch to the far corner and become 5 x 6 instead
    // of 3 x 2.
    k[6 * 7 + 6] = 24.0 / 255.0 * 0.99;  // below max/255: not significant
    double* out = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(CropKernel(k.data(), 7, 7, &out, &w, &h, 0), 0);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(Take(out, 6), (std::vector<double>{12, 13, 14, 22, 23, 24}));
    // With the last argument 1 nothing is cropped: the result is the input pointer itself and not
    // a new block, so it must not be freed as one.
    EXPECT_EQ(CropKernel(k.data(), 7, 7, &out, &w, &h, 1), 1);
    EXPECT_EQ(out, k.data());
    EXPECT_EQ(w, 7);
    std::vector<double> zero(9, 0.0);
    EXPECT_EQ(CropKernel(zero.data(), 3, 3, &out, &w, &h, 0), -2);
    // The pointer still held the input from the call before, so a null here shows that failure
    // resets it.
    EXPECT_EQ(out, nullptr);
}
