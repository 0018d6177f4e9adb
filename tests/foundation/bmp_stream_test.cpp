/*
 * Writes small pictures into a temporary directory and checks the bytes and pixels that come back,
 * for two pairs of functions: one works on an open stream and a BmpImage, the other on a path and
 * a bare byte array. MakePicture supplies pixels, WriteStream turns them into file bytes, the
 * tests patch, shift or cut those bytes, and the readers get the result. The pairs differ in row
 * order: a BmpImage holds the top row first, while the array of the path pair keeps the bottom row
 * first, as the file does.
 */
#include <gtest/gtest.h>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

#include "foundation/bmp24_file.h"
#include "foundation/bmp_stream.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The top byte is widened before its shift, because a byte of 128 or more shifted by 24 does not
// fit a signed int.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Low byte first, over bytes that must already exist: uint32_t(-2) becomes FE FF FF FF.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

class BmpFiles : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes p with the stream writer and returns the file's bytes.
    Bytes WriteStream(const BmpImage* p, const std::string& name) {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(WriteBmpImage(p, f), 0);
        // Closing flushes the buffered bytes; reading the file back before this could miss some of
        // them.
        std::fclose(f);
        return ReadFileBytes(Path(name));
    }
    // The caller frees the picture. Null means that the file did not open or that the reader
    // refused it.
    BmpImage* ReadStream(const std::string& name) {
        FILE* f = std::fopen(Path(name).c_str(), "rb");
        if (!f) return nullptr;
        BmpImage* p = ReadBmpImage(f);
        std::fclose(f);
        return p;
    }

    // Must stay ahead of dir_, which is initialised from it: members are set up in the order of
    // declaration.
    TempDir temp_;
    const fs::path& dir_ = temp_.path();
};

// Every pixel distinct: (x, y) gives R = x + 10y, G = 100 + x, B = 200 - y.
BmpImage* MakePicture(int width, int height) {
    BmpImage* p = CreateBmpImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red tells pixels apart while the width is at most 10, and all three values fit a
            // byte at the sizes used here. Pixel (2, 1) gives 12, 102, 199.
            const unsigned char rgb[3] = {static_cast<unsigned char>(x + 10 * y), static_cast<unsigned char>(100 + x),
                                          static_cast<unsigned char>(200 - y)};
            SetBmpPixel(p, x, y, rgb);
        }
    return p;
}

