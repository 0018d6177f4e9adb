/*
 * Writes a 24-bit BMP one row at a time, top row first, so the whole picture need not be in
 * memory. Opening fixes the size and writes both headers from it, each row call adds one padded
 * row, and closing commits the file only when the row count matches and nothing failed. The first
 * failure sticks: later rows are refused and the file is dropped at the close. An opened writer
 * needs one CloseBmpStream call, which also frees it, whatever the result.
 */
#include "harness/bmp_stream_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/bmp_stream.h"
#include "platform/console/output_file.h"

struct BmpStreamWriter {
    explicit BmpStreamWriter(const std::string& target) : file(target), path(target) {}

    console::OutputFile file;
    std::string path;
    int32_t width = 0;
    int32_t height = 0;     // rows announced
    int64_t rowsGiven = 0;  // rows handed to WriteBmpStreamRow, written or refused
    bool failed = false;
};

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPixelsPerMetre = 2925;

void PutLe16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

// Lowest byte first whatever the machine's byte order: 78 is stored as 4E 00 00 00.
void PutLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reports the writer's first failure; later ones stay quiet.
int Fail(BmpStreamWriter* writer, const char* format) {
    if (!writer->failed) std::fprintf(stderr, format, writer->path.c_str());
    writer->failed = true;
    return -1;
}

}  // namespace

BmpStreamWriter* OpenBmpStream(const char* path, int width, int height) {
    if (!path) {
        std::fprintf(stderr, "Failed to open: %s\n", "(no file name)");
        return nullptr;
    }
    const int64_t stride = BmpRowBytes(width);
    const int64_t dataBytes = stride * height;
    // The header holds the file size in 32 bits, so 54 header bytes plus the rows must fit there.
    // A 2 x 3 picture has rows of 8 bytes and comes to 54 + 24 = 78.
    if (width < 0 || height < 0 || kFileHeaderBytes + kInfoHeaderBytes + dataBytes > int64_t(UINT32_MAX)) {
        std::fprintf(stderr, "Cannot write a BMP of %d x %d pixels: %s\n", width, height, path);
        return nullptr;
    }
    BmpStreamWriter* writer = new BmpStreamWriter(path);
    if (!writer->file.ok()) {
        std::fprintf(stderr, "Failed to open: %s\n", path);
        delete writer;
        return nullptr;
    }
    writer->width = width;
    writer->height = height;

    unsigned char fileHeader[kFileHeaderBytes] = {'B', 'M'};
    PutLe32(fileHeader + 2, static_cast<uint32_t>(kFileHeaderBytes + kInfoHeaderBytes + dataBytes));
    PutLe32(fileHeader + 10, kFileHeaderBytes + kInfoHeaderBytes);  // reserved words stay 0

    unsigned char infoHeader[kInfoHeaderBytes] = {};
    PutLe32(infoHeader + 0, kInfoHeaderBytes);
    PutLe32(infoHeader + 4, static_cast<uint32_t>(width));
    // The cast wraps modulo 2^32, which gives the two's complement bytes: height 3 is stored as FD
    // FF FF FF.
    PutLe32(infoHeader + 8, static_cast<uint32_t>(-height));  // negative: rows run top down
    PutLe16(infoHeader + 12, 1);
    PutLe16(infoHeader + 14, 24);
    PutLe32(infoHeader + 20, static_cast<uint32_t>(dataBytes));
    PutLe32(infoHeader + 24, kPixelsPerMetre);
    PutLe32(infoHeader + 28, kPixelsPerMetre);  // compression and colour counts stay 0

    if (!writer->file.Write(fileHeader, 1, sizeof fileHeader) ||
        !writer->file.Write(infoHeader, 1, sizeof infoHeader)) {
        std::fprintf(stderr, "Failed to write: %s\n", path);
        delete writer;  // removes the temporary file
        return nullptr;
    }
    return writer;
}

int WriteBmpStreamRow(unsigned char* rgbRow, BmpStreamWriter* writer) {
    if (!writer) {
        std::fputs("No BMP stream writer to write a row to\n", stderr);
        return -1;
    }
    if (!rgbRow && writer->width > 0) return Fail(writer, "No row given for: %s\n");
    // Counts the row even after an earlier failure. With 2 rows announced, the first calls compare
    // 0 and 1 and pass; a third compares 2, fails and leaves the count at 3, which CloseBmpStream
    // refuses too.
    if (writer->rowsGiven++ >= writer->height) return Fail(writer, "More rows than announced for: %s\n");
    if (writer->failed) return -1;

    const size_t pixelBytes = size_t(writer->width) * 3;
    // BMP stores blue first, so red and blue change places in the caller's own buffer; the row
    // comes back altered, and giving it again would swap it back.
    for (size_t i = 0; i < pixelBytes; i += 3) {
        const unsigned char red = rgbRow[i];
        rgbRow[i] = rgbRow[i + 2];
        rgbRow[i + 2] = red;
    }
    static const unsigned char kZeros[3] = {0, 0, 0};
    // Rows are padded to a multiple of four bytes: width 2 has 6 pixel bytes and gets 2 zeros, and
    // 3 is the most needed.
    const size_t padding = static_cast<size_t>(BmpRowBytes(writer->width)) - pixelBytes;
    if (!writer->file.Write(rgbRow, 1, pixelBytes) || !writer->file.Write(kZeros, 1, padding)) {
        return Fail(writer, "Failed to write: %s\n");
    }
    return 0;
}

int CloseBmpStream(BmpStreamWriter* writer) {
    if (!writer) {
        std::fputs("No BMP stream writer to close\n", stderr);
        return -1;
    }
    int result = 0;
    if (writer->rowsGiven != writer->height) {
        std::fprintf(stderr, "%lld rows given, %d announced; not saved: %s\n",
                     static_cast<long long>(writer->rowsGiven), writer->height, writer->path.c_str());
        result = -1;
    } else if (writer->failed || !writer->file.Commit()) {
        std::fprintf(stderr, "Failed to save: %s\n", writer->path.c_str());
        result = -1;
    }
    delete writer;  // an uncommitted temporary file is removed here
    return result;
}
