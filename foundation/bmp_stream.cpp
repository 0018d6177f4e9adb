/*
 * Reads and writes 24-bit BMP pictures on streams owned by the caller and manages the in-memory
 * BmpImage records. ReadBmpLayout does the checking and leaves the stream at the first stored row;
 * ReadBmpImage then allocates a record and fills it row by row, swapping B and R and putting the
 * top row first. WriteBmpImage reverses both steps. The little-endian helpers report no errors
 * themselves, so their callers inspect the stream's flags afterwards.
 */
#include "foundation/bmp_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console/output_file.h"

namespace {

constexpr uint32_t kBmpHeaderBytes = 54;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kStreamPixelsPerMetre = 2925;

BmpImage* Refuse(const char* why) {
    std::printf("Cannot read BMP stream: %s.\n", why);
    return nullptr;
}

}  // namespace

BmpImage* CreateBmpImage(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // The record and its pixels come from the C allocator, so they must be released through
    // FreeBmpImage and not with delete.
    BmpImage* p = static_cast<BmpImage*>(std::malloc(sizeof(BmpImage)));
    if (!p) return nullptr;
    p->width = width;
    p->height = height;
    // Passing the pixel count and the 3 separately lets calloc check their product for overflow.
    p->rgb = static_cast<unsigned char*>(std::calloc(size_t(width) * size_t(height), 3));
    if (!p->rgb) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void FreeBmpImage(BmpImage** p) {
    if (!p || !*p) return;
    std::free((*p)->rgb);
    std::free(*p);
    *p = nullptr;
}

int CopyBmpImagePixels(const BmpImage* src, BmpImage* dst) {
    // Equal sizes are required because the copy is one flat block whose length comes from src
    // alone.
    if (!IsBmpImageValid(src) || !IsBmpImageValid(dst) || src->width != dst->width || src->height != dst->height)
        return -1;
    std::memcpy(dst->rgb, src->rgb, size_t(src->width) * size_t(src->height) * 3);
    return 0;
}

bool IsBmpImageValid(const BmpImage* p) { return p && p->width > 0 && p->height > 0 && p->rgb; }

// The row offset is computed in 64 bits: in a 50000 x 50000 picture the last pixel's index is near
// 2.5 billion, beyond a 32-bit int.
unsigned char* GetBmpPixelAddress(const BmpImage* p, int x, int y) { return p->rgb + (int64_t(y) * p->width + x) * 3; }

void SetBmpPixel(BmpImage* p, int x, int y, const unsigned char rgb[3]) {
    std::memcpy(GetBmpPixelAddress(p, x, y), rgb, 3);
}

uint16_t ReadLe16(FILE* file) {
    // Two separate statements fix the order of the reads; inside one expression the order of the
    // two getc calls would be unspecified.
    uint16_t low = static_cast<unsigned char>(std::getc(file));
    uint16_t high = static_cast<unsigned char>(std::getc(file));
    return static_cast<uint16_t>(low | (high << 8));
}

uint32_t ReadLe32(FILE* file) {
    uint32_t value = 0;
    // Each byte is widened to unsigned 32 bits before the shift, so a top byte of 0x80 or more
    // does not shift into the sign bit of an int. The bytes 36 00 00 00 (hex) give 54.
    for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<unsigned char>(std::getc(file))) << (8 * i);
    return value;
}

void WriteLe16(uint16_t value, FILE* file) {
    std::putc(value & 0xFF, file);
    std::putc((value >> 8) & 0xFF, file);
}

void WriteLe32(uint32_t value, FILE* file) {
    for (int i = 0; i < 4; ++i) std::putc((value >> (8 * i)) & 0xFF, file);
}

