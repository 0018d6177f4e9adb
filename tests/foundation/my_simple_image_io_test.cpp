/*
 * Tests of CMySimpleImageIO that write planar double images into a temporary directory and check
 * the files, return codes and console messages. Samples lie plane after plane, row 0 being the
 * bottom of the picture, and 0 to 1 maps to levels 0 to 255. Files are read back through the class
 * itself, or through GraphicsMagick or imaging::Picture where a mistake shared by save and load
 * would otherwise cancel out. Refused saves are checked for what they leave behind as well: no
 * file and, on loads, untouched outputs.
 */
#include <gtest/gtest.h>

#include <Magick++.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/radiance_rgbe.h"
#include "platform/imaging/picture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using Planes = MallocArray<double>;

// Reads a file with GraphicsMagick directly: (red, green, blue) of the pixel at column x of the
// top row (y = 0) or of the bottom row, in file terms.
struct DirectPixel {
    // Levels 0 to 255, held as int so that they compare directly with rounded expectations.
    int red, green, blue;
};
// Decodes without the class under test, so a save and a load that both forgot to flip the rows
// would still be caught here.
DirectPixel ReadDirect(const std::string& path, int x, bool bottomRow) {
    // GraphicsMagick has to be initialised before it decodes, so this comes ahead of the first
    // Magick object.
    imaging::EnsureKitInitialised();
    const Bytes bytes = ReadFileBytes(path);  // the kit reads no files itself
    Magick::Image image;
    image.read(Magick::Blob(bytes.data(), bytes.size()));
    // GraphicsMagick counts rows from the top: in a picture of 5 rows the bottom one is y = 4.
    const int y = bottomRow ? static_cast<int>(image.rows()) - 1 : 0;
    unsigned char rgb[3] = {};
    // Exports a 1 x 1 block with one byte per channel, whatever sample depth the library uses
    // internally.
    image.write(x, y, 1, 1, "RGB", Magick::CharPixel, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST(MySimpleImageIO, LosslessRoundTripKeepsRowZeroAtTheBottom) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Unequal sides expose swapped dimensions, and 7 x 3 = 21 bytes a row is not a multiple of 4,
    // so the row padding of BMP is exercised too.
    const int width = 7, height = 5;
    // The mixed-case names check that a save picks its format without regard to case.
    for (const char* name : {"colour.png", "colour.bmp", "colour.PNG", "colour.Bmp"}) {
        SCOPED_TRACE(name);
        const std::vector<double> saved = AsymmetricPlanes(width, height, 3);
        const std::string path = dir.file(name);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), width, height, 3, path.c_str()), 0);

        // Pixel (0, 0) of the planes is the bottom-left pixel of the picture in the file.
        const DirectPixel bottomLeft = ReadDirect(path, 0, true);
        // The three planes start at 0, 35 and 70 for 7 x 5. Rounding is needed because a level
        // divided by 255 and multiplied back can land just beside the whole number.
        EXPECT_EQ(bottomLeft.red, std::lround(saved[0] * 255));
        EXPECT_EQ(bottomLeft.green, std::lround(saved[width * height] * 255));
        EXPECT_EQ(bottomLeft.blue, std::lround(saved[2 * width * height] * 255));

        int w = 0, h = 0, c = 0;
        Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
        // A failed load gives null, so stop here rather than index it. The size checks below are
        // fatal for the same reason: the loop reads 7 x 5 x 3 = 105 samples, and a smaller picture
        // would be read past its end.
        ASSERT_TRUE(loaded);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        ASSERT_EQ(c, 3);
        // Exact equality is fair only for a lossless format and for samples that are already whole
        // levels over 255, since a save truncates to 8 bits.
        for (size_t i = 0; i < saved.size(); ++i) ASSERT_DOUBLE_EQ(loaded[i], saved[i]) << i;
    }
}

