#include <gtest/gtest.h>

#include <Magick++.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "platform/imaging/picture.h"
#include "tests/foundation/image_test_support.h"

namespace {

using image_test::AsymmetricPlanes;
using image_test::TempDir;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Planes = std::unique_ptr<double[], FreeDeleter>;

// Reads a file with GraphicsMagick directly: (red, green, blue) of the pixel at column x of the
// top row (y = 0) or of the bottom row, in file terms.
struct DirectPixel {
    int red, green, blue;
};
DirectPixel ReadDirect(const std::string& path, int x, bool bottomRow) {
    Magick::Image image;
    image.read(path);
    const int y = bottomRow ? static_cast<int>(image.rows()) - 1 : 0;
    unsigned char rgb[3] = {};
    image.write(x, y, 1, 1, "RGB", Magick::CharPixel, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST(MySimpleImageIO, LosslessRoundTripKeepsRowZeroAtTheBottom) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int width = 7, height = 5;
    for (const char* name : {"colour.png", "colour.bmp", "colour.PNG", "colour.Bmp"}) {
        SCOPED_TRACE(name);
        const std::vector<double> saved = AsymmetricPlanes(width, height, 3);
        const std::string path = dir.File(name);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), width, height, 3, path.c_str()), 0);

        // Pixel (0, 0) of the planes is the bottom-left pixel of the picture in the file.
        const DirectPixel bottomLeft = ReadDirect(path, 0, true);
        EXPECT_EQ(bottomLeft.red, std::lround(saved[0] * 255));
        EXPECT_EQ(bottomLeft.green, std::lround(saved[width * height] * 255));
        EXPECT_EQ(bottomLeft.blue, std::lround(saved[2 * width * height] * 255));

        int w = 0, h = 0, c = 0;
        Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        ASSERT_EQ(c, 3);
        for (size_t i = 0; i < saved.size(); ++i) ASSERT_DOUBLE_EQ(loaded[i], saved[i]) << i;
    }
}

TEST(MySimpleImageIO, OneChannelImageIsSavedGreyAndRoundTrips) {
    TempDir dir;
    const int width = 6, height = 4;
    const std::vector<double> saved = AsymmetricPlanes(width, height, 1);
    for (const char* name : {"grey.png", "grey.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), width, height, 1, path.c_str()), 0);
        const DirectPixel topLeft = ReadDirect(path, 0, false);
        const int expected = static_cast<int>(std::lround(saved[(height - 1) * width] * 255));
        EXPECT_EQ(topLeft.red, expected);
        EXPECT_EQ(topLeft.green, expected);  // grey, not red-only
        EXPECT_EQ(topLeft.blue, expected);
        int w = 0, h = 0, c = 0;
        Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(c, 3);  // saves write 24-bit pictures
        for (int plane = 0; plane < 3; ++plane)
            for (int i = 0; i < width * height; ++i)
                ASSERT_DOUBLE_EQ(loaded[plane * width * height + i], saved[i]);
    }
}

TEST(MySimpleImageIO, JpegRoundTripStaysClose) {
    TempDir dir;
    const int width = 32, height = 24;
    std::vector<double> saved(size_t(width) * height * 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                saved[(size_t(c) * height + y) * width + x] = 0.2 + 0.5 * (x + y + 4 * c) / 80.0;
    for (const char* name : {"smooth.jpg", "smooth.JPEG"}) {
        const std::string path = dir.File(name);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), width, height, 3, path.c_str()), 0);
        int w = 0, h = 0, c = 0;
        Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(c, 3);
        double worst = 0;
        for (size_t i = 0; i < saved.size(); ++i) worst = std::max(worst, std::fabs(loaded[i] - saved[i]));
        EXPECT_LT(worst, 4.0 / 255);
    }
}

TEST(MySimpleImageIO, GetImageInfoReportsSizeOrLeavesOutputs) {
    TempDir dir;
    const std::vector<double> saved = AsymmetricPlanes(9, 3, 3);
    const std::string path = dir.File("info.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), 9, 3, 3, path.c_str()), 0);
    int w = 0, h = 0, c = 0;
    ASSERT_EQ(CMySimpleImageIO::GetImageInfo(path.c_str(), &w, &h, &c), 0);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(c, 3);

    w = h = c = -7;
    EXPECT_EQ(CMySimpleImageIO::GetImageInfo(dir.File("missing.png").c_str(), &w, &h, &c), -1);
    EXPECT_EQ(CMySimpleImageIO::LoadImagePlanes(dir.File("missing.png").c_str(), &w, &h, &c), nullptr);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(c, -7);
}

TEST(MySimpleImageIO, ContentDecidesWhateverTheExtension) {
    TempDir dir;
    const std::vector<double> saved = AsymmetricPlanes(4, 4, 3);
    const std::string png = dir.File("real.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), 4, 4, 3, png.c_str()), 0);
    const std::string disguised = dir.File("disguised.jpg");
    std::filesystem::copy_file(png, disguised);
    int w = 0, h = 0, c = 0;
    Planes loaded(CMySimpleImageIO::LoadImagePlanes(disguised.c_str(), &w, &h, &c));
    ASSERT_TRUE(loaded);
    for (size_t i = 0; i < saved.size(); ++i) ASSERT_DOUBLE_EQ(loaded[i], saved[i]);
}

TEST(MySimpleImageIO, SampleConversionTruncatesAndClamps) {
    TempDir dir;
    const double nan = std::nan("");
    const std::vector<double> samples = {-0.5, 1.2, 0.999, nan, 0.5, 1.0};
    const std::vector<double> expected = {0, 255, 254, 0, 127, 255};
    const std::string path = dir.File("values.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(samples.data(), 6, 1, 1, path.c_str()), 0);
    int w = 0, h = 0, c = 0;
    Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
    ASSERT_TRUE(loaded);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(loaded[i] * 255, expected[i]) << i;
}

TEST(MySimpleImageIO, UnknownEndingCreatesNoFileAndFails) {
    TempDir dir;
    const std::vector<double> image = AsymmetricPlanes(3, 3, 3);
    for (const char* name : {"out.tif", "out.gif", "out", "out.pn", "out.jpe"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        EXPECT_LT(CMySimpleImageIO::SaveImagePlanesA(image.data(), 3, 3, 3, dir.File(name).c_str()), 0);
        const std::string message = testing::internal::GetCapturedStdout();
        EXPECT_NE(message.find(name), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    }
    const std::wstring wide = L"wide.tif";
    std::string narrowDir = dir.File("");
    std::wstring widePath(narrowDir.begin(), narrowDir.end());
    widePath += wide;
    testing::internal::CaptureStdout();
    EXPECT_LT(CMySimpleImageIO::SaveImagePlanes(image.data(), 3, 3, 3, widePath.c_str()), 0);
    EXPECT_LT(CMySimpleImageIO::SaveGrayImage(image.data(), 3, 3, widePath.c_str(), 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dir.EntryCount(), 0u);
}

}  // namespace
