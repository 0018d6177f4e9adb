/*
 * Runs the direct spatial filter on small planes and compares the output with hand-worked values
 * or a second run. Params packs the planes, kernel, border rule and mode into one record, and
 * several tests then change single fields and call Filter again. The record holds only pointers,
 * so the vectors must outlive it. Border 1 reads zeros outside the plane, 2 repeats the edge pixel
 * and 3 wraps around; mode 1 is convolution and mode 2 correlation.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/forward_filtering_engine.h"

namespace {

ForwardFilterParams Params(const std::vector<double>& src, std::vector<double>& dst, int w, int h,
                           const std::vector<double>& kernel, int kw, int kh, int border, int mode,
                           double scale = 1.0) {
    return ForwardFilterParams{src.data(), dst.data(), w, h, scale, kernel.data(), kw, kh, border, mode};
}

}  // namespace

TEST(ForwardFilter, ScaleIsAppliedOrReplacedAndWrittenBack) {
    const std::vector<double> src = {1, 2, 3, 4, 5, 6};
    const std::vector<double> two = {2};
    std::vector<double> dst(6);
    // The scale 0.5 cancels the kernel's 2, so the output equals the source.
    ForwardFilterParams p = Params(src, dst, 3, 2, two, 1, 1, 1, 1, 0.5);
    EXPECT_EQ(CTWForwardFilteringEngine::Filter(&p), 0);
    EXPECT_EQ(dst, src);
    EXPECT_EQ(p.scale, 0.5);
    // Zero, a tiny value and a huge one are all replaced by 1, which leaves the kernel's factor 2.
    // The scale is set anew in each round because Filter overwrites it.
    for (double scale : {0.0, 1e-11, -2e10}) {
        p.scale = scale;
        EXPECT_EQ(CTWForwardFilteringEngine::Filter(&p), 0);
        EXPECT_EQ(dst, (std::vector<double>{2, 4, 6, 8, 10, 12}));
        EXPECT_EQ(p.scale, 1.0);
    }
}

TEST(ForwardFilter, ConvolutionReversesTheKernelAndCorrelationDoesNot) {
    const std::vector<double> impulse = {0, 0, 1, 0, 0};
    const std::vector<double> kernel = {1, 2, 3};
    std::vector<double> dst(5);
    ForwardFilterParams p = Params(impulse, dst, 5, 1, kernel, 3, 1, 1, 1);
    CTWForwardFilteringEngine::Filter(&p);
    // Convolution lays the kernel down as written around the impulse. Correlation computes k[0]
    // s(x - 1) + k[1] s(x) + k[2] s(x + 1), so x = 1 meets the impulse with k[2] = 3 and the order
    // turns round.
    EXPECT_EQ(dst, (std::vector<double>{0, 1, 2, 3, 0}));
    p.mode = 2;
    CTWForwardFilteringEngine::Filter(&p);
    EXPECT_EQ(dst, (std::vector<double>{0, 3, 2, 1, 0}));

    // Even width 2 centres at cx = 0: correlation with [p q] gives p s(x) + q s(x + 1).
    const std::vector<double> ramp = {1, 2, 4, 8};
    const std::vector<double> pq = {10, 1};
    std::vector<double> out(4);
    ForwardFilterParams even = Params(ramp, out, 4, 1, pq, 2, 1, 1, 2);
    CTWForwardFilteringEngine::Filter(&even);
    // The first value is 10 * 1 + 2 = 12. The last has no right neighbour under the zero border,
    // so it is 10 * 8 + 0 = 80.
    EXPECT_EQ(out, (std::vector<double>{12, 24, 48, 80}));

    // A column kernel works along y the same way.
    const std::vector<double> column = {0, 1, 0};
    std::vector<double> colOut(3);
    ForwardFilterParams vertical = Params(column, colOut, 1, 3, kernel, 1, 3, 1, 1);
    CTWForwardFilteringEngine::Filter(&vertical);
    EXPECT_EQ(colOut, (std::vector<double>{1, 2, 3}));
}

TEST(ForwardFilter, BorderRules) {
    const std::vector<double> ones(16, 1.0), box(9, 1.0);
    std::vector<double> dst(16);
    ForwardFilterParams p = Params(ones, dst, 4, 4, box, 3, 3, 1, 1);
    CTWForwardFilteringEngine::Filter(&p);
    // With zeros outside, the sum counts the pixels under the box: 4 at a corner, 6 on an edge and
    // 9 inside.
    EXPECT_EQ(dst, (std::vector<double>{4, 6, 6, 4, 6, 9, 9, 6, 6, 9, 9, 6, 4, 6, 6, 4}));
    for (int border : {2, 3}) {
        p.border = border;
        CTWForwardFilteringEngine::Filter(&p);
        EXPECT_EQ(dst, std::vector<double>(16, 9.0)) << "border " << border;
    }
    // Periodic with period size - 1: left of a reads c, right of d reads b.
    const std::vector<double> row = {1, 10, 100, 1000};
    const std::vector<double> left = {1, 0, 0}, right = {0, 0, 1};
    std::vector<double> out(4);
    // Correlation with [1 0 0] reads the left neighbour. Index -1 wraps to -1 + 3 = 2, value 100;
    // with the other kernel, index 4 wraps to 4 - 3 = 1, value 10.
    ForwardFilterParams wrap = Params(row, out, 4, 1, left, 3, 1, 3, 2);
    CTWForwardFilteringEngine::Filter(&wrap);
    EXPECT_EQ(out[0], 100.0);
    wrap.kernel = right.data();
    CTWForwardFilteringEngine::Filter(&wrap);
    EXPECT_EQ(out[3], 10.0);
    // Clamping turns index 4 into 3, so the last pixel reads itself.
    wrap.border = 2;
    CTWForwardFilteringEngine::Filter(&wrap);
    EXPECT_EQ(out[3], 1000.0);
}

TEST(ForwardFilter, InPlaceMatchesOutOfPlace) {
    std::vector<double> src(30);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (i * 37 % 11) * 0.5;
    const std::vector<double> kernel = {1, -2, 0.5, 3, 1, 0.25};
    for (int border = 1; border <= 3; ++border) {
        std::vector<double> separate(30);
        ForwardFilterParams p = Params(src, separate, 6, 5, kernel, 3, 2, border, 1);
        ASSERT_EQ(CTWForwardFilteringEngine::Filter(&p), 0);
        std::vector<double> inPlace = src;
        // In place, a pixel already written must not enter the sums of its neighbours. Exact
        // equality with the separate run shows that the original values are used.
        p.src = p.dst = inPlace.data();
        ASSERT_EQ(CTWForwardFilteringEngine::Filter(&p), 0);
        EXPECT_EQ(inPlace, separate);
    }
}

TEST(ForwardFilter, RefusalsLeaveTheDestinationAlone) {
    const std::vector<double> src(9, 1.0), k5(5, 1.0), k3(3, 1.0);
    struct Case {
        int w, h, kw, kh, border, mode;
    };
    const Case cases[] = {
        {2, 3, 5, 1, 3, 1},  // half-extent 2 beyond the period 1
        {1, 3, 3, 1, 3, 1},  // a one-pixel side has no period
        {3, 3, 3, 1, 4, 1},  // unknown border
        {3, 3, 3, 1, 1, 0},  // unknown mode
        {0, 3, 3, 1, 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<double> dst(9, -7.0);
        ForwardFilterParams p = Params(src, dst, c.w, c.h, c.kw == 5 ? k5 : k3, c.kw, c.kh, c.border, c.mode);
        EXPECT_EQ(CTWForwardFilteringEngine::Filter(&p), -1);
        EXPECT_EQ(dst, std::vector<double>(9, -7.0));
    }
    std::vector<double> dst(9);
    // Five taps on three columns reach two pixels past the edge, which border 3 would refuse.
    // Clamped, each output is the sum of five ones.
    ForwardFilterParams reach = Params(src, dst, 3, 3, k5, 5, 1, 2, 1);  // clamping reaches anything
    EXPECT_EQ(CTWForwardFilteringEngine::Filter(&reach), 0);
    EXPECT_EQ(dst, std::vector<double>(9, 5.0));
}

TEST(ForwardFilter, SinglePrecisionTwin) {
    const std::vector<float> src = {0, 0, 1, 0, 0}, kernel = {1, 2, 3};
    std::vector<float> dst(5);
    // The scale starts at 0, so the float path must replace it by 1 as well.
    ForwardFilterParamsFloat p{src.data(), dst.data(), 5, 1, 0.0f, kernel.data(), 3, 1, 1, 1};
    EXPECT_EQ(CTWForwardFilteringEngine::FilterFloat(&p), 0);
    EXPECT_EQ(dst, (std::vector<float>{0, 1, 2, 3, 0}));
    EXPECT_EQ(p.scale, 1.0f);
}