TEST(MySimpleImageIO, OneChannelImageIsSavedGreyAndRoundTrips) {
    TempDir dir;
    const int width = 6, height = 4;
    const std::vector<double> saved = AsymmetricPlanes(width, height, 1);
    for (const char* name : {"grey.png", "grey.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), width, height, 1, path.c_str()), 0);
        const DirectPixel topLeft = ReadDirect(path, 0, false);
        // The last row of the plane is the top row of the file: index (4 - 1) x 6 = 18 must appear
        // at the top left.
        const int expected = static_cast<int>(std::lround(saved[(height - 1) * width] * 255));
        EXPECT_EQ(topLeft.red, expected);
        EXPECT_EQ(topLeft.green, expected);  // grey, not red-only
        EXPECT_EQ(topLeft.blue, expected);
        int w = 0, h = 0, c = 0;
        Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(c, 3);  // saves write 24-bit pictures
        // The single saved plane must come back three times: with 24 samples a plane, loaded[i],
        // loaded[24 + i] and loaded[48 + i] all equal saved[i].
        for (int plane = 0; plane < 3; ++plane)
            for (int i = 0; i < width * height; ++i) ASSERT_DOUBLE_EQ(loaded[plane * width * height + i], saved[i]);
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
    // Both spellings of the JPEG ending are accepted, again in either case.
    for (const char* name : {"smooth.jpg", "smooth.JPEG"}) {
        const std::string path = dir.file(name);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), width, height, 3, path.c_str()), 0);
        int w = 0, h = 0, c = 0;
        Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(c, 3);
        double worst = 0;
        // The ramp runs from 0.2 to 0.2 + 0.5 x 62 / 80 = 0.5875, so nothing is clamped, and it
        // has no sharp edges for JPEG to blur. What is left is compression loss and truncation,
        // allowed to stay under 4 levels of 255.
        for (size_t i = 0; i < saved.size(); ++i) worst = std::max(worst, std::fabs(loaded[i] - saved[i]));
        EXPECT_LT(worst, 4.0 / 255);
    }
    // A grey image is still written as a 24-bit (three-channel) JPEG.
    const std::string grey = dir.file("grey.jpg");
    // With a channel count of 1 the first plane of the same buffer serves as the grey picture.
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), width, height, 1, grey.c_str()), 0);
    int w = 0, h = 0, c = 0;
    ASSERT_EQ(CMySimpleImageIO::GetImageInfo(grey.c_str(), &w, &h, &c), 0);
    EXPECT_EQ(c, 3);
}

