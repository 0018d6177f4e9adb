#include "platform/imaging/png_header.h"

#include <algorithm>

#include "platform/imaging/picture.h"

namespace imaging {

PngHeaderCheck CheckPngHeader(const uint8_t* head, size_t headBytes, uint64_t fileBytes) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!head || headBytes < 8 || !std::equal(kSignature, kSignature + 8, head))
        return PngHeaderCheck::kNotPng;
    // The first chunk must be a 13-byte IHDR.
    static const uint8_t kHeaderChunk[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (headBytes < 33 || fileBytes < 33 || !std::equal(kHeaderChunk, kHeaderChunk + 8, head + 8))
        return PngHeaderCheck::kImplausible;
    auto be32 = [&](size_t at) {
        return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) |
               (uint32_t(head[at + 2]) << 8) | uint32_t(head[at + 3]);
    };
    const uint64_t width = be32(16), height = be32(20);
    const unsigned bitDepth = head[24], colourType = head[25];
    if (width == 0 || height == 0 || width * height > uint64_t(kMaxPixels))
        return PngHeaderCheck::kImplausible;
    unsigned samples = 0;
    switch (colourType) {
        case 0: samples = 1; break;  // grey
        case 2: samples = 3; break;  // RGB
        case 3: samples = 1; break;  // palette
        case 4: samples = 2; break;  // grey + alpha
        case 6: samples = 4; break;  // RGBA
        default: return PngHeaderCheck::kImplausible;
    }
    if (bitDepth == 0 || bitDepth > 16) return PngHeaderCheck::kImplausible;
    const uint64_t rowBytes = (width * samples * bitDepth + 7) / 8 + 1;  // + filter byte
    const uint64_t limit = fileBytes * 1100 + 65536;
    return rowBytes * height <= limit ? PngHeaderCheck::kPlausible : PngHeaderCheck::kImplausible;
}

}  // namespace imaging
