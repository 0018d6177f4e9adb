// Decoding of every picture format the loads accept, from small fixtures made here.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image16_adapter.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/imaging/picture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/picture_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using Planes = MallocArray<double>;

// Width and height differ so that exchanging them changes the result.
constexpr int kWidth = 4, kHeight = 3;

// The fixture picture, top row first as files store it: every pixel a different colour.
std::vector<uint8_t> FixtureTopDown() {
    std::vector<uint8_t> rgb(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Red depends only on x and green only on y, so a mirrored, flipped or transposed
            // picture cannot match. The largest position, x = 3 and y = 2, gives (130, 145, 70),
            // so no channel wraps around in a byte.
            uint8_t* p = &rgb[(y * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(40 * x + 10);
            p[1] = static_cast<uint8_t>(70 * y + 5);
            p[2] = static_cast<uint8_t>(200 - 30 * x - 20 * y);
        }
    return rgb;
}

// The spec is a GraphicsMagick name with a format prefix, such as "GIF:" followed by the path, and
// the prefix selects the encoder. The type is set before writing, so it decides how the encoder
// stores the colours.
void WriteWithMagick(const std::string& spec, Magick::ImageType type) {
    std::vector<uint8_t> rgb = FixtureTopDown();
    imaging::EnsureKitInitialised();
    Magick::Image image(kWidth, kHeight, "RGB", Magick::CharPixel, rgb.data());
    image.type(type);
    image.write(spec);
}

// Checks the loaded planes against the fixture: plane value at (x, y) with y = 0 the bottom row
// equals the file's pixel at row height - 1 - y.
void ExpectFixtureColours(const double* planes, int channels) {
    // Planes follow one another, each with its bottom row first. For c = 1, x = 0, y = 0 the
    // loaded index is (1 * 3 + 0) * 4 + 0 = 12, compared with rgb[(2 * 4 + 0) * 3 + 1] = rgb[25],
    // the green 145 of the file's last row. With one channel, only the red samples are compared. A
    // failed ASSERT leaves this helper but not the test that called it.
    const std::vector<uint8_t> rgb = FixtureTopDown();
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_DOUBLE_EQ(planes[(c * kHeight + y) * kWidth + x] * 255,
                                 rgb[((kHeight - 1 - y) * kWidth + x) * 3 + c])
                    << "c=" << c << " x=" << x << " y=" << y;
}

Planes Load(const std::string& path, int* w, int* h, int* c) {
    return Planes(CMySimpleImageIO::LoadImagePlanes(path.c_str(), w, h, c));
}

TEST(ImageFormats, LosslessFormatsDecodeWithRowsInOrder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // GIF keeps at most 256 palette colours, and the fixture has 12, so even this format returns
    // every colour exactly.
    struct Case {
        const char* spec;
        const char* file;
    } cases[] = {{"GIF:", "fixture.gif"}, {"TGA:", "fixture.tga"}, {"PCX:", "fixture.pcx"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const std::string path = dir.file(k.file);
        WriteWithMagick(std::string(k.spec) + path, Magick::TrueColorType);
        int w = 0, h = 0, c = 0;
        Planes planes = Load(path, &w, &h, &c);
        ASSERT_TRUE(planes);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        // Has to hold before the comparison, which reads three whole planes from the buffer.
        ASSERT_EQ(c, 3);
        ExpectFixtureColours(planes.get(), 3);
    }
}

TEST(ImageFormats, WbmpDecodesAsOneGreyChannel) {
    TempDir dir;
    const std::string path = dir.file("fixture.wbmp");
    // 4 x 3, top row white-black-white-black, the rest black.
    std::vector<uint8_t> grey(kWidth * kHeight, 0);
    // WBMP stores one bit per pixel, so the fixture uses nothing but 0 and 255.
    grey[0] = grey[2] = 255;
    imaging::EnsureKitInitialised();
    Magick::Image image(kWidth, kHeight, "I", Magick::CharPixel, grey.data());
    image.write("WBMP:" + path);
    int w = 0, h = 0, c = 0;
    Planes planes = Load(path, &w, &h, &c);
    ASSERT_TRUE(planes);
    ASSERT_EQ(c, 1);
    ASSERT_EQ(w, kWidth);
    // The two white pixels lie in the file's top row, which loads as y = 2, so they are expected
    // at planes[8] and planes[10]. Dividing 0 or 255 by 255.0 is exact, so plain equality is
    // enough here.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(planes[y * kWidth + x], grey[(kHeight - 1 - y) * kWidth + x] / 255.0);
}

TEST(ImageFormats, IconDecodes) {
    TempDir dir;
    const std::string path = dir.file("fixture.ico");
    // The icon is assembled byte by byte by a helper and not encoded with GraphicsMagick. It takes
    // the same top-down pixels, so the usual colour check applies.
    WriteFileBytes(path, MakeIconFile(kWidth, kHeight, FixtureTopDown()));
    int w = 0, h = 0, c = 0;
    Planes planes = Load(path, &w, &h, &c);
    ASSERT_TRUE(planes);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    ASSERT_EQ(c, 3);
    ExpectFixtureColours(planes.get(), 3);
}

TEST(ImageFormats, MetafileDecodes) {
    TempDir dir;
    const std::string path = dir.file("fixture.wmf");
    WriteFileBytes(path, MakeMetafileFile());
    int w = 0, h = 0, c = 0;
    Planes planes = Load(path, &w, &h, &c);
    ASSERT_TRUE(planes);
    // The test pins no exact size for the drawing; it uses whatever width and height the load
    // reports to find the centre.
    ASSERT_GT(w, 0);
    ASSERT_EQ(c, 3);
    // Index of the middle pixel within one plane. Adding w * h moves to the same pixel in the
    // green plane, so the two checks ask for full red and no green there.
    const int centre = (h / 2) * w + w / 2;
    EXPECT_DOUBLE_EQ(planes[centre], 1.0);
    EXPECT_DOUBLE_EQ(planes[w * h + centre], 0.0);
}

// A placeable metafile whose brush names a bitmap it does not hold: it decodes, and the
// complaint of the metafile library stays off the program's output.
TEST(ImageFormats, MetafileLibraryComplaintsStayOffTheOutput) {
    TempDir dir;
    const std::string path = dir.file("brush.wmf");
    WriteFileBytes(path,
                   Bytes{0xd7, 0xcd, 0xc6, 0x9a, 0x00, 0xdb, 0xff, 0x7c, 0xff, 0x00, 0x64, 0x20, 0x64, 0x00, 0xa0, 0x05,
                         0xfb, 0x00, 0x00, 0x00, 0xb1, 0x52, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x2c, 0x00, 0x00, 0x00,
                         0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x01, 0x08, 0x00,
                         0x05, 0x00, 0x00, 0x00, 0x0b, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0c, 0x02,
                         0x64, 0x00, 0x97, 0x00, 0x07, 0x00, 0x00, 0x00, 0xfc, 0x02, 0x05, 0x00, 0xff, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2d, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1b, 0x04,
                         0x64, 0x04, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Capturing starts after the fixture is written and ends before the planes are checked, so the
    // two strings hold the output of the load alone.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int w = 0, h = 0, c = 0;
    Planes planes = Load(path, &w, &h, &c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(planes);
}

TEST(ImageFormats, Jpeg2000DecodesThroughOpenJpeg) {
    TempDir dir;
    const std::string jp2 = dir.file("fixture.jp2");
    // Exact colour comparison after decoding works only if the fixture is stored without loss.
    ASSERT_TRUE(WriteJpeg2000File(jp2, kWidth, kHeight, FixtureTopDown(), true, false));
    int w = 0, h = 0, c = 0;
    Planes planes = Load(jp2, &w, &h, &c);
    ASSERT_TRUE(planes);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    ASSERT_EQ(c, 3);
    ExpectFixtureColours(planes.get(), 3);

    const std::string j2k = dir.file("grey.j2k");
    ASSERT_TRUE(WriteJpeg2000File(j2k, kWidth, kHeight, FixtureTopDown(), false, true));
    // The outputs are reused from the colour picture, so c must change from 3 to 1 here.
    planes = Load(j2k, &w, &h, &c);
    ASSERT_TRUE(planes);
    ASSERT_EQ(c, 1);
    // With one channel the helper compares against the fixture's red samples, so those are the
    // grey levels this file must decode to.
    ExpectFixtureColours(planes.get(), 1);
}

TEST(ImageFormats, AlphaAndPalettePicturesKeepTheirRealChannels) {
    TempDir dir;
    imaging::EnsureKitInitialised();
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    const std::vector<uint8_t> rgb = FixtureTopDown();
    for (int i = 0; i < kWidth * kHeight; ++i) {
        std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
        // Alpha runs from 0 at the first pixel to 20 * 11 = 220 at the last, so no pixel is
        // opaque. A loader that blended the colours with a background would change them and fail
        // the check.
        rgba[i * 4 + 3] = static_cast<uint8_t>(20 * i);  // varied, partly transparent
    }
    {
        Magick::Image image(kWidth, kHeight, "RGBA", Magick::CharPixel, rgba.data());
        // "PNG32:" forces 8-bit RGBA, so the encoder cannot choose a form without alpha.
        image.write("PNG32:" + dir.file("rgba.png"));
    }
    int w = 0, h = 0, c = 0;
    Planes planes = Load(dir.file("rgba.png"), &w, &h, &c);
    ASSERT_TRUE(planes);
    ASSERT_EQ(c, 3);
    ExpectFixtureColours(planes.get(), 3);
    // Cleared so that the 3 checked below has to come from GetImageInfo and is not left over from
    // the load.
    c = 0;
    ASSERT_EQ(CMySimpleImageIO::GetImageInfo(dir.file("rgba.png").c_str(), &w, &h, &c), 0);
    EXPECT_EQ(c, 3);

    // Grey with alpha, and a grey palette: one channel of the grey levels.
    std::vector<uint8_t> greyAlpha(kWidth * kHeight * 2);
    // Grey levels run from 0 to 17 * 11 = 187 and alpha from 255 down to 145. Both files below are
    // made from this one buffer, so a single expected value per pixel serves them both.
    for (int i = 0; i < kWidth * kHeight; ++i) {
        greyAlpha[2 * i] = static_cast<uint8_t>(17 * i);
        greyAlpha[2 * i + 1] = static_cast<uint8_t>(255 - 10 * i);
    }
    {
        Magick::Image image(kWidth, kHeight, "IA", Magick::CharPixel, greyAlpha.data());
        image.type(Magick::GrayscaleMatteType);
        image.write(dir.file("greyalpha.png"));
        Magick::Image opaque(kWidth, kHeight, "IA", Magick::CharPixel, greyAlpha.data());
        // Drops the alpha channel before the picture becomes a grey palette GIF, so that just the
        // grey levels are stored.
        opaque.matte(false);
        opaque.type(Magick::GrayscaleType);
        opaque.write(dir.file("grey.gif"));
    }
    for (const char* name : {"greyalpha.png", "grey.gif"}) {
        SCOPED_TRACE(name);
        planes = Load(dir.file(name), &w, &h, &c);
        ASSERT_TRUE(planes);
        // A palette made of greys must count as one channel, as must grey with alpha, although
        // neither file is stored as plain grey.
        ASSERT_EQ(c, 1);
        // The factor 2 in the expected index steps over the alpha bytes. For x = 1, y = 0 it reads
        // greyAlpha[2 * (2 * 4 + 1)] = greyAlpha[18], which is 17 * 9 = 153.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                EXPECT_DOUBLE_EQ(planes[y * kWidth + x] * 255, greyAlpha[2 * ((kHeight - 1 - y) * kWidth + x)]);
    }
}

// A one-pixel grey TIFF, uncompressed: a format the loads do not accept.
std::vector<uint8_t> MakeTiff() {
    // "II" means little-endian, 42 is the TIFF mark, the next four bytes place the directory at
    // offset 8, and the final 8 is its number of entries. That number must match the calls to
    // entry below.
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
    auto entry = [&](unsigned tag, unsigned type, unsigned value) {
        // One 12-byte entry as six 16-bit words: tag, type, a count of 1 in two words, then the
        // value in two words with the low half first.
        const unsigned words[] = {tag, type, 1, 0, value & 0xffff, value >> 16};
        // Each word goes out low byte first, in keeping with the "II" header.
        for (unsigned w : words) {
            b.push_back(w & 0xff);
            b.push_back(w >> 8);
        }
    };
    entry(256, 3, 1);                            // width
    entry(257, 3, 1);                            // height
    entry(258, 3, 8);                            // bits per sample
    entry(259, 3, 1);                            // no compression
    entry(262, 3, 1);                            // black is zero
    // The pixel follows the directory directly: 8 header bytes + 2 for the entry count + 8 * 12
    // for the entries + 4 for the next-directory link = 110. Adding or removing an entry shifts
    // this by 12.
    entry(273, 4, 110);                          // strip offset
    entry(278, 3, 1);                            // rows per strip
    entry(279, 4, 1);                            // strip bytes
    for (int i = 0; i < 4; ++i) b.push_back(0);  // no next directory
    // The only pixel, at offset 110, which makes the file 111 bytes long.
    b.push_back(200);
    return b;
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every reader gives its failure code, and leaves its outputs alone, on each broken file.
TEST(ImageFormats, BrokenFilesGiveFailureCodes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    using Bytes = std::vector<uint8_t>;

    // Sound sources to cut and spoil.
    const std::vector<double> source = AsymmetricPlanes(32, 24, 3);
    for (const char* name : {"src.png", "src.jpg", "src.bmp"})
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(source.data(), 32, 24, 3, dir.file(name).c_str()), 0);
    WriteWithMagick("GIF:" + dir.file("src.gif"), Magick::TrueColorType);
    ASSERT_TRUE(WriteJpeg2000File(dir.file("src.jp2"), kWidth, kHeight, FixtureTopDown(), true, false));
    ASSERT_TRUE(WriteJpeg2000File(dir.file("src.j2k"), kWidth, kHeight, FixtureTopDown(), false, false));
    // Cuts the file in the middle, leaving a valid start with its data broken off.
    auto half = [&](const char* name) {
        Bytes b = ReadFileBytes(dir.file(name));
        b.resize(b.size() / 2);
        return b;
    };
    auto head = [&](const char* name, size_t n) {
        Bytes b = ReadFileBytes(dir.file(name));
        // The minimum matters because resize would otherwise pad a shorter file with zeros and
        // turn the cut into a different kind of damage.
        b.resize(std::min(n, b.size()));
        return b;
    };
    auto spoiled = [&](const char* name) {  // the middle third overwritten
        Bytes b = ReadFileBytes(dir.file(name));
        // Signature and ending stay as they were, so the file still passes for its format. In a
        // 300-byte file, offsets 100 to 199 change, and the first of them becomes 700 modulo 256 =
        // 188.
        for (size_t i = b.size() / 3; i < 2 * b.size() / 3; ++i) b[i] = static_cast<uint8_t>(i * 7);
        return b;
    };
    auto withEnd = [](Bytes b) {  // an IEND chunk appended
        // An IEND chunk has no data, so its length is 0 and its checksum is the same in every PNG,
        // which is why the bytes can be constants.
        b.insert(b.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82});
        return b;
    };
    // Overwrites in place and never extends, so at plus the patch length must stay within b. The
    // calls below reach offsets 24 and 26 in files cut at 64 and 80 bytes. b is taken by value, so
    // the caller's bytes stay unchanged.
    auto withSize = [](Bytes b, size_t at, std::vector<uint8_t> patch) {
        std::copy(patch.begin(), patch.end(), b.begin() + at);
        return b;
    };
    // PNG keeps width and height as big-endian 32-bit numbers from offset 16, so the file now
    // claims 65535 x 65535 pixels.
    const Bytes pngHuge = withSize(head("src.png", 64), 16, {0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff});
    // BMP keeps its size little-endian from offset 18: a0 86 01 00 is 100000 for both sides.
    const Bytes bmpHuge = withSize(head("src.bmp", 80), 18, {0xa0, 0x86, 0x01, 0, 0xa0, 0x86, 0x01, 0});
    // This file and the TGA below are a complete header announcing a huge picture, followed by
    // just two more bytes. Believing the header would mean asking for memory for all of it.
    const Bytes wbmpHuge = {0, 0, 0x8f, 0xff, 0xff, 0x7f, 0x8f, 0xff, 0xff, 0x7f, 0, 0};
    const Bytes tgaHuge = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0xea, 0x60, 0xea, 24, 0, 1, 2};
    const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'};

    // The name matters as much as the bytes: several cases put one format's content under
    // another's extension, so neither the name nor the signature alone may get a file accepted.
    // The drawings that pull in src.png need that file to stay in the folder, or they would fail
    // for want of it.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty.png", {}},
        {"text.png", text},
        {"sig_only.png", head("src.png", 8)},
        {"header_only.png", head("src.png", 33)},
        {"half.png", half("src.png")},
        {"spoiled.png", spoiled("src.png")},
        {"huge.png", pngHuge},
        {"soi_only.jpg", {0xff, 0xd8}},
        {"half.jpg", half("src.jpg")},
        {"header_only.bmp", head("src.bmp", 54)},
        {"huge.bmp", bmpHuge},
        {"half.gif", half("src.gif")},
        {"sig_only.jp2", head("src.jp2", 12)},
        {"half.jp2", half("src.jp2")},
        {"half.j2k", half("src.j2k")},
        {"huge.wbmp", wbmpHuge},
        {"huge.tga", tgaHuge},
        // 4294967227 x 4294967246: the size product must not overflow on the way to the refusal.
        {"wide.wbmp", {0, 0, 0xff, 0xff, 0xff, 0xff, 0x3b, 0xff, 0xff, 0xff, 0xff, 0x4e, 0x9f}},
        // Formats the loads do not accept, under their own names and under accepted ones.
        {"grey.tif", MakeTiff()},
        {"grey_tif.png", MakeTiff()},
        {"plain.ppm", Text("P6\n2 1\n255\n\xff\0\0\0\xff\0")},
        {"plain_ppm.bmp", Text("P6\n2 1\n255\n\xff\0\0\0\xff\0")},
        {"drawing.svg", Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>\n")},
        {"drawing_svg.png", Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>\n")},
        // A 24-byte drawing of a 16000 x 16000 canvas, and one that pulls in another file.
        {"canvas.mvg", Text("viewbox 0 0 16000 16000\n")},
        {"canvas_mvg.jpg", Text("viewbox 0 0 16000 16000\n")},
        {"pull.mvg", Text("viewbox 0 0 8 8\nimage over 0,0 8,8 '" + dir.file("src.png") + "'\n")},
        {"mvg:pull.png", Text("viewbox 0 0 8 8\nimage over 0,0 8,8 '" + dir.file("src.png") + "'\n")},
        // A PNG whose chunks are intact but hold no image data: the 16-bit path once leaked and
        // printed the PNG library's complaint.
        {"no_data.png", withEnd(head("src.png", 33))},
        // A metafile with a record larger than its header allows: the metafile library printed
        // its complaint on standard output.
        {"bizarre.wmf",
         Bytes{1,    0,    9,    0,    0,    3, 0x2c, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0,   0,   0xba, 0xba, 0xba, 0xba, 0xba,
               0xba, 0xba, 0xba, 0xba, 0xba, 4, 0,    0, 0, 3, 1, 8, 0, 5, 0, 0, 0,   0xb, 2,    0,    0xba, 0xba, 0xba,
               0xba, 0xba, 0xba, 0xba, 4,    0, 0,    0, 3, 1, 8, 0, 5, 0, 0, 0, 0xb, 2,   0,    0,    0,    0}},
        // A 120-byte codestream of some 50,000 tiles: OpenJPEG spent seconds and hundreds of
        // megabytes on its tile structures before the size check.
        {"tiles.j2k",
         Bytes{0xff, 0x4f, 0xff, 0x51, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x20, 0x06, 0x00, 0x00, 0x00, 0xad, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x01, 0xff, 0x52, 0x00, 0x0c, 0x00, 0x00,
               0x00, 0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x01, 0xff, 0x5c, 0x00, 0x07, 0x40, 0x92, 0x48, 0x48, 0x50,
               0xff, 0x00, 0x01, 0x64, 0x20, 0x62, 0x00, 0x00, 0x02, 0x6e, 0x20, 0x33, 0x2e, 0x35, 0x2e, 0x30, 0xff,
               0x90, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x01, 0xff, 0x93, 0xc7, 0xd4, 0x0c, 0x08,
               0x2b, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xab, 0x3e, 0xd0, 0x79, 0xf9, 0x82, 0x80, 0x0c, 0x9c, 0xfa,
               0x63, 0x6f, 0xe4, 0x03, 0xab, 0xc4, 0x76, 0x79, 0x46, 0x7f, 0x0b, 0x45, 0x65, 0xe3, 0x7f, 0xff, 0xd9}},
        // A broken metafile under another format's name: the decoding library's own signature
        // test must not hand it to the metafile coder behind the structure check.
        {"metafile.gif",
         Bytes{1, 0, 9, 0, 0, 1, 7, 0x10, 5, 0, 7, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 6, 0x3b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.file(k.name);
        WriteFileBytes(path, k.bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // No reader could plausibly report -5, so one value shows whether any of the seven calls
        // below wrote to its outputs.
        int w = -5, h = -5, c = -5, count = -5;
        EXPECT_EQ(CMySimpleImageIO::GetImageInfo(path.c_str(), &w, &h, &c), -1);
        EXPECT_EQ(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c), nullptr);
        EXPECT_EQ(CMySimpleImageIO::LoadImageRegion(path.c_str(), &w, &h, &c, 0, 0, 2, 2, 0, &count), nullptr);
        EXPECT_EQ(CMySimpleImageIO::LoadPixelRun(path.c_str(), &w, &h, &c, 0, 0, 4, 0, &count), nullptr);
        EXPECT_EQ(CMySimpleImageIO::LoadImagePlanes16(path.c_str(), &w, &h, &c), nullptr);
        EXPECT_EQ(LoadImage16(path.c_str(), &w, &h, &c), nullptr);
        EXPECT_EQ(LoadRgb8Image(path.c_str(), &w, &h, &c), nullptr);
        // A failed expectation above prints its message while standard output is captured, so the
        // text appears in this comparison. Reading the captured text also ends the capture, which
        // has to happen before the next round starts a new one.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the loads print nothing
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(w, -5);
        EXPECT_EQ(h, -5);
        EXPECT_EQ(c, -5);
        EXPECT_EQ(count, -5);
    }
    // Missing files and folders.
    for (const std::string& path : {dir.file("missing.png"), dir.file("")}) {
        int w = 0, h = 0, c = 0;
        EXPECT_EQ(CMySimpleImageIO::GetImageInfo(path.c_str(), &w, &h, &c), -1);
        EXPECT_EQ(CMySimpleImageIO::LoadImagePlanes16(path.c_str(), &w, &h, &c), nullptr);
    }
    // A null path must give the failure code even though there are no outputs to write to either.
    EXPECT_EQ(CMySimpleImageIO::GetImageInfo(nullptr, nullptr, nullptr, nullptr), -1);
}

}  // namespace
