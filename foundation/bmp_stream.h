// BMP stream module: uncompressed 24-bit BMP pictures read from and written to streams the
// caller opens and closes, kept as interleaved 8-bit RGB in a BmpImage (row 0 = top row).
//
// The reader checks the "BM" mark, the information header size, the bit depth (24), the
// compression (none), the width, the height and the data offset against the stream's real
// size before it allocates anything; a bad stream gives null and a message. Rows stored
// bottom-up (positive height) and top-down (negative height) are both read.
#pragma once

#include <cstdint>
#include <cstdio>

struct BmpImage {
    int32_t width;
    int32_t height;
    unsigned char* rgb;  // width * height * 3 bytes: R, G, B per pixel, x fastest, top row first
};

// A new record with zeroed pixels; null when a size is not positive or memory is short.
BmpImage* CreateBmpImage(int width, int height);
// Frees the pixels and the record and sets *p to null; a null *p is left alone.
void FreeBmpImage(BmpImage** p);
// Copies src's pixels into dst. Returns 0, or -1 (copying nothing) when either record is not
// valid or their sizes differ.
int CopyBmpImagePixels(const BmpImage* src, BmpImage* dst);
// True when p is not null, width > 0, height > 0 and the pixels exist.
bool IsBmpImageValid(const BmpImage* p);
// Address of pixel (x, y): rgb + (y * width + x) * 3; the position is not checked.
unsigned char* GetBmpPixelAddress(const BmpImage* p, int x, int y);
// Copies the three bytes into pixel (x, y); the position is not checked.
void SetBmpPixel(BmpImage* p, int x, int y, const unsigned char rgb[3]);

// Where the pixels of a 24-bit uncompressed BMP lie: height is negative for a picture stored
// top-down; rows = |height|; pixelStart is the stream position of the first stored row.
struct BmpLayout {
    int32_t width;
    int32_t height;
    int32_t rows;
    int64_t rowBytes;
    int64_t pixelStart;
};

// Reads and checks the headers of a 24-bit uncompressed BMP that starts at the stream's current
// position ("BM" mark, information header of 40 bytes or more, 24 bits, no compression, sizes,
// data offset and pixel data within the stream's real size) and leaves the stream at the pixel
// data. On failure returns false with *why saying what is wrong.
bool ReadBmpLayout(FILE* file, BmpLayout* layout, const char** why);

// Reads a 24-bit uncompressed BMP that starts at the stream's current position (the data
// offset counts from there). Returns a new record, or null with a message on a bad stream.
BmpImage* ReadBmpImage(FILE* file);
// Writes p as a 24-bit BMP: 54-byte header (2925 pixels per metre), rows bottom-up, each
// B, G, R per pixel padded with zero bytes to a multiple of 4. Returns 0, or -1 when p is not
// valid, the file would exceed the format's 32-bit sizes (nothing written) or the stream
// reports an error.
int WriteBmpImage(const BmpImage* p, FILE* file);

// Little-endian values read or written byte by byte; a read past the end gives 0xFF bytes
// and leaves the stream's end-of-file flag set.
uint16_t ReadLe16(FILE* file);
uint32_t ReadLe32(FILE* file);
void WriteLe16(uint16_t value, FILE* file);
void WriteLe32(uint32_t value, FILE* file);

// Bytes per stored row of a 24-bit BMP: width * 3 rounded up to a multiple of 4.
inline int64_t BmpRowBytes(int64_t width) { return (width * 3 + 3) / 4 * 4; }
