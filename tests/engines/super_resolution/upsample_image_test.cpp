#include <gtest/gtest.h>

#include <vector>

#include "engines/super_resolution/upsample_image.h"
#include "tests/support/test_images.h"

namespace {

TEST(UpsampleImageEntries, MatchTheEngineTheyWrap) {
    const int w = 10, h = 8;
    const std::vector<double> input = Texture(w, h, 1);
    std::vector<double> out(4 * input.size()), direct(out.size());
    ASSERT_EQ(UpsampleImageWithPasses(input.data(), out.data(), w, h, 1, 2, 1.0, 2, 0.7), 0);
    CSRImageEngine3 engine;
    ASSERT_EQ(engine.InitializeDeconvolution(w, h, 1, 2, 1.0, 0.7), 0);
    ASSERT_EQ(engine.UpsampleWithDeconvolution(input.data(), direct.data(), 2), 0);
    EXPECT_EQ(out, direct);
    EXPECT_EQ(UpsampleImage(nullptr, out.data(), w, h, 1, 2, 1.0, 0.7), kProjectionNotReady);
    EXPECT_EQ(UpsampleImage(input.data(), out.data(), w, h, 1, 0, 1.0, 0.7), kProjectionBadSetup);
}

// Sigma 1.28 pads by 4 ceil(3.84) = 16 on every side; a caller's engine is set up once for the
// padded size, and one set up for another size is set up again rather than overrun.
TEST(UpsampleImageEntries, PaddedEnlargementKeepsOrRenewsTheCallersEngine) {
    const int w = 20, h = 18, channels = 1;
    const std::vector<double> input = Texture(w, h, channels);
    std::vector<double> own(4 * input.size()), kept(own.size()), renewed(own.size());
    ASSERT_EQ(UpsampleImageWithPadding(input.data(), own.data(), w, h, channels, 2, 1.28, 2, 0.5, nullptr), 0);

    CSRImageEngine3 engine;
    ASSERT_EQ(UpsampleImageWithPadding(input.data(), kept.data(), w, h, channels, 2, 1.28, 2, 0.5, &engine), 0);
    EXPECT_EQ(engine.width, w + 32);
    EXPECT_EQ(engine.height, h + 32);
    EXPECT_EQ(kept, own);
    const CImageDeconvolutionEngine* first = engine.firstDeconvolver;
    ASSERT_EQ(UpsampleImageWithPadding(input.data(), kept.data(), w, h, channels, 2, 1.28, 2, 0.5, &engine), 0);
    EXPECT_EQ(engine.firstDeconvolver, first);  // set up once
    EXPECT_EQ(kept, own);

    CSRImageEngine3 small;
    ASSERT_EQ(small.InitializeDeconvolution(8, 8, 2, 2, 1.28, 0.5), 0);
    ASSERT_EQ(UpsampleImageWithPadding(input.data(), renewed.data(), w, h, channels, 2, 1.28, 2, 0.5, &small), 0);
    EXPECT_EQ(small.width, w + 32);
    EXPECT_EQ(renewed, own);

    // A margin the picture cannot supply (16 known rows of a 10-row picture) is refused.
    testing::internal::CaptureStdout();
    EXPECT_LT(UpsampleImageWithPadding(input.data(), kept.data(), w, 10, 1, 2, 1.28, 2, 0.5, nullptr), 0);
    testing::internal::GetCapturedStdout();
}

}  // namespace