TEST(MySimpleImageIO, GetImageInfoReportsSizeOrLeavesOutputs) {
    TempDir dir;
    const std::vector<double> saved = AsymmetricPlanes(9, 3, 3);
    const std::string path = dir.file("info.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), 9, 3, 3, path.c_str()), 0);
    int w = 0, h = 0, c = 0;
    ASSERT_EQ(CMySimpleImageIO::GetImageInfo(path.c_str(), &w, &h, &c), 0);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(c, 3);

    // A value no successful call would report, so that any write to the outputs shows, even one of
    // zero.
    w = h = c = -7;
    EXPECT_EQ(CMySimpleImageIO::GetImageInfo(dir.file("missing.png").c_str(), &w, &h, &c), -1);
    // The load reports failure by null where the info call returns -1, and both must leave the
    // three outputs alone.
    EXPECT_EQ(CMySimpleImageIO::LoadImagePlanes(dir.file("missing.png").c_str(), &w, &h, &c), nullptr);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(c, -7);
}

TEST(MySimpleImageIO, ContentDecidesWhateverTheExtension) {
    TempDir dir;
    const std::vector<double> saved = AsymmetricPlanes(4, 4, 3);
    const std::string png = dir.file("real.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(saved.data(), 4, 4, 3, png.c_str()), 0);
    const std::string disguised = dir.file("disguised.jpg");
    // PNG bytes under a JPEG name: the load has to go by the content, whereas a save goes by the
    // ending.
    std::filesystem::copy_file(png, disguised);
    int w = 0, h = 0, c = 0;
    Planes loaded(CMySimpleImageIO::LoadImagePlanes(disguised.c_str(), &w, &h, &c));
    ASSERT_TRUE(loaded);
    for (size_t i = 0; i < saved.size(); ++i) ASSERT_DOUBLE_EQ(loaded[i], saved[i]);
}

TEST(MySimpleImageIO, SampleConversionTruncatesAndClamps) {
    TempDir dir;
    // Level = sample x 255, cut to 0..255 and truncated: 0.999 gives 254.745 and so 254, 0.5 gives
    // 127.5 and so 127, while -0.5 and 1.2 end at 0 and 255.
    const std::vector<double> samples = {-0.5, 1.2, 0.999, 0.0, 0.5, 1.0};
    const std::vector<double> expected = {0, 255, 254, 0, 127, 255};
    const std::string path = dir.file("values.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(samples.data(), 6, 1, 1, path.c_str()), 0);
    int w = 0, h = 0, c = 0;
    Planes loaded(CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c));
    ASSERT_TRUE(loaded);
    // A loaded sample is level / 255, so multiplying by 255 recovers the level. Only the first of
    // the three loaded planes is looked at.
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(loaded[i] * 255, expected[i]) << i;
}

// A picture with NaN or infinity among the samples a save writes is the result of a computation
// that went wrong: every save refuses it with one line naming the file and writes nothing. A
// fourth channel, which the 8-bit save does not write, is not looked at.
TEST(MySimpleImageIO, SavesRefuseSamplesThatAreNotFinite) {
    TempDir dir;
    const std::string path = dir.file("out.png"), hdr = dir.file("out.hdr");
    for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        // Four planes of 3 x 2 = 6 samples, of which the saves below are given three or one.
        std::vector<double> planes(4 * 3 * 2, 0.25);
        planes[2 * 6 + 5] = bad;  // last sample of the third plane
        // Each entry pairs a save with the file it would create and the printf format of its
        // message. The grey saves start at planes.data() + 12, so the bad sample, number 17 of the
        // whole buffer, is number 17 - 12 = 5 to them. The lambdas capture by reference and must
        // run within this pass of the loop.
        const struct {
            std::function<int()> save;
            const std::string* file;
            const char* line;
        } saves[] = {
            {[&] { return CMySimpleImageIO::SaveImagePlanesA(planes.data(), 3, 2, 3, path.c_str()); }, &path,
             "Cannot save image %s: sample 17 is not a finite number (%f)\n"},
            {[&] { return CMySimpleImageIO::SaveGrayImageA(planes.data() + 12, 3, 2, path.c_str(), kGraySavePlain); },
             &path, "Cannot save image %s: sample 5 is not a finite number (%f)\n"},
            {[&] { return CMySimpleImageIO::SaveGrayImageA(planes.data() + 12, 3, 2, path.c_str(), kGraySaveStretch); },
             &path, "Cannot save image %s: sample 5 is not a finite number (%f)\n"},
            {[&] { return CMySimpleImageIO::SaveImagePlanes16(planes.data(), 3, 2, 3, path.c_str()); }, &path,
             "Cannot save image %s: sample 17 is not a finite number (%f)\n"},
            {[&] { return ImageDump(hdr.c_str(), planes.data(), 3, 2, 3); }, &hdr,
             "Cannot write HDR image %s: sample 17 is not a finite number (%f).\n"},
        };
        for (const auto& s : saves) {
            testing::internal::CaptureStdout();
            EXPECT_LT(s.save(), 0) << s.line;
            char expected[512];
            // Formatting the bad value with the same %f gives the C library's own spelling of NaN
            // and infinity, so the test need not fix one.
            std::snprintf(expected, sizeof expected, s.line, s.file->c_str(), bad);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
            EXPECT_FALSE(std::filesystem::exists(*s.file)) << s.line;
        }
        std::vector<double> fourth(4 * 6, 0.25);
        // Index 18 is the first sample of the fourth plane, just beyond the three that get
        // written.
        fourth[3 * 6] = bad;
        EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(fourth.data(), 3, 2, 4, path.c_str()), 0);
        // The next bad value reuses this name and expects no file there, so the successful save
        // must be cleared away.
        std::filesystem::remove(path);
    }
}

