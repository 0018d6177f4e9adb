/*
 * Judges PNG data without decoding a pixel. CheckPngHeader reads the signature and header chunk
 * and weighs the raw size they promise against the file's size, while PngChunksIntact walks a
 * complete file chunk by chunk and recomputes checksums. Neither calls the other or keeps results
 * between calls. The walk skips the eight signature bytes without comparing them, so telling a PNG
 * from other data is left to CheckPngHeader.
 */
#include "platform/imaging/png_header.h"

#include <algorithm>
#include <array>

#include "platform/imaging/picture.h"

namespace imaging {

namespace {

uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Table-driven CRC-32 with reflected bits: an entry holds the outcome of eight single-bit steps
// for one byte value, so the data loop needs one lookup per byte. The table is built on the first
// call.
uint32_t Crc32(const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

}  // namespace

PngHeaderCheck CheckPngHeader(const uint8_t* head, size_t headBytes, uint64_t fileBytes) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!head || headBytes < 8 || !std::equal(kSignature, kSignature + 8, head)) return PngHeaderCheck::kNotPng;
    // The first chunk must be a 13-byte IHDR.
    static const uint8_t kHeaderChunk[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // 33 bytes are the signature (8), length (4), type (4), header data (13) and checksum (4).
    if (headBytes < 33 || fileBytes < 33 || !std::equal(kHeaderChunk, kHeaderChunk + 8, head + 8))
        return PngHeaderCheck::kImplausible;
    auto be32 = [&](size_t at) {
        return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) |
               uint32_t(head[at + 3]);
    };
    const uint64_t width = be32(16), height = be32(20);
    const unsigned bitDepth = head[24], colourType = head[25];
    // Both sides are below 2^32, so the 64-bit product cannot wrap.
    if (width == 0 || height == 0 || width * height > uint64_t(kMaxPixels)) return PngHeaderCheck::kImplausible;
    unsigned samples = 0;
    switch (colourType) {
        case 0:
            samples = 1;
            break;  // grey
        case 2:
            samples = 3;
            break;  // RGB
        case 3:
            samples = 1;
            break;  // palette
        case 4:
            samples = 2;
            break;  // grey + alpha
        case 6:
            samples = 4;
            break;  // RGBA
        default:
            return PngHeaderCheck::kImplausible;
    }
    if (bitDepth == 0 || bitDepth > 16) return PngHeaderCheck::kImplausible;
    // Bits round up to whole bytes: 10 one-bit grey pixels give (10 + 7) / 8 + 1 = 3 bytes.
    const uint64_t rowBytes = (width * samples * bitDepth + 7) / 8 + 1;  // + filter byte
    // The constant part gives small files room: 100 bytes allow 110000 + 65536 = 175536 raw bytes.
    const uint64_t limit = fileBytes * 1100 + 65536;
    return rowBytes * height <= limit ? PngHeaderCheck::kPlausible : PngHeaderCheck::kImplausible;
}

bool PngChunksIntact(const uint8_t* data, size_t size) {
    if (!data || size < 8) return false;
    size_t at = 8;
    // A chunk without data takes 12 bytes. The length check below keeps at <= size, so this
    // subtraction cannot wrap.
    while (size - at >= 12) {
        const uint64_t length = ReadBe32(data + at);
        if (length > 0x7fffffffu || length + 12 > size - at) return false;
        const uint8_t* type = data + at + 4;
        // The checksum covers type and data but not the length field, hence length + 4 bytes
        // starting at type.
        if (Crc32(type, size_t(length) + 4) != ReadBe32(type + 4 + length)) return false;
        if (std::equal(type, type + 4, reinterpret_cast<const uint8_t*>("IEND"))) return true;
        at += size_t(length) + 12;
    }
    return false;
}

}  // namespace imaging
