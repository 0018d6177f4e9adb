// The 16-bit path: exact sample values through PNG files in both directions.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image16_adapter.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/imaging/picture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using Planes = MallocArray<double>;

// Bit depth byte of a PNG file's header, or -1 when the file is not PNG data.
int PngBitDepth(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Eight signature bytes and the 25-byte IHDR chunk make 33, so anything shorter cannot hold a
    // whole PNG header.
    if (bytes.size() < 33 || bytes[0] != 0x89 || bytes[1] != 'P') return -1;
    // The depth sits at offset 24: signature 8, chunk length 4, chunk type 4, width 4, height 4.
    return bytes[24];
}

// Writes a 16-bit grey PNG (2 x 1 pixels: left, right) with GraphicsMagick.
void WriteGrey16(const std::string& path, uint16_t left, uint16_t right) {
    imaging::EnsureKitInitialised();
    const uint16_t samples[2] = {left, right};
    Magick::Image image(2, 1, "I", Magick::ShortPixel, samples);
    // Asks the encoder for 16-bit samples. The "PNG:" prefix below then fixes the format whatever
    // the path's extension is.
    image.depth(16);
    image.write("PNG:" + path);
}

TEST(Image16, SixteenBitSamplesReadExactly) {
    TempDir dir;
    const std::string path = dir.file("deep.png");
    WriteGrey16(path, 0x1234, 0xfedc);
    // Checks the fixture before the loader: a file stored at 8 bits would have lost the low bytes
    // that the comparisons below depend on.
    ASSERT_EQ(PngBitDepth(path), 16);
    int w = 0, h = 0, c = 0;
    Planes planes(CMySimpleImageIO::LoadImagePlanes16(path.c_str(), &w, &h, &c));
    ASSERT_TRUE(planes);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 1);
    ASSERT_EQ(c, 1);
    // 0x1234 is 4660. The comparison is exact, so the loader has to return the very double that s
    // / 65535.0 gives.
    EXPECT_EQ(planes[0], 4660 / 65535.0);
    EXPECT_EQ(planes[1], 0xfedc / 65535.0);
}

// An 8-bit sample s enters the 16-bit scale as s * 256, not s * 257. White is therefore 255 * 256
// = 65280 and reads as about 0.996 instead of 1.0, while black stays 0.
TEST(Image16, EightBitSamplesReadTimes256) {
    TempDir dir;
    // Stored plane by plane: two red samples, then two green, then two blue.
    const std::vector<double> white = {1.0, 0.0, 1.0, 0.0, 1.0, 0.0};  // 2 x 1 colour: white, black
    const std::string png = dir.file("white.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(white.data(), 2, 1, 3, png.c_str()), 0);
    ASSERT_EQ(PngBitDepth(png), 8);
    int w = 0, h = 0, c = 0;
    Planes planes(CMySimpleImageIO::LoadImagePlanes16(png.c_str(), &w, &h, &c));
    ASSERT_TRUE(planes);
    ASSERT_EQ(c, 3);
    EXPECT_EQ(planes[0], 65280 / 65535.0);
    EXPECT_EQ(planes[1], 0.0);

    // Other formats come through the imaging layer with the same scaling.
    const std::string bmp = dir.file("white.bmp");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(white.data(), 2, 1, 3, bmp.c_str()), 0);
    planes.reset(CMySimpleImageIO::LoadImagePlanes16(bmp.c_str(), &w, &h, &c));
    ASSERT_TRUE(planes);
    EXPECT_EQ(planes[0], 65280 / 65535.0);
}