TEST(MySimpleImageIO, UnknownEndingCreatesNoFileAndFails) {
    TempDir dir;
    const std::vector<double> image = AsymmetricPlanes(3, 3, 3);
    // Besides other formats, the list has a name without a dot and two endings that are mere
    // beginnings of accepted ones, so a prefix match would fail.
    for (const char* name : {"out.tif", "out.gif", "out", "out.pn", "out.jpe"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        EXPECT_LT(CMySimpleImageIO::SaveImagePlanesA(image.data(), 3, 3, 3, dir.file(name).c_str()), 0);
        const std::string message = testing::internal::GetCapturedStdout();
        EXPECT_NE(message.find(name), std::string::npos) << message;
        // The first newline is the last character, so the message is exactly one line. An empty
        // message would pass too, as npos equals size_t(0) - 1, but the check before this one
        // rules that out.
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    }
    const std::wstring wide = L"wide.tif";
    std::string narrowDir = dir.file("");
    std::wstring widePath(narrowDir.begin(), narrowDir.end());
    widePath += wide;
    testing::internal::CaptureStdout();
    EXPECT_LT(CMySimpleImageIO::SaveImagePlanes(image.data(), 3, 3, 3, widePath.c_str()), 0);
    EXPECT_LT(CMySimpleImageIO::SaveGrayImage(image.data(), 3, 3, widePath.c_str(), 0), 0);
    // Ends the capture and drops the text; only the return codes of the wide-name saves matter
    // here.
    testing::internal::GetCapturedStdout();
    // Counting directory entries also catches a file left under some other name.
    EXPECT_EQ(dir.entryCount(), 0u);
}

}  // namespace

namespace {

// Grey level of the file's pixel (x, y), y = 0 the bottom row, checking that it is grey.
int GreyAt(const std::string& path, int x, int y) {
    imaging::Picture picture;
    // Non-fatal because gtest's ASSERT macros return without a value, which a function returning
    // int cannot do.
    EXPECT_TRUE(picture.Load(path, imaging::kFormatUnknown));
    const imaging::Colour c = picture.GetPixel(x, y);
    EXPECT_EQ(c.red, c.green);
    EXPECT_EQ(c.green, c.blue);
    return c.red;
}

TEST(MySimpleImageIO, GreySaveModes) {
    TempDir dir;
    // 3 x 3, row 0 at the bottom: values from -2 to 6.
    const std::vector<double> plane = {-2, -1, 0, 1, 2, 3, 4, 5, 6};
    const std::string stretched = dir.file("stretch.png");
    // Stretching maps the smallest sample to 0 and the largest to 255, here over a range of 6 - -2
    // = 8.
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(plane.data(), 3, 3, stretched.c_str(), kGraySaveStretch), 0);
    EXPECT_EQ(GreyAt(stretched, 0, 0), 0);
    EXPECT_EQ(GreyAt(stretched, 1, 1), 127);  // (2 - -2) / 8 x 255 = 127.5, truncated
    EXPECT_EQ(GreyAt(stretched, 2, 2), 255);

    // Plain mode scales by 255 with no stretching: 1.5 and -1 are clamped to 255 and 0, and 0.999
    // truncates to 254.
    const std::vector<double> plain = {0.5, 1.5, -1, 0.999};
    const std::string direct = dir.file("plain.bmp");
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(plain.data(), 2, 2, direct.c_str(), kGraySavePlain), 0);
    EXPECT_EQ(GreyAt(direct, 0, 0), 127);
    EXPECT_EQ(GreyAt(direct, 1, 0), 255);
    EXPECT_EQ(GreyAt(direct, 0, 1), 0);
    EXPECT_EQ(GreyAt(direct, 1, 1), 254);

    // A constant plane stretched, and any other mode, give a black picture.
    const std::vector<double> constant(4, 0.7);
    const std::string flat = dir.file("flat.png");
    const std::string other = dir.file("other.png");
    // Smallest and largest are equal here, so the stretch has a zero range to divide by; black is
    // the agreed result.
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(constant.data(), 2, 2, flat.c_str(), kGraySaveStretch), 0);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(constant.data(), 2, 2, other.c_str(), 2), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GreyAt(flat, i % 2, i / 2), 0);
        EXPECT_EQ(GreyAt(other, i % 2, i / 2), 0);
    }

    // The wide-name entry writes the same file.
    const std::string narrow = dir.file("wide.png");
    const std::wstring wide(narrow.begin(), narrow.end());
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImage(plane.data(), 3, 3, wide.c_str(), kGraySaveStretch), 0);
    // Comparing whole files covers every pixel as well as the format chosen from the wide name.
    EXPECT_EQ(ReadFileBytes(narrow), ReadFileBytes(stretched));
}

