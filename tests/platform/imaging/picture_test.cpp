/*
 * Exercises Picture as a pixel store and as a file format client: pixels are set, read back
 * through the accessors and the raw bytes, then encoded to memory and decoded again. The second
 * test covers sizes that cannot be created and saves that must fail, using a temporary folder's
 * entry count to see what reached the disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imaging/picture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

using imaging::Colour;
using imaging::Picture;

TEST(Picture, PixelsAddressFromTheBottomAndSurviveEncoding) {
    Picture picture;
    ASSERT_TRUE(picture.Create24(3, 2));
    EXPECT_EQ(picture.GetPixel(2, 1), (Colour{0, 0, 0}));
    picture.SetPixel(0, 0, Colour{200, 10, 20});  // bottom-left
    picture.SetPixel(2, 1, Colour{1, 2, 3});      // top-right
    picture.SetPixel(3, 0, Colour{9, 9, 9});      // outside: ignored
    EXPECT_EQ(picture.GetPixel(-1, 0), (Colour{0, 0, 0}));
    // Bytes run from the bottom row up.
    EXPECT_EQ(picture.Data()[0], 200);
    // Rows are packed without padding: pixel (2, 1) has index 1 * 3 + 2 = 5, so its blue byte is
    // at 3 * 5 + 2 = 17.
    EXPECT_EQ(picture.Data()[3 * 5 + 2], 3);

    // Both formats are lossless, so the decoded pixels can be compared exactly.
    for (int format : {imaging::kFormatPng, imaging::kFormatBmp}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(picture.Encode(format, imaging::kDefaultJpegQuality, &bytes));
        Picture decoded;
        // With kFormatUnknown the loader has to recognise the format from the bytes themselves.
        ASSERT_TRUE(decoded.LoadFromMemory(bytes.data(), bytes.size(), imaging::kFormatUnknown));
        EXPECT_EQ(decoded.Width(), 3);
        EXPECT_EQ(decoded.Height(), 2);
        EXPECT_EQ(decoded.Kind(), imaging::ColourKind::kColour);
        EXPECT_EQ(decoded.GetPixel(0, 0), (Colour{200, 10, 20}));
        EXPECT_EQ(decoded.GetPixel(2, 1), (Colour{1, 2, 3}));
    }
    picture.Clear();
    EXPECT_EQ(picture.GetPixel(0, 0), (Colour{0, 0, 0}));
}

TEST(Picture, RefusesAbsurdSizesAndUnknownFormats) {
    Picture picture;
    EXPECT_FALSE(picture.Create24(1 << 15, 1 << 14));  // 2^29 pixels
    EXPECT_FALSE(picture.Create24(0, 5));
    EXPECT_FALSE(picture.IsValid());
    ASSERT_TRUE(picture.Create24(2, 2));
    TempDir dir;
    EXPECT_FALSE(picture.Save(dir.file("x.gif"), imaging::kFormatUnknown));
    EXPECT_FALSE(picture.Save(dir.file("x.gif"), 2));
    EXPECT_FALSE(picture.Save(dir.file("no_folder/x.png"), imaging::kFormatPng));
    // The refused saves must leave nothing behind, neither a partial file nor the absent folder.
    EXPECT_EQ(dir.entryCount(), 0u);
    EXPECT_TRUE(picture.Save(dir.file("x.png"), imaging::kFormatPng));
    EXPECT_EQ(dir.entryCount(), 1u);  // no temporary file left beside it
    Picture empty;
    EXPECT_FALSE(empty.Save(dir.file("y.png"), imaging::kFormatPng));
    EXPECT_FALSE(empty.LoadFromMemory(nullptr, 0, imaging::kFormatPng));
}

}  // namespace
