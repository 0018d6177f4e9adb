/*
 * Runs the masked fill on pictures made here and reads back the mask and the filled plane it
 * writes. A frame 10 pixels wide is kept as known data, and the pixels inside it are filled. The
 * second test covers a missing picture and sizes around the smallest one accepted.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/forward_filtering_surface_fitter_tester.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CTWForwardFilteringSurfaceFitterTester;

// The library must be started before a fill and is shut down again even if the test fails. cwd_ is
// built before SetUp and destroyed after TearDown, so it outlives both.
class MaskedFill : public ::testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
    ScopedWorkingDirectory cwd_;
};

TEST_F(MaskedFill, KeepsTheFrameAndFillsTheRedInterior) {
    // The frame takes 20 pixels from each length, so 26 x 23 leaves an interior of 6 x 3. The
    // lengths differ so that swapped axes would show.
    const int w = 26, h = 23;
    const std::vector<double> picture = AsymmetricPlanes(w, h, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), w, h, 3, "D20_1354.png"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Tester::RunMaskedFillTest(), Tester::kMaskedFillOk);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]+\\.[0-9]{6}\n"))) << out;

    const LoadedPlanes mask = LoadPlanes("wMask.png"), fill = LoadPlanes("surfaceFitOut.png");
    ASSERT_TRUE(mask.ok() && fill.ok() && LoadPlanes("surfaceFitOut1.png").ok());
    ASSERT_EQ(fill.width, w);
    ASSERT_EQ(fill.height, h);
    double interior = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x < 10 || y < 10 || x >= w - 10 || y >= h - 10;
            EXPECT_EQ(mask.at(0, x, y), frame ? 1.0 : 0.0) << x << "," << y;
            if (frame) {
                EXPECT_EQ(fill.at(0, x, y), picture[y * w + x]) << x << "," << y;  // the red plane's value
            } else {
                interior += fill.at(0, x, y);
            }
        }
    EXPECT_GT(interior, 0.0);  // filled, no longer the cleared plane
}

TEST_F(MaskedFill, RefusesPicturesTooSmallOrMissing) {
    // At 21 x 21 one pixel is left inside the frame, at 20 none, so the rows lie on both sides of
    // the limit. The 0 x 0 row saves no picture at all.
    const struct {
        int w, h;
        int result;
        const char* message;
    } cases[] = {
        {0, 0, Tester::kMaskedFillUnreadable, "Cannot open file D20_1354.png\n"},
        {20, 30, Tester::kMaskedFillTooSmall,
         "The picture D20_1354.png is 20 x 30; the fill needs at least 21 x 21 pixels.\n"},
        {30, 20, Tester::kMaskedFillTooSmall,
         "The picture D20_1354.png is 30 x 20; the fill needs at least 21 x 21 pixels.\n"},
        {21, 21, Tester::kMaskedFillOk, nullptr},
    };
    for (const auto& c : cases) {
        std::remove("D20_1354.png");
        const std::vector<double> grey = Texture(c.w, c.h, 1);
        if (c.w > 0) {
            ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(grey.data(), c.w, c.h, 1, "D20_1354.png"), 0);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(Tester::RunMaskedFillTest(), c.result) << c.w << " x " << c.h;
        const std::string out = testing::internal::GetCapturedStdout();
        // A successful run prints its time, which differs from run to run, so its row carries no
        // message.
        if (c.message) {
            EXPECT_EQ(out, c.message);
        }
    }
}

}  // namespace
