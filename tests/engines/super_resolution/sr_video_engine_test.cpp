/*
 * Pins the constants that the video engine picks for each factor and then checks one refinement
 * against them. The table is a pure function of the factor; set-up turns it into two deconvolvers
 * and a border width, and has to succeed before a frame is refined. The refinement test repeats
 * the back-projection with the engine's own resampling record, to tell the copied border from the
 * refined interior.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engines/super_resolution/sr_video_engine.h"
#include "tests/support/test_images.h"

namespace {

TEST(SRVideoEngine, KernelTablePerFactor) {
    // The values stand in the order small size, small sigma, large size, large sigma, border.
    // Factors 3 and 1 have no row of their own and share the fallback.
    const struct {
        int factor;
        CSRVideoEngine::KernelTable table;
    } cases[] = {
        {2, {5, 1.0498, 11, 1.7, 13}},  {4, {9, 1.465, 21, 3.2, 19}},
        {8, {17, 2.022, 9, 1.465, 39}},  // the "large" kernel is the smaller one
        {3, {3, 0.8492, 9, 1.465, 3}},  {1, {3, 0.8492, 9, 1.465, 3}},
    };
    for (const auto& c : cases) {
        const CSRVideoEngine::KernelTable t = CSRVideoEngine::KernelTableFor(c.factor);
        EXPECT_EQ(t.smallSize, c.table.smallSize) << c.factor;
        EXPECT_EQ(t.smallSigma, c.table.smallSigma) << c.factor;
        EXPECT_EQ(t.largeSize, c.table.largeSize) << c.factor;
        EXPECT_EQ(t.largeSigma, c.table.largeSigma) << c.factor;
        EXPECT_EQ(t.border, c.table.border) << c.factor;
    }
    CSRVideoEngine engine;
    ASSERT_EQ(engine.Initialize(6, 5, 8, 0.00005), kSROk);
    EXPECT_EQ(engine.border, 39);
    // The width is 6 * 8 = 48, the enlarged plane, and not the 17 of the table.
    EXPECT_EQ(engine.smallDeconvolver->kernelWidth, 48);          // the kernels are handed over at plane size
    EXPECT_EQ(engine.Initialize(2, 2, 4, 0.00005), kSRBadSetup);  // 8 x 8 cannot hold the 21 x 21 kernel
    // The products of these sizes do not fit into an int, so they have to be refused before a
    // wrapped value is used as a buffer size.
    EXPECT_EQ(engine.Initialize(1 << 30, 1 << 30, 1 << 30, 0.00005), kSRBadSetup);
    EXPECT_EQ(engine.largeDeconvolver, nullptr);
}

// The border frame of the refined plane keeps the back-projected values; the interior changes.
TEST(SRVideoEngine, RefinementKeepsTheBackProjectedBorder) {
    const int w = 20, h = 18;
    const std::vector<double> luma = Texture(w, h, 1);
    CSRVideoEngine engine;
    ASSERT_EQ(engine.Initialize(w, h, 2, 0.00005), kSROk);
    ASSERT_EQ(engine.Initialize(w, h, 2, 0.00005), kSROk);  // a second set-up replaces the first
    std::vector<double> backProjected(4 * luma.size()), refined(backProjected.size());
    // A copy of the engine's record, so that changing the two pointers does not touch the engine
    // while the filter settings stay the same.
    ResampleParams p = engine.resample;
    p.src = luma.data();
    p.dst = backProjected.data();
    ASSERT_EQ(CMyImagePyramidToolkit::Upsample(&p, 2), 0);
    ASSERT_EQ(engine.RefineFrame(luma.data(), refined.data(), nullptr), kSROk);
    int interiorChanged = 0;
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            const size_t i = static_cast<size_t>(y) * 2 * w + x;
            // 13 is the border for factor 2. In the 40 x 36 plane the interior is x from 13 to 26
            // and y from 13 to 22, 140 samples.
            if (x < 13 || y < 13 || x >= 2 * w - 13 || y >= 2 * h - 13)
                ASSERT_EQ(refined[i], backProjected[i]) << x << "," << y;
            else interiorChanged += refined[i] != backProjected[i];
        }
    // One changed sample is enough, since a refined value may happen to equal the old one.
    EXPECT_GT(interiorChanged, 0);
}

}  // namespace