TEST(Image16, SaveWritesPngSamplesWhateverTheName) {
    TempDir dir;
    const int width = 3, height = 2;
    // Rows differ so that a flip shows; 1.0 -> 65535, 0.5 -> 32767, >1 -> 65535, <0 -> 0.
    const std::vector<double> image = {1.0, 0.5, 0.0, 2.0, 1.5, -1.0};
    // 0.5 * 65535 is 32767.5, so expecting 32767 pins truncation rather than rounding. 2.0, 1.5
    // and -1.0 pin the clamping at both ends.
    const std::vector<double> expected = {65535, 32767, 0, 65535, 65535, 0};
    for (const char* name : {"deep.png", "deep.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanes16(image.data(), width, height, 1, path.c_str()), 0);
        // For deep.jpg this also proves that the content is PNG, since PngBitDepth gives -1 for
        // JPEG data.
        ASSERT_EQ(PngBitDepth(path), 16);
        int w = 0, h = 0, c = 0;
        Planes planes(CMySimpleImageIO::LoadImagePlanes16(path.c_str(), &w, &h, &c));
        ASSERT_TRUE(planes);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        ASSERT_EQ(c, 1);
        // This round trip cannot reveal the row order in the file, because a flip missing from
        // both the save and the load would cancel out. The direct read further down settles it.
        for (int i = 0; i < width * height; ++i) EXPECT_EQ(planes[i] * 65535, expected[i]) << i;
    }
    // The file's top row is the image's last row.
    imaging::EnsureKitInitialised();
    const Bytes bytes = ReadFileBytes(dir.file("deep.png"));  // the kit reads no files itself
    Magick::Image direct;
    direct.read(Magick::Blob(bytes.data(), bytes.size()));
    uint16_t topLeft = 0;
    // This overload of write copies a pixel rectangle into memory as 16-bit values; it creates no
    // file.
    direct.write(0, 0, 1, 1, "I", Magick::ShortPixel, &topLeft);
    EXPECT_EQ(topLeft, 65535);  // image[3] = 2.0
    direct.write(2, 0, 1, 1, "I", Magick::ShortPixel, &topLeft);
    EXPECT_EQ(topLeft, 0);  // image[5] = -1.0
}

TEST(Image16, SamplesWithZeroLowBytesGiveAnEightBitPng) {
    TempDir dir;
    const std::string black = dir.file("black.png");
    const std::vector<double> zeros(12, 0.0);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanes16(zeros.data(), 2, 2, 3, black.c_str()), 0);
    EXPECT_EQ(PngBitDepth(black), 8);

    // s = 0x8000 has a low byte of 0: stored as the 8-bit sample 0x80, read back as 0x8000.
    const std::string half = dir.file("half.png");
    // The save truncates, so a product landing just under 32768 would be stored as 0x7fff and need
    // 16 bits. Adding 1e-9 lifts it by about 0.00007, enough to stay on the right side without
    // reaching the next value.
    const std::vector<double> image = {0x8000 / 65535.0 + 1e-9, 0.0};
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanes16(image.data(), 2, 1, 1, half.c_str()), 0);
    EXPECT_EQ(PngBitDepth(half), 8);
    int w = 0, h = 0, c = 0;
    Planes planes(CMySimpleImageIO::LoadImagePlanes16(half.c_str(), &w, &h, &c));
    ASSERT_TRUE(planes);
    EXPECT_EQ(planes[0] * 65535, 0x8000);
}

TEST(Image16, RgbaDropsAlphaAndMissingFileLeavesOutputs) {
    TempDir dir;
    const std::string path = dir.file("rgba16.png");
    // Most samples have two different bytes, and 0xff00 stands beside 0x00ff, so swapped byte
    // order would show.
    const unsigned samples[8] = {0x0102, 0x0304, 0x0506, 0x0708, 0xff00, 0x00ff, 0x1111, 0x2222};
    // 2 x 1, four planes of two samples: red, green, blue, alpha.
    ASSERT_EQ(SaveImage16ByExtension(path.c_str(), samples, 2, 1, 4, ".png", 100), 0);
    int w = 0, h = 0, c = 0;
    std::unique_ptr<unsigned[], FreeDeleter> loaded(LoadImage16(path.c_str(), &w, &h, &c));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(c, 3);
    // Indices 0 to 5 are the red, green and blue planes; the alpha samples at 6 and 7 must not
    // come back.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(loaded[i], samples[i]) << i;

    // A value no load would produce, so any write to the outputs on the failure path is noticed.
    w = h = c = -3;
    EXPECT_EQ(LoadImage16(dir.file("missing.png").c_str(), &w, &h, &c), nullptr);
    EXPECT_EQ(CMySimpleImageIO::LoadImagePlanes16(dir.file("missing.png").c_str(), &w, &h, &c), nullptr);
    EXPECT_EQ(w, -3);
    EXPECT_EQ(h, -3);
    EXPECT_EQ(c, -3);
    EXPECT_EQ(SaveImage16ByExtension(dir.file("other.tif").c_str(), samples, 2, 1, 1, ".tif", 100), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.tif")));
}

TEST(Image16, Rgb8AdapterRoundTrip) {
    TempDir dir;
    // 2 x 2 interleaved RGB, row 0 at the bottom.
    const unsigned char rgb[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::string path = dir.file("rgb8.png");
    ASSERT_EQ(SaveRgb8ImageByExtension(path.c_str(), rgb, 2, 2, ".png", 90), 0);
    int w = 0, h = 0, c = 0;
    // This loader's array is released with delete[], whereas the one from LoadImage16 above goes
    // through FreeDeleter.
    std::unique_ptr<unsigned char[]> loaded(LoadRgb8Image(path.c_str(), &w, &h, &c));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(c, 3);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(loaded[i], rgb[i]) << i;
    // The adapter refuses this extension although SaveImagePlanesA accepts a .bmp name, and it
    // must leave no file behind.
    EXPECT_EQ(SaveRgb8ImageByExtension(dir.file("x.bmp").c_str(), rgb, 2, 2, ".bmp", 90), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.bmp")));
}

}  // namespace
