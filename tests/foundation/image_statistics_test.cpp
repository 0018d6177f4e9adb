/*
 * Feeds tiny hand-computed arrays to the statistics, colour, block and array functions and
 * compares results and status codes with values worked out on paper. The tests share no state;
 * inside a test, buffers are often reused, so a later check may start from what an earlier call
 * wrote. Refusals are checked twice over: by the negative code returned and by outputs that keep
 * their earlier contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/array_utilities.h"
#include "foundation/block_extraction.h"
#include "foundation/colour_conversion.h"
#include "foundation/image_statistics.h"

TEST(ImageStatistics, MomentsAndCorrelation) {
    const std::vector<double> v = {1, 2, 3, 4};
    const std::vector<double> negated = {-1, -2, -3, -4};
    EXPECT_DOUBLE_EQ(ComputeMean(v.data(), 4), 2.5);
    // The variance divides by n, not n - 1: (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25.
    EXPECT_DOUBLE_EQ(ComputeVariance(v.data(), 4), 1.25);
    EXPECT_NEAR(ComputeNormalizedCrossCorrelation(v.data(), v.data(), 4), 1.0, 1e-15);
    EXPECT_NEAR(ComputeNormalizedCrossCorrelation(v.data(), negated.data(), 4), -1.0, 1e-15);
}

TEST(ImageStatistics, MseAndPsnrOverCroppedAreas) {
    std::vector<double> a(9, 0.5), b(9, 0.4);
    // Every difference is 0.1, so the MSE is 0.01 and 10 log10(1 / 0.01) gives 20 dB.
    EXPECT_NEAR(ComputePsnr(a.data(), b.data(), 3, 3, 1.0, 0, 0, 0, 0), 20.0, 1e-12);
    b[4] = 0.5;  // only the centre counts with crops of 1, and it matches
    EXPECT_EQ(ComputeMse(a.data(), b.data(), 3, 3, 0.0, 1, 1, 1, 1), 0.0);
    // Crops: left/right drop columns, top/bottom drop rows (4 x 2 image, rows differ).
    const std::vector<double> x = {0, 0, 0, 1, 0, 0, 0, 0};
    const std::vector<double> zero(8, 0.0);
    // The single 1 sits in column 3 of row 0, so dropping the rightmost column removes the only
    // difference.
    EXPECT_DOUBLE_EQ(ComputeMse(x.data(), zero.data(), 4, 2, 1.0, 0, 1, 0, 0), 0.0);
    // The last crop drops row 1 and keeps row 0, leaving one squared error of 1 among four
    // samples: 0.25.
    EXPECT_DOUBLE_EQ(ComputeMse(x.data(), zero.data(), 4, 2, 1.0, 0, 0, 0, 1), 0.25);
    // Stack: mean of the per-frame MSEs (0.01 and 0.04) before the logarithm.
    std::vector<double> s1(8, 0.0), s2 = {0.1, 0.1, 0.1, 0.1, 0.2, 0.2, 0.2, 0.2};
    // The order matters: 10 log10(1 / 0.025) is about 16.02 dB, while averaging the two frames'
    // own PSNRs would give about 16.99 dB.
    EXPECT_NEAR(ComputeStackPsnr(s2.data(), s1.data(), 2, 2, 2, 1.0, 0, 0, 0, 0), 10 * std::log10(1 / 0.025), 1e-12);
}

TEST(ImageStatistics, ScaledResidual) {
    const std::vector<double> a = {1, 2, 3};
    // The factor is the sum of a * a, 14, over the sum of a * b, 2 + 0 + 3 = 5. With s = 2.8 the
    // residual a - s * b is orthogonal to a: -4.6 * 1 + 2 * 2 + 0.2 * 3 = 0.
    std::vector<double> b = {2, 0, 1};  // s = 14 / 5
    std::vector<double> copy(3), out(3);
    EXPECT_EQ(ComputeScaledResidual(a.data(), b.data(), 3, copy.data(), out.data()), 0);
    EXPECT_EQ(copy, a);
    const std::vector<double> expected = {1 - 2.8 * 2, 2, 3 - 2.8};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], expected[i], 1e-14);
    // The copy is optional, and the output may be b itself, so s has to be complete before the
    // first element of b is overwritten.
    ComputeScaledResidual(a.data(), b.data(), 3, nullptr, b.data());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], expected[i], 1e-14);
}

TEST(ColourConversion, TableOfColours) {
    struct Case {
        double r, g, b, y, u, v;
    };
    // Both chroma values are centred on 0.5, which is why white, having no colour, gives 0.5 for u
    // and v.
    const Case cases[] = {
        {1, 1, 1, 1, 0.5, 0.5},
        {1, 0, 0, 0.299, 0.331065, 0.999813},
        {0, 0, 1, 0.114, 1.0, 0.418718},
    };
    for (const Case& c : cases) {
        double y, u, v;
        RgbToYuv(c.r, c.g, c.b, &y, &u, &v);
        EXPECT_NEAR(y, c.y, 1e-6);
        EXPECT_NEAR(u, c.u, 1e-6);
        EXPECT_NEAR(v, c.v, 1e-6);
    }
    double r, g, b;
    YuvToRgb(0.5, 0.5, 0.5, &r, &g, &b);
    EXPECT_DOUBLE_EQ(r, 0.5);
    EXPECT_DOUBLE_EQ(g, 0.5);
    // Full chroma pushes red and blue above 1, where they are clamped; green stays in range at
    // 0.471 and shows the unclamped formula.
    YuvToRgb(1.0, 1.0, 1.0, &r, &g, &b);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(b, 1.0);
    EXPECT_NEAR(g, 1.0 - 0.344 * 0.5 - 0.714 * 0.5, 1e-15);
    double luma;
    // Inputs of 2 would give a luma of about 2, so the result of 1 shows the upper limit at work.
    ComputeLuma(2, 2, 2, &luma);
    EXPECT_EQ(luma, 1.0);
}

TEST(BlockExtraction, BorderTreatments) {
    // One 4 x 3 plane with values 10 y + x, three planes offset by 100.
    std::vector<double> img(36);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) img[p * 12 + y * 4 + x] = 100 * p + 10 * y + x;
    std::vector<double> block(12, -1.0);
    // Channels count from 1, so channel 2 reads the plane with offset 100, and only the first four
    // values of the block are written.
    EXPECT_EQ(ExtractBlock(img.data(), 4, 3, 3, 1, 1, 2, 2, 2, block.data()), 0);
    EXPECT_EQ(std::vector<double>(block.begin(), block.begin() + 4), (std::vector<double>{111, 112, 121, 122}));
    // Channel 0 asks for all three planes, stored one after another: 3 * 2 * 2 = 12 values.
    EXPECT_EQ(ExtractBlock(img.data(), 4, 3, 3, 0, 0, 2, 2, 0, block.data()), 0);
    EXPECT_EQ(block, (std::vector<double>{0, 1, 10, 11, 100, 101, 110, 111, 200, 201, 210, 211}));

    std::vector<double> clamped(9), wrapped(9);
    EXPECT_EQ(ExtractBlockClamped(img.data(), 4, 3, 1, -2, -2, 3, 3, 1, clamped.data()), 0);
    EXPECT_EQ(clamped, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Columns 2, 3, 4 clamp to 2, 3, 3 and rows 1, 2, 3 to 1, 2, 2, so the last column and row
    // repeat.
    EXPECT_EQ(ExtractBlockClamped(img.data(), 4, 3, 1, 2, 1, 3, 3, 1, clamped.data()), 0);
    EXPECT_EQ(clamped, (std::vector<double>{12, 13, 13, 22, 23, 23, 22, 23, 23}));
    // Columns and rows -2, -1, 0 wrap to columns 2, 3, 0 and rows 1, 2, 0.
    EXPECT_EQ(ExtractBlockWrapped(img.data(), 4, 3, 1, -2, -2, 3, 3, 1, wrapped.data()), 0);
    EXPECT_EQ(wrapped, (std::vector<double>{12, 13, 10, 22, 23, 20, 2, 3, 0}));
    // Offsets more than one image away wrap too: 9 mod 4 = 1 and -7 mod 3 = 2, hence 21. C++ gives
    // -7 % 3 = -1, so a plain remainder would index before the plane.
    EXPECT_EQ(ExtractBlockWrapped(img.data(), 4, 3, 1, 9, -7, 1, 1, 1, wrapped.data()), 0);
    EXPECT_EQ(wrapped[0], 21.0);
}

TEST(BlockExtraction, RequestsOutsideTheImageAreRefused) {
    std::vector<double> img(12, 1.0), block(12, -1.0);
    struct Case {
        int channels, x0, y0, bw, bh, channel, expected;
    };
    const Case cases[] = {
        {1, 3, 0, 2, 1, 1, -3},                           // runs past the right edge
        {1, 0, -1, 1, 1, 1, -3}, {1, 0, 0, 1, 1, 0, -3},  // all three planes of a one-plane image
        {2, 0, 0, 1, 1, 3, -3},  {3, 0, 0, 1, 1, 4, -3}, {1, 0, 0, 0, 1, 1, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractBlock(img.data(), 4, 3, c.channels, c.x0, c.y0, c.bw, c.bh, c.channel, block.data()),
                  c.expected);
    EXPECT_EQ(ExtractBlockClamped(img.data(), 4, 3, 1, 0, 0, 1, 1, 0, block.data()), -3);
    // The codes tell the causes apart: -1 for a null source, -2 for a null destination, -3 for a
    // bad region or channel.
    EXPECT_EQ(ExtractBlock(nullptr, 4, 3, 1, 0, 0, 1, 1, 1, block.data()), -1);
    EXPECT_EQ(ExtractBlockWrapped(img.data(), 4, 3, 1, 0, 0, 1, 1, 1, nullptr), -2);
    EXPECT_EQ(block, std::vector<double>(12, -1.0));

    std::vector<double> plane(20);
    for (int i = 0; i < 20; ++i) plane[i] = i;
    std::vector<double> sub(4);
    // The start (3, 2) in a plane 5 wide is index 2 * 5 + 3 = 13; starting at column 4 would need
    // column 5, which does not exist.
    EXPECT_EQ(CopySubBlock(plane.data(), 5, 4, sub.data(), 3, 2, 2, 2), 0);
    EXPECT_EQ(sub, (std::vector<double>{13, 14, 18, 19}));
    EXPECT_EQ(CopySubBlock(plane.data(), 5, 4, sub.data(), 4, 2, 2, 2), -3);
    EXPECT_EQ(CopySubBlock(plane.data(), 5, 4, sub.data(), 3, 2, 3, 2), -3);
}

TEST(ArrayUtilities, Sorting) {
    std::vector<double> d = {3, 1, 2, 1};
    SortDoubles(d.data(), 4);
    EXPECT_EQ(d, (std::vector<double>{1, 1, 2, 3}));
    std::vector<int> i = {5, -2, 9, 0, 5};
    SortInts(i.data(), 5);
    EXPECT_EQ(i, (std::vector<int>{-2, 0, 5, 5, 9}));
    SortInts(i.data(), 0);
    // NaN compares false with everything, which breaks the ordering a plain less-than sort relies
    // on; here it must end up last.
    std::vector<double> withNan = {2, NAN, -1, 0};
    SortDoubles(withNan.data(), 4);
    EXPECT_EQ(withNan[0], -1.0);
    EXPECT_EQ(withNan[2], 2.0);
    EXPECT_TRUE(std::isnan(withNan[3]));
    std::vector<int> big(200000, 7);  // many equal values sort at once
    big[0] = 9;
    SortInts(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(big.back(), 9);
}

TEST(ArrayUtilities, EigenDecompositions) {
    double l1, l2, v1x, v1y, v2x, v2y;
    EXPECT_EQ(EigenDecompose2x2(2, 0, 0, 1, &l1, &l2, &v1x, &v1y, &v2x, &v2y), 0);
    EXPECT_EQ(l1, 2.0);
    EXPECT_EQ(l2, 1.0);
    EXPECT_EQ(v1x, 1.0);
    EXPECT_EQ(v1y, 0.0);
    EXPECT_EQ(v2x, 0.0);
    EXPECT_EQ(v2y, -1.0);
    // A marker value that shows the refused call below leaves its outputs alone.
    l1 = 42;
    // A quarter turn has the eigenvalues i and -i, so there is no real answer to return.
    EXPECT_EQ(EigenDecompose2x2(0, -1, 1, 0, &l1, &l2, &v1x, &v1y, &v2x, &v2y), -2);
    EXPECT_EQ(l1, 42.0);
    // With equal eigenvalues any direction is an eigenvector; the axes are expected.
    EXPECT_EQ(EigenDecompose2x2(3, 0, 0, 3, &l1, &l2, &v1x, &v1y, &v2x, &v2y), 0);
    EXPECT_EQ(v1x, 1.0);
    EXPECT_EQ(v2y, 1.0);

    // [[2, 1], [1, 2]]: eigenvalues 1 and 3, vectors along (1, -1) and (1, 1), a rotation.
    EXPECT_EQ(EigenDecomposeSymmetric2x2(2, 1, 1, 2, &l1, &l2, &v1x, &v1y, &v2x, &v2y), 0);
    EXPECT_NEAR(l1, 1.0, 1e-14);
    EXPECT_NEAR(l2, 3.0, 1e-14);
    // Eigenvectors are fixed only up to sign, so the checks test the direction and not the
    // components.
    EXPECT_NEAR(std::fabs(v1x + v1y), 0.0, 1e-14);
    EXPECT_NEAR(std::fabs(v2x - v2y), 0.0, 1e-14);
    EXPECT_NEAR(v1x * v2y - v1y * v2x, 1.0, 1e-14);
    EXPECT_NEAR(v1x * v1x + v1y * v1y, 1.0, 1e-14);
}

TEST(ArrayUtilities, BitBuffer) {
    unsigned char buffer[3] = {0, 0, 0};
    // Bits count from the lowest of each byte: bit 9 is byte 1, bit 1, value 2; bit 23 is byte 2,
    // bit 7, value 128.
    SetBufferBit(buffer, 9, true);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(TestBufferBit(buffer, 9), 1);
    EXPECT_EQ(TestBufferBit(buffer, 8), 0);
    SetBufferBit(buffer, 23, true);
    EXPECT_EQ(buffer[2], 128);
    SetBufferBit(buffer, 9, false);
    EXPECT_EQ(buffer[1], 0);
}
