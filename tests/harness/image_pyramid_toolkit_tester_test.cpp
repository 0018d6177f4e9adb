#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/image_pyramid_toolkit_tester.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CImagePyramidToolkitTester;

// A smooth picture on which every resampler agrees closely; green and blue differ from red.
std::vector<double> Smooth(int w, int h, int channels) {
    std::vector<double> p(static_cast<size_t>(w) * h * channels);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[(static_cast<size_t>(c) * h + y) * w + x] =
                    0.2 + 0.6 * (c == 1 ? 1.0 * y / h : 1.0 * x / w) * (c + 1) / 3;
    return p;
}

TEST(ImagePyramidToolkitTester, ToolkitAndLayerResamplingsMatchInSizeAndContent) {
    const struct {
        int (*run)();
        const char* input;
        int w, h, channels;
        int outW, outH;
    } cases[] = {
        {&Tester::RunBicubicUpsampleTest, "0000.png", 19, 13, 3, 38, 26},
        {&Tester::RunBilinearUpsampleTest, "D20_1354.png", 19, 13, 3, 38, 26},
        {&Tester::RunBoxDownsampleTest, "D20_1354.png", 41, 27, 3, 20, 13},
        // A grey picture still has three planes resized, and is saved grey.
        {&Tester::RunBilinearUpsampleTest, "D20_1354.png", 19, 13, 1, 38, 26},
        {&Tester::RunBoxDownsampleTest, "D20_1354.png", 41, 27, 1, 20, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.w) + " x " + std::to_string(c.h) + " x " +
                     std::to_string(c.channels));
        ScopedWorkingDirectory cwd;
        const std::vector<double> picture = Smooth(c.w, c.h, c.channels);
        // A grey picture is written as a 16-bit grey PNG, which the layer reads as grey.
        ASSERT_EQ(c.channels == 3 ? CMySimpleImageIO::SaveImagePlanesA(picture.data(), c.w, c.h, 3, c.input)
                                  : CMySimpleImageIO::SaveImagePlanes16(picture.data(), c.w, c.h, 1, c.input),
                  0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.run(), Tester::kPyramidOk);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const LoadedPlanes toolkit = LoadPlanes("testimage2save3.jpg"), layer = LoadPlanes("testimage2save4.jpg");
        ASSERT_TRUE(toolkit.ok() && layer.ok());
        EXPECT_EQ(toolkit.width, c.outW);
        EXPECT_EQ(toolkit.height, c.outH);
        // The toolkit's result keeps the picture's kind: grey pictures come out grey.
        EXPECT_EQ(toolkit.plane(0) == toolkit.plane(1) && toolkit.plane(1) == toolkit.plane(2), c.channels == 1);
        EXPECT_EQ(layer.width, c.outW);
        EXPECT_EQ(layer.height, c.outH);
        // Same orientation and planes: the two resamplings of a smooth picture nearly agree.
        EXPECT_GT(Psnr(toolkit.samples, layer.samples), 28.0);
    }
}

TEST(ImagePyramidToolkitTester, RefusesMissingPicturesAndEmptyResults) {
    ScopedWorkingDirectory cwd;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::RunBicubicUpsampleTest(), Tester::kPyramidUnreadable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file 0000.png\n");

    const std::vector<double> column = Smooth(1, 5, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(column.data(), 1, 5, 3, "D20_1354.png"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::RunBoxDownsampleTest(), Tester::kPyramidFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot resample D20_1354.png of 1 x 5 by 0.5: the result would be 0 x 2.\n");
    EXPECT_FALSE(std::filesystem::exists("testimage2save4.jpg"));
}

}  // namespace