TEST_F(BmpFiles, StreamRoundTripKeepsTopRowFirst) {
    struct Case {
        int width, height;
        size_t fileSize;
    };
    // Rows are padded to a multiple of 4 bytes after a 54-byte header: width 1 takes 3 bytes
    // stored as 4, so 58 in all; width 3 takes 9 stored as 12; width 4 needs no padding; width 5
    // takes 15 stored as 16.
    for (const Case& c : {Case{1, 1, 58}, Case{3, 2, 54 + 12 * 2}, Case{4, 3, 54 + 12 * 3}, Case{5, 4, 54 + 16 * 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        BmpImage* picture = MakePicture(c.width, c.height);
        const Bytes file = WriteStream(picture, "round.bmp");
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Le32(file, 2), c.fileSize);
        EXPECT_EQ(Le32(file, 10), 54u);
        // The stream writer fills in the size of the pixel data, where the path writer leaves 0.
        EXPECT_EQ(Le32(file, 34), c.fileSize - 54);
        EXPECT_EQ(Le32(file, 38), 2925u);
        // The first stored row is the picture's bottom row, as B, G, R.
        const unsigned char* bottomLeft = GetBmpPixelAddress(picture, 0, c.height - 1);
        EXPECT_EQ((Bytes{file[54], file[55], file[56]}), (Bytes{bottomLeft[2], bottomLeft[1], bottomLeft[0]}));

        BmpImage* back = ReadStream("round.bmp");
        ASSERT_TRUE(IsBmpImageValid(back));
        ASSERT_EQ(back->width, c.width);
        ASSERT_EQ(back->height, c.height);
        // The pixels in memory are packed without row padding, so width * height * 3 bytes cover
        // them all.
        EXPECT_EQ(Bytes(back->rgb, back->rgb + c.width * c.height * 3),
                  Bytes(picture->rgb, picture->rgb + c.width * c.height * 3));
        FreeBmpImage(&back);
        FreeBmpImage(&picture);
    }
}

TEST_F(BmpFiles, StreamReaderTakesTopDownRowsAndAStartOffset) {
    BmpImage* picture = MakePicture(3, 2);
    Bytes file = WriteStream(picture, "a.bmp");
    // Negative height: rows stored top row first.
    Bytes topDown = file;
    PutLe32(topDown, 22, uint32_t(-2));
    // The file holds the bottom row at 54 and the top row at 66. Swapping the two 12-byte rows,
    // padding included, matches the negative height, so the same picture must come out.
    std::copy(file.begin() + 54 + 12, file.end(), topDown.begin() + 54);
    std::copy(file.begin() + 54, file.begin() + 54 + 12, topDown.begin() + 54 + 12);
    WriteFileBytes(Path("down.bmp"), topDown);
    BmpImage* back = ReadStream("down.bmp");
    ASSERT_TRUE(IsBmpImageValid(back));
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(Bytes(back->rgb, back->rgb + 18), Bytes(picture->rgb, picture->rgb + 18));
    FreeBmpImage(&back);

    // A picture that starts part-way into the stream: offsets count from the start.
    Bytes prefixed(7, 'x');
    // The header still gives 54 as the data offset although the pixels now begin at byte 61, so
    // the reader has to add the position at which it started.
    prefixed.insert(prefixed.end(), file.begin(), file.end());
    WriteFileBytes(Path("prefixed.bin"), prefixed);
    FILE* f = std::fopen(Path("prefixed.bin").c_str(), "rb");
    std::fseek(f, 7, SEEK_SET);
    back = ReadBmpImage(f);
    std::fclose(f);
    ASSERT_TRUE(IsBmpImageValid(back));
    EXPECT_EQ(Bytes(back->rgb, back->rgb + 18), Bytes(picture->rgb, picture->rgb + 18));
    FreeBmpImage(&back);
    FreeBmpImage(&picture);
    FreeBmpImage(&picture);  // a null pointer is left alone
    EXPECT_EQ(picture, nullptr);
}

TEST_F(BmpFiles, PathPairKeepsFileRowOrder) {
    // Rows bottom-up, width 3 so that rows are padded.
    const int w = 3, h = 2;
    Bytes rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(7 * i + 1);
    ASSERT_EQ(WriteBmp24File(Path("p.bmp").c_str(), w, h, rgb.data()), 0);
    const Bytes file = ReadFileBytes(Path("p.bmp"));
    ASSERT_EQ(file.size(), 54u + 12 * 2);
    EXPECT_EQ(Le32(file, 34), 0u);
    EXPECT_EQ(Le32(file, 38), 2834u);
    // Row 0 of the array is stored first, without a flip; only the colour order is reversed.
    EXPECT_EQ((Bytes{file[54], file[55], file[56]}), (Bytes{rgb[2], rgb[1], rgb[0]}));

    int rw = 0, rh = 0;
    unsigned char* back = ReadBmp24File(Path("p.bmp").c_str(), &rw, &rh);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(Bytes(back, back + rgb.size()), rgb);
    // The path reader hands over an array from new[], unlike the stream reader, whose pictures go
    // to FreeBmpImage.
    delete[] back;

    // The stream reader sees the same file with row 0 on top.
    BmpImage* picture = ReadStream("p.bmp");
    ASSERT_TRUE(IsBmpImageValid(picture));
    // The upper row of the picture is the second row of the array, which starts at byte 3 * 3 = 9.
    EXPECT_EQ(Bytes(picture->rgb, picture->rgb + 9), Bytes(rgb.begin() + 9, rgb.end()));
    FreeBmpImage(&picture);
}

TEST_F(BmpFiles, CopyRefusesAMismatchedDestination) {
    BmpImage* src = MakePicture(4, 3);
    BmpImage* same = CreateBmpImage(4, 3);
    BmpImage* small = CreateBmpImage(2, 2);
    EXPECT_EQ(CopyBmpImagePixels(src, same), 0);
    EXPECT_EQ(Bytes(same->rgb, same->rgb + 36), Bytes(src->rgb, src->rgb + 36));
    EXPECT_EQ(CopyBmpImagePixels(src, small), -1);
    // A new picture starts out zeroed, and the refused copy has not written even the part that
    // would fit.
    EXPECT_EQ(Bytes(small->rgb, small->rgb + 12), Bytes(12, 0));
    EXPECT_EQ(CreateBmpImage(0, 3), nullptr);
    EXPECT_FALSE(IsBmpImageValid(nullptr));
    FreeBmpImage(&src);
    FreeBmpImage(&same);
    FreeBmpImage(&small);
}

// Every bad file gives null from both readers; the path reader leaves width and height alone.
TEST_F(BmpFiles, CorruptAndTruncatedFilesAreRefused) {
    BmpImage* picture = MakePicture(5, 3);
    const Bytes valid = WriteStream(picture, "valid.bmp");
    FreeBmpImage(&picture);
    // Returns a copy with the low bytes of value stored at the given offset. An empty b starts
    // from the valid file; passing the result of another call stacks two changes.
    auto patched = [&valid](size_t at, uint32_t value, int bytes = 4, Bytes b = {}) {
        if (b.empty()) b = valid;
        for (int i = 0; i < bytes; ++i) b[at + i] = (value >> (8 * i)) & 0xFF;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Offsets patched: 10 data offset, 14 header size, 18 width, 22 height, 28 bits per pixel, 30
    // compression. In the int64 case a row takes 4831838216 bytes, and 2147483632 such rows come
    // to about 1.04e19, above the limit of about 9.22e18.
    std::vector<Case> cases = {
        {"no BM mark", patched(0, 'P' | ('K' << 8), 2)},
        {"8 bits per pixel", patched(28, 8, 2)},
        {"32 bits per pixel", patched(28, 32, 2)},
        {"compressed", patched(30, 1)},
        {"small information header", patched(14, 12)},
        {"zero width", patched(18, 0)},
        {"negative width", patched(18, uint32_t(-5))},
        {"zero height", patched(22, 0)},
        {"huge width", patched(18, 0x7FFFFFFF)},
        {"huge height", patched(22, 0x7FFFFFFF)},
        {"most negative height", patched(22, 0x80000000u)},
        // Row bytes times rows beyond the int64 range: refused without overflowing.
        {"huge width, huge negative height", patched(22, uint32_t(-0x7FFFFFF0), 4, patched(18, 0x60000002))},
        {"huge width and height", patched(22, 0x60000000, 4, patched(18, 0x7FFFFFFF))},
        {"data offset beyond the end", patched(10, 1000)},
        {"data offset inside the header", patched(10, 20)},
        {"garbage", Bytes(200, 0xEE)},
    };
    // The valid file has 54 + 16 * 3 = 102 bytes, so this adds lengths 0 to 101. The longest one
    // lacks just a padding byte and is still refused.
    for (size_t n = 0; n < valid.size(); ++n)
        cases.push_back({"truncated", Bytes(valid.begin(), valid.begin() + long(n))});

    const std::string path = Path("bad.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        WriteFileBytes(path, c.bytes);
        EXPECT_EQ(ReadStream("bad.bmp"), nullptr);
        // Neither reader could produce -7 as a size, so finding it afterwards shows that the
        // outputs were not written.
        int w = -7, h = -7;
        EXPECT_EQ(ReadBmp24File(path.c_str(), &w, &h), nullptr);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
    }
    EXPECT_EQ(ReadBmpImage(nullptr), nullptr);
}

TEST_F(BmpFiles, PathPairRefusesLongNamesAndLeavesNoPartialFile) {
    const unsigned char rgb[3] = {1, 2, 3};
    // Grows the directory name to 260 characters or more, in parts of 40 that a file system
    // accepts one by one.
    fs::path deep = dir_;
    while (deep.string().size() < 260) deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const std::string longName = (deep / "p.bmp").string();
    EXPECT_EQ(WriteBmp24File(longName.c_str(), 1, 1, rgb), -1);
    EXPECT_TRUE(fs::is_empty(deep));

    ASSERT_EQ(WriteBmp24File(Path("short.bmp").c_str(), 1, 1, rgb), 0);
    // Puts a good file at the long path, so that the null below comes from the length of the name
    // and not from a missing or bad file.
    fs::copy_file(Path("short.bmp"), longName);
    int w = -7, h = -7;
    EXPECT_EQ(ReadBmp24File(longName.c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(ReadBmp24File(Path("missing.bmp").c_str(), &w, &h), nullptr);

    EXPECT_EQ(WriteBmp24File(Path("no/dir/p.bmp").c_str(), 1, 1, rgb), -1);
    EXPECT_EQ(WriteBmp24File(Path("zero.bmp").c_str(), 0, 1, rgb), -1);
    // The long tree has to go before the count. The one entry left is short.bmp, which shows that
    // the two refused writes above created nothing.
    fs::remove_all(dir_ / std::string(40, 'd'));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
