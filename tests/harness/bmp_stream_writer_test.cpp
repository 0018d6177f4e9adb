#include <gtest/gtest.h>

#include "harness/bmp_stream_writer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

#include "foundation/bmp_stream.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Pixel (x, y) as R, G, B; every pixel of a small picture distinct.
std::vector<unsigned char> PixelAt(int x, int y) {
    return {static_cast<unsigned char>(10 + x + 40 * y), static_cast<unsigned char>(100 + x),
            static_cast<unsigned char>(250 - y)};
}

std::vector<unsigned char> RowAt(int width, int y) {
    std::vector<unsigned char> row;
    for (int x = 0; x < width; ++x) {
        const std::vector<unsigned char> rgb = PixelAt(x, y);
        row.insert(row.end(), rgb.begin(), rgb.end());
    }
    return row;
}

size_t FilesIn(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class BmpStreamWriterTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }

    // Writes a width x height picture row by row; returns CloseBmpStream's result.
    int WritePicture(const std::string& path, int width, int height) {
        BmpStreamWriter* writer = OpenBmpStream(path.c_str(), width, height);
        if (!writer) return -2;
        for (int y = 0; y < height; ++y) {
            std::vector<unsigned char> row = RowAt(width, y);
            EXPECT_EQ(WriteBmpStreamRow(row.data(), writer), 0);
        }
        return CloseBmpStream(writer);
    }

    TempDir temp_;
};

struct Size {
    int width;
    int height;
    int stride;
};

TEST_F(BmpStreamWriterTest, WritesTopDownPicturesTheReaderGetsBack) {
    for (const Size& size : {Size{1, 2, 4}, Size{4, 1, 12}, Size{5, 3, 16}, Size{2, 2, 8}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const std::string path = temp_.file("picture.bmp");
        ASSERT_EQ(WritePicture(path, size.width, size.height), 0);

        const Bytes bytes = ReadFileBytes(path);
        const uint32_t dataBytes = uint32_t(size.stride * size.height);
        ASSERT_EQ(bytes.size(), 54 + dataBytes);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(Le32(bytes, 2), 54 + dataBytes);
        EXPECT_EQ(Le32(bytes, 6), 0u);
        EXPECT_EQ(Le32(bytes, 10), 54u);
        EXPECT_EQ(Le32(bytes, 14), 40u);
        EXPECT_EQ(int32_t(Le32(bytes, 18)), size.width);
        EXPECT_EQ(int32_t(Le32(bytes, 22)), -size.height);
        EXPECT_EQ(Le16(bytes, 26), 1);
        EXPECT_EQ(Le16(bytes, 28), 24);
        EXPECT_EQ(Le32(bytes, 30), 0u);
        EXPECT_EQ(Le32(bytes, 34), dataBytes);
        EXPECT_EQ(Le32(bytes, 38), 2925u);
        EXPECT_EQ(Le32(bytes, 42), 2925u);
        EXPECT_EQ(Le32(bytes, 46), 0u);
        EXPECT_EQ(Le32(bytes, 50), 0u);
        for (int y = 0; y < size.height; ++y)
            for (int i = size.width * 3; i < size.stride; ++i) EXPECT_EQ(bytes[54 + y * size.stride + i], 0) << y;

        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        BmpImage* image = ReadBmpImage(file);
        std::fclose(file);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, size.width);
        ASSERT_EQ(image->height, size.height);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const unsigned char* got = GetBmpPixelAddress(image, x, y);
                EXPECT_EQ(std::vector<unsigned char>(got, got + 3), PixelAt(x, y)) << x << "," << y;
            }
        FreeBmpImage(&image);
    }
}

TEST_F(BmpStreamWriterTest, RowIsStoredBlueGreenRedAndLeftSoInTheCallersArray) {
    const std::string path = temp_.file("one.bmp");
    BmpStreamWriter* writer = OpenBmpStream(path.c_str(), 1, 1);
    ASSERT_NE(writer, nullptr);
    unsigned char row[3] = {10, 20, 30};
    ASSERT_EQ(WriteBmpStreamRow(row, writer), 0);
    EXPECT_EQ(std::vector<unsigned char>(row, row + 3), (std::vector<unsigned char>{30, 20, 10}));
    EXPECT_FALSE(fs::exists(path));  // nothing under the name before Close
    ASSERT_EQ(CloseBmpStream(writer), 0);
    const Bytes bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.end()), (Bytes{30, 20, 10, 0}));
}