bool ReadBmpLayout(FILE* file, BmpLayout* layout, const char** why) {
    auto refuse = [why](const char* reason) {
        *why = reason;
        return false;
    };
    if (!file) return refuse("no stream");
    // The BMP may begin in the middle of a stream, so start is kept and both the remaining size
    // and the data offset are measured from it.
    const long start = std::ftell(file);
    const int64_t size = console::FileSizeOf(file);
    if (start < 0 || size < 0) return refuse("cannot tell the stream's size");
    if (size - start < kBmpHeaderBytes) return refuse("shorter than a BMP header");

    const uint16_t type = ReadLe16(file);
    // Values that are not used still have to be read, because the fields are taken in sequence and
    // skipping one would shift all later ones.
    ReadLe32(file);  // file size
    ReadLe32(file);  // two reserved words
    const uint32_t offset = ReadLe32(file);
    const uint32_t infoSize = ReadLe32(file);
    const int32_t width = static_cast<int32_t>(ReadLe32(file));
    const int32_t height = static_cast<int32_t>(ReadLe32(file));
    ReadLe16(file);  // planes
    const uint16_t bits = ReadLe16(file);
    const uint32_t compression = ReadLe32(file);
    for (int i = 0; i < 5; ++i) ReadLe32(file);  // image size, resolution, colour counts
    // One test after the whole header is enough, since the end-of-file and error flags stay set
    // once raised.
    if (std::feof(file) || std::ferror(file)) return refuse("shorter than a BMP header");

    if (type != ('B' | ('M' << 8))) return refuse("no BM mark");
    if (infoSize < kInfoHeaderBytes) return refuse("unsupported information header");
    if (bits != 24) return refuse("not 24 bits per pixel");
    if (compression != 0) return refuse("compressed pixels");
    // INT32_MIN is excluded because its negation in the next step does not fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN) return refuse("bad width or height");
    const int32_t rows = height < 0 ? -height : height;
    const int64_t rowBytes = BmpRowBytes(width);
    // The pixel rows must fit the bytes after the data offset; divided, so nothing overflows.
    const int64_t available = size - start - int64_t(offset);
    // The offset must also lie past both headers. For the size test, take width 2 and 3 rows:
    // rowBytes is 8, so 24 available bytes give 24 / 3 = 8 and pass, while 23 give 7 and are
    // refused.
    if (offset < 14 + int64_t(infoSize) || available < 0 || rowBytes > available / rows)
        return refuse("pixel data beyond the end of the stream");
    // The seek skips whatever lies between the fields read so far and the pixels, such as the rest
    // of a longer information header.
    if (std::fseek(file, start + long(offset), SEEK_SET) != 0) return refuse("cannot seek to the pixel data");
    *layout = BmpLayout{width, height, rows, rowBytes, start + int64_t(offset)};
    return true;
}

BmpImage* ReadBmpImage(FILE* file) {
    BmpLayout layout;
    const char* why = nullptr;
    if (!ReadBmpLayout(file, &layout, &why)) return Refuse(why);
    const int32_t width = layout.width, height = layout.height, rows = layout.rows;
    const int64_t rowBytes = layout.rowBytes;

    // The record is sized with rows, since height is negative for a top-down picture and
    // CreateBmpImage would reject it.
    BmpImage* p = CreateBmpImage(width, rows);
    if (!p) return Refuse("out of memory");
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
    bool good = true;
    for (int32_t i = 0; i < rows && good; ++i) {
        good = std::fread(row.data(), 1, row.size(), file) == row.size();
        // With 3 rows, the first stored row goes to y = 2 when height is 3 and to y = 0 when it is
        // -3.
        const int32_t y = height > 0 ? rows - 1 - i : i;
        unsigned char* out = GetBmpPixelAddress(p, 0, y);
        for (int32_t x = 0; x < width && good; ++x) {
            out[size_t(x) * 3 + 0] = row[size_t(x) * 3 + 2];
            out[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 1];
            out[size_t(x) * 3 + 2] = row[size_t(x) * 3 + 0];
        }
    }
    // A short read ends the loop early, and the partly filled record is freed rather than
    // returned.
    if (!good) {
        FreeBmpImage(&p);
        return Refuse("cannot read the pixel data");
    }
    return p;
}

int WriteBmpImage(const BmpImage* p, FILE* file) {
    if (!IsBmpImageValid(p) || !file) return -1;
    const int64_t rowBytes = BmpRowBytes(p->width);
    const int64_t dataBytes = rowBytes * p->height;
    // This limit is tested before the first byte goes out, so a refused picture leaves the stream
    // as it was; it also makes the narrowing casts below lossless.
    if (kBmpHeaderBytes + dataBytes > int64_t(UINT32_MAX)) return -1;

    WriteLe16('B' | ('M' << 8), file);
    WriteLe32(static_cast<uint32_t>(kBmpHeaderBytes + dataBytes), file);
    WriteLe32(0, file);
    WriteLe32(kBmpHeaderBytes, file);
    WriteLe32(kInfoHeaderBytes, file);
    WriteLe32(static_cast<uint32_t>(p->width), file);
    WriteLe32(static_cast<uint32_t>(p->height), file);
    WriteLe16(1, file);
    WriteLe16(24, file);
    WriteLe32(0, file);
    WriteLe32(static_cast<uint32_t>(dataBytes), file);
    WriteLe32(kStreamPixelsPerMetre, file);
    WriteLe32(kStreamPixelsPerMetre, file);
    WriteLe32(0, file);
    WriteLe32(0, file);

    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 0);
    for (int32_t i = 0; i < p->height; ++i) {
        // Stored row i comes from picture row height - 1 - i, which together with the positive
        // height in the header marks the file as bottom-up.
        const unsigned char* in = GetBmpPixelAddress(p, 0, p->height - 1 - i);
        for (int32_t x = 0; x < p->width; ++x) {
            row[size_t(x) * 3 + 0] = in[size_t(x) * 3 + 2];
            row[size_t(x) * 3 + 1] = in[size_t(x) * 3 + 1];
            row[size_t(x) * 3 + 2] = in[size_t(x) * 3 + 0];
        }
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return -1;
    }
    // Header bytes went out through putc with its results ignored, so a failure there is caught
    // here at the latest.
    return std::ferror(file) ? -1 : 0;
}