TEST(MySimpleImageIO, RegionAndRunLoadsClipAndCount) {
    TempDir dir;
    const int width = 5, height = 4, plane = width * height;
    const std::vector<double> image = AsymmetricPlanes(width, height, 3);
    const std::string path = dir.file("source.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(image.data(), width, height, 3, path.c_str()), 0);
    // Expected sample from the full image, with c counted from 0: at(1, 3, 2) is image[20 + 10 +
    // 3].
    auto at = [&](int c, int x, int y) { return image[c * plane + y * width + x]; };

    int w = 0, h = 0, c = 0, count = 0;
    // Region from (3, 2) asking 4 x 4: only 2 x 2 lie inside.
    Planes region(CMySimpleImageIO::LoadImageRegion(path.c_str(), &w, &h, &c, 3, 2, 4, 4, 0, &count));
    ASSERT_TRUE(region);
    // The count is in samples, not pixels: 2 x 2 pixels x 3 channels.
    ASSERT_EQ(count, 12);
    // The result is packed to the clipped width of 2, not the 4 asked for: i = 3 is the picture's
    // pixel (4, 3).
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(region[ch * 4 + i], at(ch, 3 + i % 2, 2 + i / 2));
    // The argument after the region's size picks the channel: 0 gives all three, while 1 to 3 give
    // one plane. So 2 here is plane 1 of at(), and the count drops to 4.
    region.reset(CMySimpleImageIO::LoadImageRegion(path.c_str(), &w, &h, &c, 1, 1, 2, 2, 2, &count));
    ASSERT_TRUE(region);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(region[i], at(1, 1 + i % 2, 1 + i / 2));

    // Run from (3, 3) asking 10 pixels: only 2 are left in the picture.
    Planes run(CMySimpleImageIO::LoadPixelRun(path.c_str(), &w, &h, &c, 3, 3, 10, 0, &count));
    ASSERT_TRUE(run);
    // The run starts at pixel 3 x 5 + 3 = 18 of 20, which leaves 2 pixels of 3 samples each.
    ASSERT_EQ(count, 6);
    for (int ch = 0; ch < 3; ++ch) {
        // Runs are planar as well, so each channel takes two neighbouring samples rather than
        // every third one.
        EXPECT_DOUBLE_EQ(run[ch * 2], at(ch, 3, 3));
        EXPECT_DOUBLE_EQ(run[ch * 2 + 1], at(ch, 4, 3));
    }
    // A run crossing rows, blue only.
    run.reset(CMySimpleImageIO::LoadPixelRun(path.c_str(), &w, &h, &c, 4, 0, 3, 3, &count));
    ASSERT_TRUE(run);
    ASSERT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(run[0], at(2, 4, 0));
    EXPECT_DOUBLE_EQ(run[1], at(2, 0, 1));
    EXPECT_DOUBLE_EQ(run[2], at(2, 1, 1));

    // Nothing left after clipping: null.
    EXPECT_EQ(CMySimpleImageIO::LoadImageRegion(path.c_str(), &w, &h, &c, 9, 0, 2, 2, 0, &count), nullptr);
    // Row 4 would start at pixel 20, one past the last, so no pixel is left.
    EXPECT_EQ(CMySimpleImageIO::LoadPixelRun(path.c_str(), &w, &h, &c, 0, 4, 5, 0, &count), nullptr);
}

TEST(MySimpleImageIO, NamesLongerThan255CharactersAreRefused) {
    TempDir dir;
    const std::string base = dir.file("");
    const std::vector<double> image = AsymmetricPlanes(2, 2, 3);
    // The limit is on the whole path, directory included. With a base of 30 characters this adds
    // 221 letters and the 4 of the ending to reach 255.
    const std::string fits = base + std::string(255 - base.size() - 4, 'a') + ".png";
    // One character over the limit. The directory takes up part of the 256, so the file name alone
    // stays within what common file systems allow and the refusal has to come from the class.
    const std::string tooLong = base + std::string(256 - base.size() - 4, 'b') + ".png";
    // Guards the arithmetic above: the boundary is tested only if the lengths are exactly 255 and
    // 256.
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_EQ(tooLong.size(), 256u);
    EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(image.data(), 2, 2, 3, fits.c_str()), 0);
    int w = 0, h = 0, c = 0;
    EXPECT_EQ(CMySimpleImageIO::GetImageInfo(fits.c_str(), &w, &h, &c), 0);

    const std::wstring wideTooLong(tooLong.begin(), tooLong.end());
    testing::internal::CaptureStdout();
    EXPECT_LT(CMySimpleImageIO::SaveImagePlanesA(image.data(), 2, 2, 3, tooLong.c_str()), 0);
    EXPECT_LT(CMySimpleImageIO::SaveImagePlanes(image.data(), 2, 2, 3, wideTooLong.c_str()), 0);
    EXPECT_LT(CMySimpleImageIO::SaveGrayImage(image.data(), 2, 2, wideTooLong.c_str(), 0), 0);
    EXPECT_LT(CMySimpleImageIO::SaveImagePlanes16(image.data(), 2, 2, 3, tooLong.c_str()), 0);
    EXPECT_EQ(CMySimpleImageIO::LoadImagePlanes(tooLong.c_str(), &w, &h, &c), nullptr);
    const std::string messages = testing::internal::GetCapturedStdout();
    // All five refusals share one capture, so this shows that at least one of them gives the
    // reason, not that each does.
    EXPECT_NE(messages.find("longer than 255"), std::string::npos) << messages;
    EXPECT_EQ(dir.entryCount(), 1u);  // only the file that fits
}

