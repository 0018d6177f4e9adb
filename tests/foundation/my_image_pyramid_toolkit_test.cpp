/*
 * Checks the resampling routines of the pyramid toolkit (box, bilinear, bicubic, replication, FFT,
 * back-projection), the two dispatchers that choose a routine by method number, and the clamped
 * convolution. A test fills a record with borrowed pointers and sizes, adds filter, border and FFT
 * processors where the routine needs them, and compares the plane with values worked out by hand
 * or by a plain loop. Method 0 is the FFT route in both dispatchers; method 1 is the box for
 * down-sampling and replication for up-sampling, and method 2 up-samples by back-projection.
 * Refused records must leave the destination as it was, which sentinel values show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/fft_processor.h"
#include "foundation/my_image_pyramid_toolkit.h"

namespace {

using Toolkit = CMyImagePyramidToolkit;

// The filter, border and FFT processors stay zero or null unless the test sets them afterwards.
// The destination is a raw pointer so that a test can pass an oversized buffer or the source
// itself.
ResampleParams Record(const std::vector<double>& src, int sw, int sh, double* dst, int dw, int dh,
                      double factor = 0.0) {
    ResampleParams p{};
    p.src = src.data();
    p.srcWidth = sw;
    p.srcHeight = sh;
    p.dst = dst;
    p.dstWidth = dw;
    p.dstHeight = dh;
    p.factor = factor;
    return p;
}

// A smooth, non-constant test plane.
std::vector<double> Pattern(int width, int height) {
    std::vector<double> plane(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane[static_cast<size_t>(y) * width + x] = 0.5 + 0.3 * std::sin(0.7 * x + 0.3 * y) + 0.01 * x;
    return plane;
}

// Owns a matching forward and backward transform of one size, so records may borrow the raw
// pointers only while this object lives. The flag picks the real-to-complex pair or the complex
// one; the routines must give the same result with either.
struct Processors {
    std::unique_ptr<CFFTProcessor> forward, backward;
    Processors(int width, int height, bool real) {
        forward.reset(
            CFFTProcessorFactory::CreateProcessor(width, height, real ? FftRealToComplex : FftComplexForward, 1));
        backward.reset(
            CFFTProcessorFactory::CreateProcessor(width, height, real ? FftComplexToReal : FftComplexBackward, 1));
    }
};

}  // namespace

TEST(PyramidToolkit, DispatchersRefuseEmptyDestinationsAndUnknownMethodsAndCopyEqualSizes) {
    const std::vector<double> src = Pattern(6, 4);
    std::vector<double> dst(24, -7.0);
    // Both dispatchers have the same signature, so one loop covers them. All destinations used
    // here fit in the 24 values.
    for (auto dispatch : {&Toolkit::Downsample, &Toolkit::Upsample}) {
        ResampleParams zero = Record(src, 6, 4, dst.data(), 0, 4);
        EXPECT_EQ(dispatch(&zero, 1), kResampleBadRecord);
        ResampleParams unknown = Record(src, 6, 4, dst.data(), 3, 2);
        EXPECT_EQ(dispatch(&unknown, 7), kResampleBadRecord);
        EXPECT_EQ(dst, std::vector<double>(24, -7.0));
        ResampleParams same = Record(src, 6, 4, dst.data(), 6, 4);
        EXPECT_EQ(dispatch(&same, 0), kResampleOk);  // copied: the FFT method needs no processors then
        EXPECT_EQ(dst, src);
        // Brings the sentinels back, since the copy has filled the plane and the next dispatcher
        // is checked for leaving it alone.
        dst.assign(24, -7.0);
    }
    // The dispatchers pass on the routine's refusal (box down-sampling cannot enlarge).
    ResampleParams up = Record(src, 6, 4, dst.data(), 12, 2);
    // The width doubles while the height halves, so enlarging along one axis is enough for a
    // refusal even though the pixel count stays 24.
    EXPECT_EQ(Toolkit::Downsample(&up, 1), kResampleBadRecord);
}

// Every routine writes exactly the destination plane: all of it, nothing beyond it.
TEST(PyramidToolkit, RoutinesFillExactlyTheDestination) {
    struct Case {
        const char* name;
        int sw, sh, dw, dh;
        double factor;
        std::function<int(ResampleParams*)> run;
    };
    // The ratios cover whole steps (16 to 8), fractional ones (9 to 6 is 1.5, 1000 to 3 is
    // 333.33), an axis left as it is, and planes one pixel wide or high. Only replication reads
    // the factor here, so the others pass 0.
    const std::vector<Case> cases = {
        {"box 2", 16, 12, 8, 6, 0, Toolkit::DownsampleBox},
        {"box 1.5 x 1", 9, 5, 6, 5, 0, Toolkit::DownsampleBox},
        {"box 0.618", 100, 61, 61, 37, 0, Toolkit::DownsampleBox},
        {"box to one pixel", 7, 5, 1, 1, 0, Toolkit::DownsampleBox},
        {"box long row", 1000, 1, 3, 1, 0, Toolkit::DownsampleBox},
        {"bilinear up", 5, 4, 13, 9, 0, Toolkit::ResizeBilinear},
        {"bilinear down", 13, 9, 5, 4, 0, Toolkit::ResizeBilinear},
        {"bicubic up", 5, 4, 10, 8, 0, Toolkit::ResizeBicubic},
        {"bicubic column", 1, 9, 1, 5, 0, Toolkit::ResizeBicubic},
        {"replicate 3", 4, 3, 12, 9, 3, Toolkit::UpsampleReplicate},
    };
    for (const Case& c : cases) {
        const std::vector<double> src = Pattern(c.sw, c.sh);
        const size_t n = static_cast<size_t>(c.dw) * c.dh;
        // NaN in the plane exposes a pixel that was skipped or added to without being cleared
        // first, and the eight extra values catch a write past the end.
        std::vector<double> dst(n + 8, std::numeric_limits<double>::quiet_NaN());
        ResampleParams p = Record(src, c.sw, c.sh, dst.data(), c.dw, c.dh, c.factor);
        ASSERT_EQ(c.run(&p), kResampleOk) << c.name;
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(dst[i])) << c.name << " pixel " << i;
        for (size_t i = n; i < dst.size(); ++i) ASSERT_TRUE(std::isnan(dst[i])) << c.name << " wrote past the plane";
    }
}

TEST(PyramidToolkit, ConstantImagesStayConstant) {
    // 0.375 is exact in binary, so a deviation comes from the weights not summing to one and not
    // from the constant.
    const double c = 0.375;
    struct Case {
        const char* name;
        int sw, sh, dw, dh;
        // The allowed error differs by routine: the cubic weight function works in single
        // precision, so bicubic gets 1e-6, while bilinear is held to 1e-12.
        double tolerance;
        std::function<int(ResampleParams*)> run;
    };
    const std::vector<Case> cases = {
        {"box", 37, 23, 10, 7, 1e-5, Toolkit::DownsampleBox},
        {"box 0.618", 100, 100, 61, 61, 1e-5, Toolkit::DownsampleBox},
        {"bilinear", 7, 5, 19, 11, 1e-12, Toolkit::ResizeBilinear},
        {"bicubic", 7, 5, 19, 11, 1e-6, Toolkit::ResizeBicubic},
        {"bicubic down", 19, 11, 7, 5, 1e-6, Toolkit::ResizeBicubic},
    };
    for (const Case& k : cases) {
        const std::vector<double> src(static_cast<size_t>(k.sw) * k.sh, c);
        std::vector<double> dst(static_cast<size_t>(k.dw) * k.dh, 0.0);
        ResampleParams p = Record(src, k.sw, k.sh, dst.data(), k.dw, k.dh);
        ASSERT_EQ(k.run(&p), kResampleOk) << k.name;
        for (double v : dst) ASSERT_NEAR(v, c, k.tolerance) << k.name;
    }
}

TEST(PyramidToolkit, BoxDownsamplingIsTheAreaAverage) {
    // By 2: the mean of each 2 x 2 block.
    const std::vector<double> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<double> dst(4);
    ResampleParams p = Record(src, 4, 4, dst.data(), 2, 2);
    ASSERT_EQ(Toolkit::DownsampleBox(&p), 0);
    // The first block is (1 + 2 + 5 + 6) / 4 = 3.5.
    EXPECT_NEAR(dst[0], 3.5, 1e-12);
    EXPECT_NEAR(dst[1], 5.5, 1e-12);
    EXPECT_NEAR(dst[2], 11.5, 1e-12);
    EXPECT_NEAR(dst[3], 13.5, 1e-12);

    // By 1.5 along x: (s0 + 0.5 s1) / 1.5 and (0.5 s1 + s2) / 1.5.
    const std::vector<double> row = {3, 5, 11};
    std::vector<double> two(2);
    ResampleParams q = Record(row, 3, 1, two.data(), 2, 1);
    ASSERT_EQ(Toolkit::DownsampleBox(&q), 0);
    // The middle pixel is shared half and half: 5.5 / 1.5 = 3.667 here and 13.5 / 1.5 = 9 for the
    // next.
    EXPECT_NEAR(two[0], (3 + 2.5) / 1.5, 1e-6);
    EXPECT_NEAR(two[1], (2.5 + 11) / 1.5, 1e-6);

    // Same size: the source values.
    std::vector<double> same(16);
    ResampleParams r = Record(src, 4, 4, same.data(), 4, 4);
    ASSERT_EQ(Toolkit::DownsampleBox(&r), 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(same[i], src[i], 1e-12);

    // Any ratio keeps the total: sum(out) * rx * ry = sum(in).
    const std::vector<double> big = Pattern(100, 77);
    std::vector<double> small(61 * 40);
    ResampleParams s = Record(big, 100, 77, small.data(), 61, 40);
    ASSERT_EQ(Toolkit::DownsampleBox(&s), 0);
    const double in = std::accumulate(big.begin(), big.end(), 0.0);
    // Each output is a mean over 100 / 61 by 77 / 40 source pixels, so multiplying by that area
    // turns the sum of means back into a sum of source values.
    const double out = std::accumulate(small.begin(), small.end(), 0.0) * (100.0 / 61) * (77.0 / 40);
    EXPECT_NEAR(out / in, 1.0, 1e-4);

    // The destination may be the source itself.
    std::vector<double> inPlace = big;
    // The result lands in the first 61 * 40 = 2440 values of the same buffer. It must match the
    // separate run bit for bit, so no source value may be overwritten before it has been used.
    ResampleParams t = Record(inPlace, 100, 77, inPlace.data(), 61, 40);
    ASSERT_EQ(Toolkit::DownsampleBox(&t), 0);
    EXPECT_EQ(std::vector<double>(inPlace.begin(), inPlace.begin() + 61 * 40), small);

    // Enlarging is refused (it would run past the accumulators), nothing written.
    std::vector<double> larger(5 * 4, -1.0);
    ResampleParams u = Record(src, 4, 4, larger.data(), 5, 4);
    EXPECT_EQ(Toolkit::DownsampleBox(&u), kResampleBadRecord);
    EXPECT_EQ(larger, std::vector<double>(20, -1.0));
}

TEST(PyramidToolkit, BilinearSamplesWithoutHalfPixelOffset) {
    const std::vector<double> ramp = {0, 10, 20, 30};  // 4 x 1
    std::vector<double> dst(8);
    ResampleParams p = Record(ramp, 4, 1, dst.data(), 8, 1);
    // The step is 4 / 8 = 0.5, so j = 1 lies halfway between 0 and 10 and gives 5. At j = 7 the
    // position is 3.5 and the missing neighbour is replaced by the last value, so 30 appears
    // twice.
    ASSERT_EQ(Toolkit::ResizeBilinear(&p), 0);
    // Position j * 0.5; the last sample clamps its right neighbour.
    EXPECT_EQ(dst, (std::vector<double>{0, 5, 10, 15, 20, 25, 30, 30}));

    const std::vector<double> src = Pattern(9, 7);
    std::vector<double> same(63), down(4 * 3);
    ResampleParams q = Record(src, 9, 7, same.data(), 9, 7);
    ASSERT_EQ(Toolkit::ResizeBilinear(&q), 0);
    // With a step of 1 the positions are whole numbers and the neighbour has weight 0, so the copy
    // is exact.
    EXPECT_EQ(same, src);
    ResampleParams r = Record(src, 9, 7, down.data(), 4, 3);
    ASSERT_EQ(Toolkit::ResizeBilinear(&r), 0);
    EXPECT_EQ(down[0], src[0]);
}

TEST(PyramidToolkit, BicubicUsesCubicBSplineWeights) {
    // At a whole position the three neighbours weigh 1/6, 2/3 and 1/6, which sum to 1; from
    // distance 2 outwards the weight is exactly 0.
    EXPECT_FLOAT_EQ(Toolkit::ComputeCubicBSplineWeight(0.0f), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(Toolkit::ComputeCubicBSplineWeight(1.0f), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(Toolkit::ComputeCubicBSplineWeight(-1.0f), 1.0f / 6.0f);
    for (float x : {2.0f, 2.5f, -2.5f}) EXPECT_EQ(Toolkit::ComputeCubicBSplineWeight(x), 0.0f) << x;

    // Same size: weights 1/48, 23/48, 23/48, 1/48 on indices x-2 ... x+1 (clamped) in both directions.
    const int w = 6, h = 5;
    const std::vector<double> src = Pattern(w, h);
    std::vector<double> dst(w * h);
    ResampleParams p = Record(src, w, h, dst.data(), w, h);
    ASSERT_EQ(Toolkit::ResizeBicubic(&p), 0);
    // These are the spline values at distances 1.5, 0.5, 0.5 and 1.5, so even at equal size each
    // pixel is a blend of its neighbours. They sum to 1, which keeps constants constant.
    const double weights[4] = {1.0 / 48, 23.0 / 48, 23.0 / 48, 1.0 / 48};
    auto clampTo = [](int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sums the 4 x 4 neighbourhood directly as the reference. At x = 0 the columns -2 to 1
            // clamp to 0, 0, 0, 1, so column 0 collects 47/48 of the weight.
            double expected = 0;
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 4; ++l)
                    expected += weights[k] * weights[l] * src[clampTo(y - 2 + k, h) * w + clampTo(x - 2 + l, w)];
            EXPECT_NEAR(dst[y * w + x], expected, 1e-6) << x << ", " << y;
        }
    EXPECT_NE(dst, src);  // it smooths
}

TEST(PyramidToolkit, ReplicationFillsBlocksAndChecksTheyFit) {
    const std::vector<double> src = {1, 2, 3, 4};  // 2 x 2
    std::vector<double> dst(16);
    ResampleParams p = Record(src, 2, 2, dst.data(), 4, 4, 2.0);
    ASSERT_EQ(Toolkit::Upsample(&p, 1), 0);
    EXPECT_EQ(dst, (std::vector<double>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    std::vector<double> small(9, -1.0);
    // Blocks of 2 from a 2 x 2 source need 4 x 4 pixels, so a 3 x 3 destination is refused and not
    // filled in part.
    ResampleParams q = Record(src, 2, 2, small.data(), 3, 3, 2.0);
    EXPECT_EQ(Toolkit::UpsampleReplicate(&q), kResampleBadRecord);
    EXPECT_EQ(small, std::vector<double>(9, -1.0));
}

TEST(PyramidToolkit, FftDownsamplingFiltersThenSamples) {
    const int w = 12, h = 8;
    const std::vector<double> src = Pattern(w, h);
    const std::vector<double> identity = {1.0};
    const std::vector<double> box(9, 1.0 / 9);
    for (bool real : {true, false}) {
        Processors fft(w, h, real);
        std::vector<double> dst(5 * 3);
        // Destination pixel (j, i) takes the filtered source at border + factor * index, here 1 +
        // 2 * j and 1 + 2 * i. The last one reads column 9 of 12 and row 5 of 8.
        ResampleParams p = Record(src, w, h, dst.data(), 5, 3, 2.0);
        // A single weight of 1 changes nothing, so the comparison below tests the sampling
        // positions alone.
        p.filter = identity.data();
        p.filterWidth = p.filterHeight = 1;
        p.border = 1;
        p.forward = fft.forward.get();
        p.backward = fft.backward.get();
        ASSERT_EQ(Toolkit::Downsample(&p, 0), 0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 5; ++j) EXPECT_NEAR(dst[i * 5 + j], src[(1 + 2 * i) * w + 1 + 2 * j], 1e-12) << real;

        // A normalised filter keeps a constant image constant.
        const std::vector<double> flat(w * h, 0.25);
        p.src = flat.data();
        p.filter = box.data();
        p.filterWidth = p.filterHeight = 3;
        ASSERT_EQ(Toolkit::DownsampleFft(&p), 0);
        for (double v : dst) EXPECT_NEAR(v, 0.25, 1e-12);

        // A sample index beyond the source, a filter larger than it, and processors of another size are refused.
        std::vector<double> big(6 * 5, -1.0);
        ResampleParams q = p;
        q.dst = big.data();
        // Six columns would still fit, as 1 + 2 * 5 = 11 is below 12, but the fifth row would read
        // source row 1 + 2 * 4 = 9 of 8.
        q.dstWidth = 6;
        q.dstHeight = 5;
        EXPECT_EQ(Toolkit::DownsampleFft(&q), kResampleBadRecord);
        // Going back to the record that worked leaves only one thing wrong in each refused call.
        q = p;
        // The filter holds nine weights, so the width of 13 has to be refused before the weights
        // are read.
        q.filterWidth = w + 1;
        q.filterHeight = 1;
        EXPECT_EQ(Toolkit::DownsampleFft(&q), kResampleBadRecord);
        Processors other(w + 2, h, real);
        q = p;
        q.forward = other.forward.get();
        q.backward = other.backward.get();
        EXPECT_EQ(Toolkit::DownsampleFft(&q), kResampleBadRecord);
        q = p;
        q.backward = p.forward;  // not a forward / backward pair
        EXPECT_EQ(Toolkit::DownsampleFft(&q), kResampleBadRecord);
        EXPECT_EQ(big, std::vector<double>(30, -1.0));
    }
}

TEST(PyramidToolkit, FftUpsamplingUsesAConsistentWorkingGrid) {
    const int sw = 5, sh = 4, dw = 10, dh = 8, border = 3;
    const std::vector<double> src = Pattern(sw, sh);
    const std::vector<double> identity = {1.0};
    // The processors must match the destination plus the border on both sides: 10 + 6 = 16 by 8 +
    // 6 = 14.
    Processors fft(dw + 2 * border, dh + 2 * border, false);
    std::vector<double> dst(dw * dh);
    // The factor is source pixels per destination pixel, so doubling the size is 0.5 here, whereas
    // replication and back-projection take the enlargement itself, 2.
    ResampleParams p = Record(src, sw, sh, dst.data(), dw, dh, 0.5);
    p.filter = identity.data();
    p.filterWidth = p.filterHeight = 1;
    p.border = border;
    p.forward = fft.forward.get();
    p.backward = fft.backward.get();
    ASSERT_EQ(Toolkit::Upsample(&p, 0), 0);
    // With the identity filter each source pixel simply covers a 2 x 2 block, as the whole-number
    // divisions say; a shift by the border would show at once.
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) EXPECT_NEAR(dst[i * dw + j], src[(i / 2) * sw + j / 2], 1e-12);

    const std::vector<double> flat(sw * sh, 0.6), gauss = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    std::vector<double> g(9);
    // The nine weights sum to 16, so this normalises them and a flat image must keep its level.
    for (int i = 0; i < 9; ++i) g[i] = gauss[i] / 16;
    p.src = flat.data();
    p.filter = g.data();
    p.filterWidth = p.filterHeight = 3;
    ASSERT_EQ(Toolkit::UpsampleFft(&p), 0);
    for (double v : dst) EXPECT_NEAR(v, 0.6, 1e-12);
}

TEST(PyramidToolkit, BackProjectionKeepsKnownSamplesAndConstants) {
    for (int d : {2, 3}) {
        const int sw = 8, sh = 6, dw = d * sw, dh = d * sh;
        // The grid is the enlarged plane with d extra pixels on each side: 20 x 16 for d = 2 and
        // 30 x 24 for d = 3.
        Processors fft(dw + 2 * d, dh + 2 * d, false);
        std::vector<double> dst(dw * dh);
        // Each call overwrites the shared destination, so its result has to be checked before the
        // next call. No filter is set for this method.
        auto run = [&](const std::vector<double>& src) {
            ResampleParams p = Record(src, sw, sh, dst.data(), dw, dh, d);
            p.border = d;
            p.forward = fft.forward.get();
            p.backward = fft.backward.get();
            return Toolkit::Upsample(&p, 2);
        };
        const std::vector<double> flat(sw * sh, 0.5);
        ASSERT_EQ(run(flat), 0);
        for (double v : dst) EXPECT_NEAR(v, 0.5, 5e-3) << "factor " << d;

        // The estimate converges towards one that passes close to the known samples of a smooth
        // plane (away from the edges, where the circular convolution meets the opposite side).
        std::vector<double> src(sw * sh);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) src[y * sw + x] = 0.2 + 0.05 * x + 0.03 * y + 0.01 * std::sin(0.5 * x);
        ASSERT_EQ(run(src), 0);
        double error = 0;
        // The outermost samples are left out. Sample (x, y) sits at (d * x, d * y) in the result:
        // for d = 2, (3, 2) is at index 4 * 16 + 6 = 70.
        for (int y = 1; y + 1 < sh; ++y)
            for (int x = 1; x + 1 < sw; ++x)
                error = std::max(error, std::fabs(dst[d * y * dw + d * x] - src[y * sw + x]));
        EXPECT_LT(error, 0.01) << "factor " << d;

        // An all-zero image stays zero (all 50 rounds run: the relative change is 0 / 0).
        ASSERT_EQ(run(std::vector<double>(sw * sh, 0.0)), 0);
        // The comparison is exact, so a NaN from the 0 / 0 that reached the image would fail here.
        for (double v : dst) EXPECT_EQ(v, 0.0);
    }
    // A working grid too small for the samples and their ring is refused.
    const std::vector<double> src(16, 1.0);
    std::vector<double> dst(64, -1.0);
    // The grid only just holds the 8 x 8 result. By the layout of the calls above it would need 2
    // more pixels on each side, 12 x 12.
    Processors fft(8, 8, false);
    ResampleParams p = Record(src, 4, 4, dst.data(), 8, 8, 2.0);
    p.border = 0;
    p.forward = fft.forward.get();
    p.backward = fft.backward.get();
    EXPECT_EQ(Toolkit::UpsampleBackProjection(&p), kResampleBadRecord);
    EXPECT_EQ(dst, std::vector<double>(64, -1.0));
}

TEST(PyramidToolkit, ClampedConvolutionReplicatesTheEdges) {
    const std::vector<double> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    const std::vector<double> kernel = {0, 0, 1};        // 3 x 1: out(x) = src(x - 1), clamped
    std::vector<double> dst(6);
    // After the pointers come the source width and height, then the kernel width and height.
    ClampedConvolveParams p{src.data(), kernel.data(), dst.data(), 3, 2, 3, 1};
    ASSERT_EQ(Toolkit::ConvolveClamped(&p), 0);
    // Each row starts by repeating its own first value: the second gives 4, 4, 5, so the 3 that
    // ends the first row does not carry over.
    EXPECT_EQ(dst, (std::vector<double>{1, 1, 2, 4, 4, 5}));
}
