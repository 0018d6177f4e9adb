/*
 * Converts between 24-bit BMP files, which hold padded B, G, R rows, and packed R, G, B buffers,
 * without changing the order of the rows. Reading leaves the header checks to ReadBmpLayout, loads
 * all pixel rows with one read and then compacts them inside the same buffer. Writing emits the
 * header field by field, then one padded row at a time, and the result counts only once the output
 * file has been committed.
 */
#include "foundation/bmp24_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/bmp_stream.h"
#include "platform/console/file_name.h"
#include "platform/console/output_file.h"

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kFilePixelsPerMetre = 2834;

// Reads and checks the headers; on success leaves the stream at the pixel data.
bool ReadHeaders(FILE* file, const char* path, int32_t* width, int32_t* height) {
    BmpLayout layout;
    const char* why = nullptr;
    // A failed ReadBmpLayout has already set why; a layout that passes but has a negative height
    // is turned down here, because the returned buffer promises bottom-up rows and h is later used
    // as an unsigned size.
    if (ReadBmpLayout(file, &layout, &why) && layout.height < 0) why = "rows stored top-down";
    if (why) {
        std::printf("Cannot read BMP file %s: %s.\n", path, why);
        return false;
    }
    *width = layout.width;
    *height = layout.height;
    return true;
}

}  // namespace

unsigned char* ReadBmp24File(const char* path, int* width, int* height) {
    if (!console::AcceptFileName(path)) return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    int32_t w = 0, h = 0;
    if (!ReadHeaders(file, path, &w, &h)) {
        std::fclose(file);
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(BmpRowBytes(w));
    const size_t total = rowBytes * size_t(h);
    unsigned char* buffer = new (std::nothrow) unsigned char[total];
    // The buffer holds the padded rows, so it can be slightly larger than the packed picture the
    // caller sees. A failed allocation and a short read share this exit, since delete[] accepts
    // null.
    if (!buffer || std::fread(buffer, 1, total, file) != total) {
        delete[] buffer;
        std::fclose(file);
        std::printf("Cannot read BMP file %s: cannot read the pixel data.\n", path);
        return nullptr;
    }
    std::fclose(file);
    // B, G, R becomes R, G, B, and the row padding is closed up.
    const size_t packed = size_t(w) * 3;
    // Working in place relies on packed never exceeding rowBytes and on rows going upwards, so
    // writes never overtake unread bytes. With w = 2, rows are 8 bytes in the file and 6 packed,
    // and row 1 moves from offset 8 to 6.
    for (size_t y = 0; y < size_t(h); ++y) {
        const unsigned char* in = buffer + y * rowBytes;
        unsigned char* out = buffer + y * packed;
        for (size_t x = 0; x < size_t(w); ++x) {
            // All three bytes are fetched before any is stored, because in and out overlap and are
            // the same address in row 0.
            const unsigned char b = in[x * 3], g = in[x * 3 + 1], r = in[x * 3 + 2];
            out[x * 3] = r;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = b;
        }
    }
    *width = w;
    *height = h;
    return buffer;
}

int WriteBmp24File(const char* path, int width, int height, const unsigned char* rgb) {
    if (!console::AcceptFileName(path)) return -1;
    if (width <= 0 || height <= 0 || !rgb) return -1;
    const int64_t rowBytes = BmpRowBytes(width);
    const int64_t fileBytes = kFileHeaderBytes + kInfoHeaderBytes + rowBytes * height;
    // The size field has 32 bits, so a larger picture is refused before any output file is
    // created.
    if (fileBytes > int64_t(UINT32_MAX)) return -1;

    console::OutputFile out(path);
    if (!out.ok()) {
        std::printf("Cannot create file %s\n", path);
        return -1;
    }
    FILE* file = out.get();
    WriteLe16('B' | ('M' << 8), file);
    WriteLe32(static_cast<uint32_t>(fileBytes), file);
    WriteLe16(0, file);
    WriteLe16(0, file);
    WriteLe32(kFileHeaderBytes + kInfoHeaderBytes, file);
    WriteLe32(kInfoHeaderBytes, file);
    WriteLe32(static_cast<uint32_t>(width), file);
    WriteLe32(static_cast<uint32_t>(height), file);
    WriteLe16(1, file);
    WriteLe16(24, file);
    WriteLe32(0, file);
    WriteLe32(0, file);
    WriteLe32(kFilePixelsPerMetre, file);
    WriteLe32(kFilePixelsPerMetre, file);
    WriteLe32(0, file);
    WriteLe32(0, file);

    // The loop below overwrites only the first width * 3 bytes, so the padding at the end stays
    // zero for every row.
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = rgb + size_t(y) * width * 3;
        for (size_t x = 0; x < size_t(width); ++x) {
            row[x * 3] = in[x * 3 + 2];
            row[x * 3 + 1] = in[x * 3 + 1];
            row[x * 3 + 2] = in[x * 3];
        }
        out.Write(row.data(), 1, row.size());
    }
    // The header writers return nothing, so their failures show up only in the stream's error
    // flag; it is tested first, and a failed stream is not committed.
    if (std::ferror(file) || !out.Commit()) {
        std::printf("Cannot write file %s\n", path);
        return -1;
    }
    return 0;
}