// The two lookups differ on purpose in what they accept: the wide one wants the lower-case
// three-letter endings exactly, while the save lookup ignores case and also takes jpeg. Both need
// the dot and answer unknown for null.
TEST(MySimpleImageIO, SaveTypesFromNames) {
    EXPECT_EQ(CMySimpleImageIO::GetImageTypeFromExtension(L"a.png"), kImageFilePng);
    EXPECT_EQ(CMySimpleImageIO::GetImageTypeFromExtension(L"a.jpg"), kImageFileJpeg);
    EXPECT_EQ(CMySimpleImageIO::GetImageTypeFromExtension(L"a.bmp"), kImageFileBmp);
    EXPECT_EQ(CMySimpleImageIO::GetImageTypeFromExtension(L"a.PNG"), kImageFileUnknown);
    EXPECT_EQ(CMySimpleImageIO::GetImageTypeFromExtension(L"a.jpeg"), kImageFileUnknown);
    EXPECT_EQ(CMySimpleImageIO::GetImageTypeFromExtension(L"png"), kImageFileUnknown);
    EXPECT_EQ(CMySimpleImageIO::GetImageTypeFromExtension(nullptr), kImageFileUnknown);

    EXPECT_EQ(CMySimpleImageIO::GetSaveTypeFromName("a.PNG"), kImageFilePng);
    EXPECT_EQ(CMySimpleImageIO::GetSaveTypeFromName("a.Jpg"), kImageFileJpeg);
    EXPECT_EQ(CMySimpleImageIO::GetSaveTypeFromName("a.JPEG"), kImageFileJpeg);
    EXPECT_EQ(CMySimpleImageIO::GetSaveTypeFromName("a.bMp"), kImageFileBmp);
    EXPECT_EQ(CMySimpleImageIO::GetSaveTypeFromName("a.tif"), kImageFileUnknown);
    EXPECT_EQ(CMySimpleImageIO::GetSaveTypeFromName("png"), kImageFileUnknown);
    EXPECT_EQ(CMySimpleImageIO::GetSaveTypeFromName(nullptr), kImageFileUnknown);
}

}  // namespace
