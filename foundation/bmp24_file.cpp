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
    auto refuse = [path](const char* why) {
        std::printf("Cannot read BMP file %s: %s.\n", path, why);
        return false;
    };
    const int64_t size = console::FileSizeOf(file);
    if (size < 0) return refuse("cannot tell the file size");
    if (size < kFileHeaderBytes + kInfoHeaderBytes) return refuse("shorter than a BMP header");
    const uint16_t type = ReadLe16(file);
    ReadLe32(file);  // file size
    ReadLe16(file);  // reserved
    ReadLe16(file);  // reserved
    const uint32_t offset = ReadLe32(file);
    const uint32_t infoSize = ReadLe32(file);
    const int32_t w = static_cast<int32_t>(ReadLe32(file));
    const int32_t h = static_cast<int32_t>(ReadLe32(file));
    ReadLe16(file);  // planes
    const uint16_t bits = ReadLe16(file);
    const uint32_t compression = ReadLe32(file);
    for (int i = 0; i < 5; ++i) ReadLe32(file);  // image size, resolution, colour counts
    if (std::feof(file) || std::ferror(file)) return refuse("shorter than a BMP header");
    if (type != ('B' | ('M' << 8))) return refuse("no BM mark");
    if (bits != 24) return refuse("not 24 bits per pixel");
    if (infoSize < kInfoHeaderBytes) return refuse("unsupported information header");
    if (compression != 0) return refuse("compressed pixels");
    if (w <= 0 || h <= 0) return refuse("bad width or height");
    if (offset < kFileHeaderBytes + int64_t(infoSize) ||
        int64_t(offset) + BmpRowBytes(w) * h > size)
        return refuse("pixel data beyond the end of the file");
    if (std::fseek(file, long(offset), SEEK_SET) != 0) return refuse("cannot seek");
    *width = w;
    *height = h;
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
    if (!buffer || std::fread(buffer, 1, total, file) != total) {
        delete[] buffer;
        std::fclose(file);
        std::printf("Cannot read BMP file %s: cannot read the pixel data.\n", path);
        return nullptr;
    }
    std::fclose(file);
    // B, G, R becomes R, G, B, and the row padding is closed up.
    const size_t packed = size_t(w) * 3;
    for (size_t y = 0; y < size_t(h); ++y) {
        const unsigned char* in = buffer + y * rowBytes;
        unsigned char* out = buffer + y * packed;
        for (size_t x = 0; x < size_t(w); ++x) {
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
    if (std::ferror(file) || !out.Commit()) {
        std::printf("Cannot write file %s\n", path);
        return -1;
    }
    return 0;
}
