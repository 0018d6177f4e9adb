// The projection engines: where each places the known samples, the projection Gaussian per
// factor, the pass schedule, and set-ups that change size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/super_resolution/sr_image_engine3.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/kernel_convolution.h"
#include "tests/support/test_images.h"

namespace {

// The output position of the one bright input sample (x, y) after the projection: the maximum.
std::pair<int, int> BrightestAfterProjection(CSRImageEngine2& engine, int x, int y) {
    // A single 1 in a black plane shows where the engine puts a sample: smoothing spreads it, but
    // its peak stays at the place where it is set again each round.
    std::vector<double> input(static_cast<size_t>(engine.width) * engine.height, 0.0);
    input[static_cast<size_t>(y) * engine.width + x] = 1.0;
    std::vector<double> output(static_cast<size_t>(engine.outWidth) * engine.outHeight);
    testing::internal::CaptureStdout();  // the frequency-domain rounds print their error
    EXPECT_EQ(engine.RefineByBackProjection(input.data(), output.data(), engine.factor, 1), 0);
    testing::internal::GetCapturedStdout();
    // The index is turned back into column and row. With an output width of 18, index 97 is column
    // 97 % 18 = 7 and row 97 / 18 = 5.
    const size_t at = std::max_element(output.begin(), output.end()) - output.begin();
    return {static_cast<int>(at % engine.outWidth), static_cast<int>(at / engine.outWidth)};
}

TEST(ProjectionEngines, PlaceTheKnownSamplesAtTheirOwnOffsets) {
    CSRImageEngine3 three;
    ASSERT_EQ(three.InitializeDeconvolution(9, 7, 1, 2, 1.0, 0.5), 0);
    // Sample (3, 2) lands at 1 + 2 * 3 = 7 and 1 + 2 * 2 = 5. The other engine puts the same
    // sample one pixel further up and to the left at this factor, so their outputs cannot be
    // swapped without a shift.
    EXPECT_EQ(BrightestAfterProjection(three, 3, 2), (std::pair<int, int>{7, 5}));  // (1 + 2x, 1 + 2y)

    CSRImageEngine2 two;
    ASSERT_EQ(two.Initialize(9, 7, 1, 2, 1.0), 0);
    EXPECT_EQ(BrightestAfterProjection(two, 3, 2), (std::pair<int, int>{6, 4}));   // (2x, 2y)
    // The offset depends on the factor: 0 at factor 2 and 1 at factor 4, which agrees with factor
    // / 2 - 1. By that rule factor 1 gives -1, the case tested next.
    ASSERT_EQ(two.Initialize(9, 7, 1, 4, 1.0), 0);                                 // a second set-up
    EXPECT_EQ(BrightestAfterProjection(two, 3, 2), (std::pair<int, int>{13, 9}));  // (1 + 4x, 1 + 4y)

    // At factor 1 the first sample would land before the plane: it is left out, and nothing is
    // written outside the caller's buffer.
    ASSERT_EQ(two.Initialize(6, 5, 1, 1, 0.5), 0);
    // The 6 x 5 output needs 30 samples; the buffer has one more at each end, and the engine is
    // given the address of the second. A write just before or after the plane would change a 7.
    std::vector<double> input(30, 0.25), guarded(32, 7.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(two.Upsample(input.data(), guarded.data() + 1), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(guarded.front(), 7.0);
    EXPECT_EQ(guarded.back(), 7.0);
}

// The spatial projection is the samples re-imposed and the plane smoothed 300 times: round 0 by
// the linear convolution with the projection Gaussian, later rounds by the forward filter.
TEST(ProjectionEngines, SpatialProjectionIsThreeHundredSmoothings) {
    const int w = 7, h = 5, channels = 2;
    const std::vector<double> input = Texture(w, h, channels);
    CSRImageEngine3 engine;
    ASSERT_EQ(engine.InitializeDeconvolution(w, h, channels, 2, 1.0, 0.0), 0);
    // The buffer starts at 0.5 while the expected plane starts at 0, so the results agree only if
    // the engine ignores what the caller left in it.
    std::vector<double> out(4 * input.size(), 0.5);
    ASSERT_EQ(engine.RefineByBackProjection(input.data(), out.data(), 2, 1), 0);

    const int ow = 2 * w, oh = 2 * h;
    std::vector<double> expected(out.size(), 0.0);
    for (int c = 0; c < channels; ++c) {
        double* plane = expected.data() + c * ow * oh;
        for (int round = 0; round < 300; ++round) {
            // The known samples are put back before each smoothing, not after it, so the last
            // smoothing still alters them and the result does not hold the exact input values.
            // Sample (0, 0) goes to column 1, row 1, which is index 15 in a plane 14 wide.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) plane[(1 + 2 * y) * ow + 1 + 2 * x] = input[(c * h + y) * w + x];
            if (round == 0) {
                // In round 0 only one position in four holds a sample and the rest are zero. The
                // kernel sums to 4 at factor 2, which makes up for the gaps and keeps the
                // brightness level.
                ASSERT_EQ(Convolve2D(plane, ow, oh, engine.projectionKernel, 11, 11, plane), 0);
            } else {
                // Later rounds start from a filled plane and use the small 3 x 3 kernel, in place
                // like round 0.
                ForwardFilterParams f{plane, plane, ow, oh, 1.0, engine.smoothKernel, 3, 3, 2, 2};
                ASSERT_EQ(CTWForwardFilteringEngine::Filter(&f), 0);
            }
        }
    }
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-12) << i;
}

TEST(ProjectionEngines, ProjectionGaussianFollowsTheFactor) {
    // The sizes agree with 2 * ceil(3 * deviation) + 1: for 1.4, 3 * 1.4 = 4.2 rounds up to 5 and
    // gives 11. Factors 1 and 9 share the fallback deviation 1.78, where 5.34 rounds up to 6 and
    // gives 13.
    const struct {
        int factor;
        double deviation;
        int size;
    } cases[] = {
        {2, 1.4, 11},  {3, 1.9, 13},  {4, 2.5, 17}, {5, 6.0 / 3.6 + 1.4, 21}, {8, 12.0 / 3.6 + 1.4, 31},
        {1, 1.78, 13}, {9, 1.78, 13},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CSRImageEngine3::ProjectionDeviation(c.factor), c.deviation) << c.factor;
        CSRImageEngine3 engine;
        ASSERT_EQ(engine.InitializeDeconvolution(8, 8, 1, c.factor, 0.8, 0.0), 0) << c.factor;
        EXPECT_EQ(engine.projectionSize, c.size) << c.factor;
        double sum = 0.0;
        for (int i = 0; i < c.size * c.size; ++i) sum += engine.projectionKernel[i];
        EXPECT_NEAR(sum, double(c.factor) * c.factor, 1e-9) << c.factor;  // scaled by factor^2
    }
    CSRImageEngine3 engine;
    EXPECT_EQ(engine.InitializeDeconvolution(8, 8, 1, 2, 0.8, 0.0), 0);
    EXPECT_EQ(engine.InitializeDeconvolution(0, 8, 1, 2, 0.8, 0.0), kProjectionBadSetup);
    // The plane is only 4 x 4 here. A projection kernel wider than the plane is no reason for
    // refusal by itself: factor 1 above sets up with 13 x 13 on 8 x 8.
    EXPECT_EQ(engine.InitializeDeconvolution(2, 2, 1, 2, 3.0, 0.0), kProjectionBadSetup);  // Gaussian > plane
    // The failed set-up also drops what the successful one before it had built, so the engine
    // refuses work instead of running with the old size.
    EXPECT_EQ(engine.firstDeconvolver, nullptr);
    std::vector<double> plane(64);
    EXPECT_EQ(engine.UpsampleWithDeconvolution(plane.data(), plane.data(), 1), kProjectionNotReady);
}

TEST(ProjectionEngines, PassesBelowOneMeanThree) {
    EXPECT_EQ(CSRImageEngine3::PassCount(0), 3);
    EXPECT_EQ(CSRImageEngine3::PassCount(-4), 3);
    EXPECT_EQ(CSRImageEngine3::PassCount(1), 1);
    const int w = 12, h = 10;
    const std::vector<double> input = Texture(w, h, 2);
    CSRImageEngine3 engine;
    ASSERT_EQ(engine.InitializeDeconvolution(w, h, 2, 2, 1.0, 0.5), 0);
    // All runs share one engine, so the equality of run(0) and run(3) also shows that a call
    // leaves nothing behind that changes the next.
    auto run = [&](int passes) {
        std::vector<double> out(4 * input.size());
        EXPECT_EQ(engine.UpsampleWithDeconvolution(input.data(), out.data(), passes), 0);
        return out;
    };
    const std::vector<double> three = run(3);
    EXPECT_EQ(run(0), three);
    // Fewer and more passes both change the result, so 3 is the default and not an upper limit.
    EXPECT_NE(run(2), three);
    EXPECT_NE(run(4), three);
}

TEST(ProjectionEngines, ASecondSetUpForAnotherSizeReplacesTheFirst) {
    CSRImageEngine3 engine;
    ASSERT_EQ(engine.InitializeDeconvolution(6, 6, 1, 2, 1.0, 0.0), 0);
    // The second set-up needs far more room: 4 * 10 * 8 * 3 = 960 output samples against 4 * 6 * 6
    // = 144. Buffers kept from the first would be too small.
    ASSERT_EQ(engine.InitializeDeconvolution(10, 8, 3, 2, 1.0, 0.0), 0);
    const std::vector<double> input = Texture(10, 8, 3);
    std::vector<double> out(4 * input.size()), fresh(out.size());
    ASSERT_EQ(engine.UpsampleWithDeconvolution(input.data(), out.data(), 2), 0);
    CSRImageEngine3 other;
    ASSERT_EQ(other.InitializeDeconvolution(10, 8, 3, 2, 1.0, 0.0), 0);
    ASSERT_EQ(other.UpsampleWithDeconvolution(input.data(), fresh.data(), 2), 0);
    // Exact equality with an engine set up only once shows that no size, kernel or buffer of the
    // first set-up survives.
    EXPECT_EQ(out, fresh);
}

}  // namespace