TEST_F(BmpStreamWriterTest, ZeroWidthGivesTheHeaderAlone) {
    const std::string path = temp_.file("empty.bmp");
    BmpStreamWriter* writer = OpenBmpStream(path.c_str(), 0, 3);
    ASSERT_NE(writer, nullptr);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(WriteBmpStreamRow(nullptr, writer), 0);
    ASSERT_EQ(CloseBmpStream(writer), 0);
    const Bytes bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_EQ(Le32(bytes, 2), 54u);
    EXPECT_EQ(int32_t(Le32(bytes, 22)), -3);
}

TEST_F(BmpStreamWriterTest, OpenFailuresReturnNullWithAMessage) {
    struct Case {
        std::string path;
        int width;
        int height;
        std::string message;
    };
    const std::string missing = temp_.file("no-such-folder/out.bmp");
    const std::string plain = temp_.file("out.bmp");
    const Case cases[] = {
        {missing, 2, 2, "Failed to open: " + missing + "\n"},
        {plain, -1, 2, "Cannot write a BMP of -1 x 2 pixels: " + plain + "\n"},
        {plain, 2, -2, "Cannot write a BMP of 2 x -2 pixels: " + plain + "\n"},
        {plain, 40000, 40000, "Cannot write a BMP of 40000 x 40000 pixels: " + plain + "\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(OpenBmpStream(c.path.c_str(), c.width, c.height), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenBmpStream(nullptr, 1, 1), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(FilesIn(temp_.path()), 0u);
}

TEST_F(BmpStreamWriterTest, WrongRowCountIsRefusedAndLeavesTheOldFileAlone) {
    const std::string path = temp_.file("out.bmp");
    WriteFileBytes(path, Bytes{1, 2, 3});
    std::vector<unsigned char> row = RowAt(2, 0);

    for (int rows : {1, 3}) {
        SCOPED_TRACE(rows);
        BmpStreamWriter* writer = OpenBmpStream(path.c_str(), 2, 2);
        ASSERT_NE(writer, nullptr);
        testing::internal::CaptureStderr();
        for (int y = 0; y < rows; ++y) EXPECT_EQ(WriteBmpStreamRow(row.data(), writer), y < 2 ? 0 : -1);
        EXPECT_EQ(CloseBmpStream(writer), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::to_string(rows) + " rows given, 2 announced; not saved: " + path), std::string::npos)
            << err;
        EXPECT_EQ(ReadFileBytes(path), (Bytes{1, 2, 3}));
        EXPECT_EQ(FilesIn(temp_.path()), 1u);  // no temporary file left
    }
}

// Lowers this process's file-size limit for the scope, so writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

TEST_F(BmpStreamWriterTest, WriteFailureIsReportedOnceAndLeavesNoFile) {
    const std::string path = temp_.file("large.bmp");
    const int width = 200, height = 200;  // 120 KB: well past the limit and any stdio buffer
    std::vector<int> results;
    std::string err;
    {
        FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.active());
        BmpStreamWriter* writer = OpenBmpStream(path.c_str(), width, height);
        ASSERT_NE(writer, nullptr);
        testing::internal::CaptureStderr();
        for (int y = 0; y < height; ++y) {
            std::vector<unsigned char> row = RowAt(width, y);
            results.push_back(WriteBmpStreamRow(row.data(), writer));
        }
        results.push_back(CloseBmpStream(writer));
        err = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(results.front(), 0);
    EXPECT_EQ(results.back(), -1);
    EXPECT_EQ(results[height - 1], -1);
    EXPECT_EQ(err, "Failed to write: " + path + "\n" + "Failed to save: " + path + "\n");
    EXPECT_EQ(FilesIn(temp_.path()), 0u);
}

TEST_F(BmpStreamWriterTest, FailureToPutTheFileInPlaceIsReported) {
    const std::string path = temp_.file("taken");
    fs::create_directory(path);
    fs::create_directory(fs::path(path) / "inside");  // a non-empty folder cannot be replaced
    testing::internal::CaptureStderr();
    EXPECT_EQ(WritePicture(path, 1, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to save: " + path + "\n");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(FilesIn(temp_.path()), 1u);
}

TEST_F(BmpStreamWriterTest, MissingWriterOrRowIsRefused) {
    unsigned char row[3] = {1, 2, 3};
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteBmpStreamRow(row, nullptr), -1);
    EXPECT_EQ(CloseBmpStream(nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");

    const std::string path = temp_.file("out.bmp");
    BmpStreamWriter* writer = OpenBmpStream(path.c_str(), 1, 1);
    ASSERT_NE(writer, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteBmpStreamRow(nullptr, writer), -1);
    EXPECT_EQ(WriteBmpStreamRow(row, writer), -1);  // a failed writer stays failed
    EXPECT_EQ(CloseBmpStream(writer), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No row given for: " + path + "\n" + "Failed to save: " + path + "\n");
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
