/*
 * Checks the convolution functions against two slow reference loops, one treating samples outside
 * the image as zero and one wrapping round its edges. Plane supplies repeatable image and kernel
 * data, and a Shape pairs an image size with a kernel size. The spatial functions are compared
 * with the zero-border reference and the FFT ones with the circular one. Deconvolution is fed the
 * output of the convolution and must give the image back. Small literal arrays then pin down
 * orientation, borders and refusals, which a comparison of two similar formulas could miss.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/kernel_convolution.h"
#include "platform/convolution/convolution.h"

namespace {

// Fills a w x h plane with fixed, uneven values, so a flipped or shifted result is noticed. The
// seed moves both terms, giving image and kernel different data.
std::vector<double> Plane(int w, int h, int seed) {
    std::vector<double> v(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::cos(1.3 * i + seed) + 0.25 * ((i + seed) % 3);
    return v;
}

// The definition: output(x, y) = sum k(i, j) * img(x + kw/2 - i, y + kh/2 - j), zero outside.
std::vector<double> LinearReference(const std::vector<double>& img, int w, int h, const std::vector<double>& k, int kw,
                                    int kh) {
    std::vector<double> out(img.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Summing in long double keeps the reference's own rounding from using up the 1e-12
            // tolerance where that type is wider than double.
            long double s = 0;
            for (int j = 0; j < kh; ++j)
                for (int i = 0; i < kw; ++i) {
                    // The source index falls as the kernel index rises, which makes this a
                    // convolution and not a correlation. The anchor is kw / 2 rounded down: sample
                    // 1 of 3, sample 2 of 4.
                    const int sx = x + kw / 2 - i, sy = y + kh / 2 - j;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h) s += k[j * kw + i] * img[sy * w + sx];
                }
            out[y * w + x] = static_cast<double>(s);
        }
    return out;
}

// Circular convolution with the kernel sample (kw/2, kh/2) at the origin.
std::vector<double> CircularReference(const std::vector<double>& img, int w, int h, const std::vector<double>& k,
                                      int kw, int kh) {
    std::vector<double> out(img.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int j = 0; j < kh; ++j)
                for (int i = 0; i < kw; ++i) {
                    // The remainder is taken twice because C++ keeps the sign: with w = 8, kw = 3,
                    // x = 0 and i = 2 the index is -1, -1 % 8 stays -1, and adding 8 gives column
                    // 7.
                    const int sx = ((x + kw / 2 - i) % w + w) % w, sy = ((y + kh / 2 - j) % h + h) % h;
                    s += k[j * kw + i] * img[sy * w + sx];
                }
            out[y * w + x] = s;
        }
    return out;
}

struct Shape {
    int w, h, kw, kh;
};

}  // namespace

TEST(Convolve2D, MatchesTheDirectDefinitionOnBothPaths) {
    // The list covers even kernels, whose anchor is off centre, kernels larger than the image in
    // both directions, and images of a single sample or row.
    const Shape shapes[] = {{10, 10, 3, 3}, {9, 7, 4, 2}, {6, 11, 1, 5}, {5, 4, 7, 9}, {1, 1, 3, 3}, {13, 1, 6, 1}};
    for (const Shape& s : shapes) {
        const std::vector<double> img = Plane(s.w, s.h, 1), k = Plane(s.kw, s.kh, 2);
        const std::vector<double> expected = LinearReference(img, s.w, s.h, k, s.kw, s.kh);
        for (auto method : {convolution::Method::kDirect, convolution::Method::kFft}) {
            // The fill of 99 makes a sample that was never written fail the comparison.
            std::vector<double> out(img.size(), 99.0);
            ASSERT_EQ(convolution::Convolve2D(img.data(), s.w, s.h, k.data(), s.kw, s.kh, out.data(), method), 0);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], expected[i], 1e-12) << s.w << "x" << s.h << " * " << s.kw << "x" << s.kh;
        }
        std::vector<double> inPlace = img;
        // Output and input are the same array here, so source samples still needed by later pixels
        // must not be lost to earlier writes.
        ASSERT_EQ(Convolve2D(inPlace.data(), s.w, s.h, k.data(), s.kw, s.kh, inPlace.data()), 0);
        for (size_t i = 0; i < img.size(); ++i) ASSERT_NEAR(inPlace[i], expected[i], 1e-12);
    }
}

TEST(Convolve2D, ImpulseReproducesTheKernelAroundIt) {
    std::vector<double> img(100, 0.0);
    // An impulse at (5, 5) must print the kernel unflipped over rows and columns 4 to 6; a
    // correlation would print it turned by 180 degrees.
    img[5 * 10 + 5] = 1.0;
    const std::vector<double> k = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<double> out(100);
    ASSERT_EQ(Convolve2D(img.data(), 10, 10, k.data(), 3, 3, out.data()), 0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[(4 + j) * 10 + 4 + i], k[j * 3 + i]);
    std::vector<double> corner(100, 0.0);
    corner[0] = 1.0;
    ASSERT_EQ(Convolve2D(corner.data(), 10, 10, k.data(), 3, 3, out.data()), 0);
    // With the impulse in the corner only the kernel part from its centre on lands inside: k[4] =
    // 5, k[5] = 6 to the right and k[7] = 8 below.
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 6.0);
    EXPECT_EQ(out[10], 8.0);
    // A circular convolution would put k[0] = 1 in this opposite corner; zero shows that nothing
    // wraps round.
    EXPECT_EQ(out[9 * 10 + 9], 0.0);
}

TEST(Convolve2D, LargeKernelsTakeTheFftPathWithTheSameResult) {
    // A 3 x 3 kernel costs 9 products per pixel and a 41 x 41 one 1681, which is where the
    // transform pays off.
    EXPECT_EQ(convolution::ChooseMethod(1024, 1024, 3, 3), convolution::Method::kDirect);
    EXPECT_EQ(convolution::ChooseMethod(1024, 1024, 41, 41), convolution::Method::kFft);
    const int w = 200, h = 150, kw = 41, kh = 41;
    const std::vector<double> img = Plane(w, h, 3), k = Plane(kw, kh, 4);
    std::vector<double> direct(img.size()), automatic(img.size());
    convolution::Convolve2D(img.data(), w, h, k.data(), kw, kh, direct.data(), convolution::Method::kDirect);
    // Without a method argument the function picks one itself; the tolerance of 1e-10 leaves room
    // for the transform's rounding over the larger sums.
    convolution::Convolve2D(img.data(), w, h, k.data(), kw, kh, automatic.data());
    for (size_t i = 0; i < img.size(); ++i) ASSERT_NEAR(automatic[i], direct[i], 1e-10);
}

TEST(Convolve2D, BadArgumentsAreRefusedWithAMessage) {
    std::vector<double> img(4, 1.0), out(4, 5.0);
    // The error text goes to standard output, so it is captured from here until GetCapturedStdout,
    // which also ends the capture.
    testing::internal::CaptureStdout();
    EXPECT_LT(Convolve2D(nullptr, 2, 2, img.data(), 1, 1, out.data()), 0);
    EXPECT_LT(Convolve2D(img.data(), 0, 2, img.data(), 1, 1, out.data()), 0);
    // This variant refuses an output that is also its input, unlike Convolve2D, which works in
    // place.
    EXPECT_LT(Convolve2DOutOfPlace(img.data(), 2, 2, img.data(), 1, 1, img.data()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: bad status: -"), std::string::npos);
    EXPECT_EQ(out, std::vector<double>(4, 5.0));
}

TEST(Convolve2D, SinglePrecisionFollowsTheDoubleResult) {
    const std::vector<double> img = Plane(8, 6, 5), k = Plane(3, 3, 6);
    std::vector<float> fimg(img.begin(), img.end()), fk(k.begin(), k.end()), fout(img.size());
    // The float version also runs in place; its result is held to 1e-5 because single precision
    // carries only about seven digits.
    ASSERT_EQ(Convolve2DFloat(fimg.data(), 8, 6, fk.data(), 3, 3, fimg.data()), 0);
    const std::vector<double> expected = LinearReference(img, 8, 6, k, 3, 3);
    for (size_t i = 0; i < img.size(); ++i) EXPECT_NEAR(fimg[i], expected[i], 1e-5);
}

TEST(ConvolveFft, CircularConvolutionAndItsInverse) {
    for (const Shape& s : {Shape{8, 6, 3, 3}, Shape{10, 4, 2, 4}, Shape{6, 6, 5, 1}}) {  // even planes
        const std::vector<double> img = Plane(s.w, s.h, 7);
        std::vector<double> k = Plane(s.kw, s.kh, 8);
        // The extra 4 at the kernel's origin adds the same constant to every frequency, as an
        // impulse has a flat spectrum. Deconvolution divides by that spectrum, and a value near
        // zero there would blow up rounding errors.
        k[(s.kh / 2) * s.kw + s.kw / 2] += 4.0;  // well away from zero in frequency
        const std::vector<double> expected = CircularReference(img, s.w, s.h, k, s.kw, s.kh);
        std::vector<double> real(img.size()), complex(img.size()), back(img.size()), backComplex(img.size());
        ASSERT_EQ(ConvolveFft(img.data(), s.w, s.h, k.data(), s.kw, s.kh, real.data()), 0);
        ASSERT_EQ(ConvolveFftComplex(img.data(), s.w, s.h, k.data(), s.kw, s.kh, complex.data()), 0);
        // Both deconvolutions start from the real-transform result, so that convolution has to run
        // first.
        ASSERT_EQ(DeconvolveFftDivide(real.data(), s.w, s.h, k.data(), s.kw, s.kh, back.data()), 0);
        ASSERT_EQ(DeconvolveFftDivideComplex(real.data(), s.w, s.h, k.data(), s.kw, s.kh, backComplex.data()), 0);
        for (size_t i = 0; i < img.size(); ++i) {
            ASSERT_NEAR(real[i], expected[i], 1e-12);
            ASSERT_NEAR(complex[i], expected[i], 1e-12);
            ASSERT_NEAR(back[i], img[i], 1e-10);
            ASSERT_NEAR(backComplex[i], img[i], 1e-10);
        }
    }
    // The 1 x 1 kernel [1]: the identity on an even plane; on an odd plane the placement puts the
    // kernel at index size - 1, so the image comes back moved by one sample.
    const double one = 1.0;
    const std::vector<double> even = Plane(8, 6, 1);
    std::vector<double> out(even.size());
    ASSERT_EQ(ConvolveFft(even.data(), 8, 6, &one, 1, 1, out.data()), 0);
    for (size_t i = 0; i < even.size(); ++i) EXPECT_NEAR(out[i], even[i], 1e-14);
    const std::vector<double> odd = Plane(7, 5, 1);
    out.assign(odd.size(), 0.0);
    ASSERT_EQ(ConvolveFft(odd.data(), 7, 5, &one, 1, 1, out.data()), 0);
    // So out[0] takes sample 1 * 7 + 1 = 8, and the last output, (6, 4), wraps round to sample 0.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_NEAR(out[y * 7 + x], odd[((y + 1) % 5) * 7 + (x + 1) % 7], 1e-14);
}

TEST(ConvolveFft, KernelLargerThanThePlaneIsRefused) {
    const std::vector<double> img = Plane(4, 4, 1), k = Plane(5, 3, 2);
    std::vector<double> out(16, 3.0);
    EXPECT_EQ(ConvolveFft(img.data(), 4, 4, k.data(), 5, 3, out.data()), -2);
    // The same 15 samples are read as 3 wide and 5 high, so the height limit is tested as well as
    // the width.
    EXPECT_EQ(ConvolveFftComplex(img.data(), 4, 4, k.data(), 3, 5, out.data()), -2);
    EXPECT_EQ(DeconvolveFftDivide(img.data(), 4, 4, k.data(), 5, 3, out.data()), -2);
    EXPECT_EQ(out, std::vector<double>(16, 3.0));
    std::vector<double> row = {1, 4, 9};
    // The difference kernel is two samples long, so a plane one sample high, or one wide below,
    // cannot hold it.
    EXPECT_EQ(ConvolveBackwardDiffYFft(row.data(), out.data(), 3, 1), -2);
    EXPECT_EQ(ConvolveDiffXFft(row.data(), out.data(), 1, 3), -2);
}

TEST(ConvolutionDifferences, RowAndColumnTables) {
    const std::vector<double> row = {1, 4, 9};
    struct Case {
        int (*op)(const double*, double*, int, int);
        std::vector<double> expected;
    };
    // The first two treat samples outside as zero: forward ends with 0 - 9 = -9 and backward, in(x
    // - 1) - in(x), starts with 0 - 1 = -1. The FFT one wraps, so it ends with 1 - 9 = -8.
    const Case rowCases[] = {
        {ConvolveForwardDiffX, {3, 5, -9}},
        {ConvolveBackwardDiffX, {-1, -3, -5}},
        {ConvolveDiffXFft, {3, 5, -8}},
    };
    for (const Case& c : rowCases) {
        std::vector<double> out(3);
        ASSERT_EQ(c.op(row.data(), out.data(), 3, 1), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-12);
    }
    // The same values as a column.
    const Case columnCases[] = {
        {ConvolveDiffY, {3, 5, -9}},
        {ConvolveForwardDiffY, {3, 5, -9}},
        {ConvolveBackwardDiffYFft, {-3, -5, 8}},  // odd height: in(y) - in(y + 1 mod 3)
    };
    for (const Case& c : columnCases) {
        std::vector<double> out(3);
        ASSERT_EQ(c.op(row.data(), out.data(), 1, 3), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-12);
    }
    const std::vector<double> even = {1, 4, 9, 16};
    std::vector<double> out(4);
    // An even height lacks the one-sample shift of an odd one, so the first value is 16 - 1 = 15,
    // wrapped from the end.
    ASSERT_EQ(ConvolveBackwardDiffYFft(even.data(), out.data(), 1, 4), 0);  // in(y - 1 mod 4) - in(y)
    const std::vector<double> expected = {15, -3, -5, -7};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 1e-12);
    EXPECT_EQ(ConvolveForwardDiffX(even.data(), const_cast<double*>(even.data()), 4, 1), -1);
}
