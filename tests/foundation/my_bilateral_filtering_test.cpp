/*
 * Checks the grey, colour and fast cross bilateral filters, and the entry that picks between them,
 * on small synthetic planes. Each test builds its planes as vectors, wraps them in a parameter
 * record, then looks at the return code and the output. Colour images are three planes one after
 * another, so 3 * w * h values. The record only points at the vectors, so they must stay alive and
 * keep their size until the filter call is done. Output is compared exactly where a filter should
 * hand back its input or leave the plane alone, and within a tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/colour_conversion.h"
#include "foundation/my_bilateral_filtering.h"

namespace {

// Fields not set here are zero from the value initialisation. The output is written through a
// plain pointer, so the vector must already have its full size.
BilateralFilterParams Record(const std::vector<double>& input, const double* guide, std::vector<double>& output,
                             int width, int height, double sigmaSpatial, double sigmaRange, int radius) {
    BilateralFilterParams p{};
    p.input = input.data();
    p.guide = guide;
    p.output = output.data();
    p.width = width;
    p.height = height;
    p.unitScale = 1.0;
    p.sigmaSpatial = sigmaSpatial;
    p.sigmaRange = sigmaRange;
    p.radius = radius;
    return p;
}

// Deterministic small ripple in [-1, 1].
double Ripple(int x, int y) { return std::sin(1.3 * x + 0.7 * y) * std::cos(0.9 * x - 1.1 * y); }

}  // namespace

TEST(BilateralFiltering, ConstantPlanesComeBackUnchanged) {
    const int w = 17, h = 11;
    const std::vector<double> flat(w * h, 0.42), flatColour(3 * w * h, 0.42);
    std::vector<double> out(w * h), outColour(3 * w * h);
    BilateralFilterParams grey = Record(flat, nullptr, out, w, h, 2.0, 0.1, 4);
    ASSERT_EQ(CMyBilateralFiltering::FilterGrey(&grey), 0);
    for (double v : out) EXPECT_NEAR(v, 0.42, 1e-12);
    BilateralFilterParams colour = Record(flatColour, nullptr, outColour, w, h, 2.0, 0.1, 4);
    ASSERT_EQ(CMyBilateralFiltering::FilterColor(&colour), 0);
    for (double v : outColour) EXPECT_NEAR(v, 0.42, 1e-3);  // through YUV and back
    // The guide is flat at another level, 0.9, so getting 0.42 back shows that the guide shapes
    // the weights and does not leak into the values.
    const std::vector<double> guide(w * h, 0.9);
    BilateralFilterParams fast = Record(flat, guide.data(), out, w, h, 3.0, 0.2, 0);
    ASSERT_EQ(CMyBilateralFiltering::FilterCrossFast(&fast), 0);
    for (double v : out) EXPECT_NEAR(v, 0.42, 1e-12);
}

TEST(BilateralFiltering, RadiusZeroReturnsTheInput) {
    const int w = 6, h = 5, n = w * h;
    std::vector<double> in(3 * n);
    // i runs through all three planes, so i / w keeps counting rows past the first plane and i / n
    // adds one more per plane: i = 30 gives 5 + 1 = 6. The values stay within 0.1 to 0.9.
    for (int i = 0; i < 3 * n; ++i) in[i] = 0.5 + 0.4 * Ripple(i % w, i / w + i / n);
    std::vector<double> out(n), outColour(3 * n);
    BilateralFilterParams grey = Record(in, nullptr, out, w, h, 1.0, 0.1, 0);
    ASSERT_EQ(CMyBilateralFiltering::FilterGrey(&grey), 0);
    // The grey filter takes the first n values only, and a window of one pixel leaves nothing to
    // average, so the match is exact.
    EXPECT_EQ(out, std::vector<double>(in.begin(), in.begin() + n));
    BilateralFilterParams colour = Record(in, nullptr, outColour, w, h, 1.0, 0.1, 0);
    ASSERT_EQ(CMyBilateralFiltering::FilterColor(&colour), 0);
    // The colour filter works in YUV, so with nothing to smooth its output is each pixel converted
    // there and back, which need not equal the raw input bit for bit.
    for (int i = 0; i < n; ++i) {
        double y, u, v, r, g, b;
        RgbToYuv(in[i], in[n + i], in[2 * n + i], &y, &u, &v);
        YuvToRgb(y, u, v, &r, &g, &b);
        EXPECT_NEAR(outColour[i], r, 1e-12);
        EXPECT_NEAR(outColour[n + i], g, 1e-12);
        EXPECT_NEAR(outColour[2 * n + i], b, 1e-12);
    }
}

// A step of height 1 with a ripple of 0.02 on it: with sigmaRange 0.1 the step stays sharp and
// the ripple is smoothed, by the direct filters and by the fast one.
TEST(BilateralFiltering, StepsArePreservedAndRipplesSmoothed) {
    const int w = 24, h = 16, n = w * h;
    std::vector<double> in(n), colourIn(3 * n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in[y * w + x] = (x < w / 2 ? 0.0 : 1.0) + 0.02 * Ripple(x, y);
    // The grey step only selects the side here. The levels 0.05 and 0.95 leave room for the ripple
    // of at most 0.02, so the colours stay inside 0 to 1.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i) colourIn[c * n + i] = 0.05 + 0.9 * (in[i] > 0.5) + 0.02 * Ripple(i % w, i / w);

    // Sums the distance from the ideal step before and after filtering. The source is compared
    // with the grey plane by content to pick the ideal levels: 0 and 1 for grey, 0.05 and 0.95 for
    // red.
    auto check = [&](const std::vector<double>& out, const std::vector<double>& source, const char* name) {
        double rippleIn = 0, rippleOut = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool high = x >= w / 2;
                const double base = source == in ? (high ? 1.0 : 0.0) : (high ? 0.95 : 0.05);
                // Next to the step the value stays on its own side.
                if (x == w / 2 - 1 || x == w / 2) {
                    EXPECT_NEAR(out[y * w + x], base, 0.03) << name << " at " << x;
                }
                rippleIn += std::fabs(source[y * w + x] - base);
                rippleOut += std::fabs(out[y * w + x] - base);
            }
        EXPECT_LT(rippleOut, 0.5 * rippleIn) << name;
    };

    std::vector<double> out(n), colourOut(3 * n);
    BilateralFilterParams grey = Record(in, nullptr, out, w, h, 2.0, 0.1, 5);
    ASSERT_EQ(CMyBilateralFiltering::FilterGrey(&grey), 0);
    check(out, in, "grey");
    // The fast filter is called directly because Filter treats a guide that is the input itself
    // like no guide and runs the direct filter.
    BilateralFilterParams fast = Record(in, in.data(), out, w, h, 2.0, 0.1, 0);
    ASSERT_EQ(CMyBilateralFiltering::FilterCrossFast(&fast), 0);
    check(out, in, "fast");
    BilateralFilterParams colour = Record(colourIn, nullptr, colourOut, w, h, 2.0, 0.1, 5);
    ASSERT_EQ(CMyBilateralFiltering::FilterColor(&colour), 0);
    const std::vector<double> red(colourIn.begin(), colourIn.begin() + n);
    check(std::vector<double>(colourOut.begin(), colourOut.begin() + n), red, "colour");
}

TEST(BilateralFiltering, FilterChoosesTheFastFilterOnlyForASeparateGuide) {
    // With radius 0 the direct filter returns its input, while the fast one smooths.
    const int w = 20, h = 12;
    std::vector<double> in(w * h);
    for (int i = 0; i < w * h; ++i) in[i] = 0.5 + 0.05 * Ripple(i % w, i / w);
    // A copy has equal values at another address, so the last call shows that the choice follows
    // the pointer and not the contents.
    const std::vector<double> sameValues = in;
    std::vector<double> out(w * h);
    for (const double* guide : {static_cast<const double*>(nullptr), static_cast<const double*>(in.data())}) {
        BilateralFilterParams p = Record(in, guide, out, w, h, 3.0, 0.2, 0);
        ASSERT_EQ(CMyBilateralFiltering::Filter(&p), 0);
        EXPECT_EQ(out, in);
    }
    BilateralFilterParams p = Record(in, sameValues.data(), out, w, h, 3.0, 0.2, 0);
    ASSERT_EQ(CMyBilateralFiltering::Filter(&p), 0);
    EXPECT_NE(out, in);
}

TEST(BilateralFiltering, BadRecordsAreRefusedAndLeaveTheOutput) {
    const int w = 5, h = 4;
    const std::vector<double> in(3 * w * h, 0.5);
    // Three planes of room let the same record serve the grey and the colour filter, and -1 marks
    // pixels that were not written.
    std::vector<double> out(3 * w * h, -1.0);
    std::vector<double> nanGuide(w * h, 0.5);
    nanGuide[7] = std::nan("");
    struct Case {
        const char* name;
        BilateralFilterParams record;
    };
    std::vector<Case> cases;
    // Starts from a record that is valid in all fields and spoils one, so a refusal can only come
    // from that field.
    auto add = [&](const char* name, auto change) {
        BilateralFilterParams p = Record(in, nullptr, out, w, h, 2.0, 0.1, 2);
        change(p);
        cases.push_back({name, p});
    };
    add("zero spatial sigma", [](BilateralFilterParams& p) { p.sigmaSpatial = 0; });
    add("negative range sigma", [](BilateralFilterParams& p) { p.sigmaRange = -0.1; });
    add("infinite range sigma", [](BilateralFilterParams& p) { p.sigmaRange = INFINITY; });
    add("negative radius", [](BilateralFilterParams& p) { p.radius = -1; });
    add("zero width", [](BilateralFilterParams& p) { p.width = 0; });
    add("no input", [](BilateralFilterParams& p) { p.input = nullptr; });
    for (const Case& c : cases) {
        BilateralFilterParams grey = c.record, colour = c.record;
        EXPECT_EQ(CMyBilateralFiltering::FilterGrey(&grey), -1) << c.name;
        EXPECT_EQ(CMyBilateralFiltering::FilterColor(&colour), -1) << c.name;
        if (c.record.radius >= 0) {
            BilateralFilterParams fast = c.record;
            EXPECT_EQ(CMyBilateralFiltering::FilterCrossFast(&fast), -1) << c.name;
        }
    }
    BilateralFilterParams guided = Record(in, nanGuide.data(), out, w, h, 2.0, 0.1, 0);
    EXPECT_EQ(CMyBilateralFiltering::Filter(&guided), -1);
    BilateralFilterParams tiny = Record(in, nanGuide.data(), out, w, h, 1e-6, 0.1, 0);
    // The record holds a pointer to the guide, so this repair reaches it although the record is
    // already built. It must come after the NaN check above and before the next call, which then
    // fails for its tiny spatial sigma alone, with a code of its own.
    nanGuide[7] = 0.5;
    EXPECT_EQ(CMyBilateralFiltering::FilterCrossFast(&tiny), -2);
    EXPECT_EQ(out, std::vector<double>(3 * w * h, -1.0));
}
