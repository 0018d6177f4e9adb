// Walks a numbered series of pictures, turns each into a binary mask and packs every local patch
// of a given size into a 24-byte bit pattern (patch pixel i, row-major, is bit i). It is the
// start of a collector of local binary texture patterns: it builds an empty 128-entry pattern
// table and packs the patterns, but keeps none of them.
//
// Patches are limited to the 192 bits of a pattern; larger ones are refused. Pictures are read
// and binarised through a mask loader; the default one reads picture files through the image
// layer.
#pragma once

#include <cstdint>

struct PatternLearningParams {
    wchar_t namePattern[1024];  // printf-style, exactly one integer conversion (%d, %05u, ...)
    std::uint32_t first;
    std::uint32_t last;  // inclusive; LearnPatterns adds 1 to it in place
    std::uint32_t step;
    std::uint32_t imageType;  // image file type handed to the loader
    std::uint32_t patchWidth;
    std::uint32_t patchHeight;
};

// Reads picture fileName as a binary mask: *mask = new width * height ints (1 where the luma, or
// the red value of a non-colour picture, exceeds 0.5, else 0) from malloc, released by the
// caller with free. Returns 0, or a negative value when the picture cannot be read.
using BinaryMaskLoader = int (*)(const char* fileName, std::uint32_t imageType, int** mask, int* width, int* height);

class CTextureLocalPatternLearner {
public:
    static constexpr unsigned kPatternBytes = 24;
    static constexpr unsigned kPatternTableEntries = 128;

    virtual ~CTextureLocalPatternLearner();

    // Returns 0; -1 (nothing read, the record unchanged) for a null record, a zero step, a zero
    // patch size, a patch of more than 192 pixels, or a name pattern without exactly one integer
    // conversion. A picture that cannot be read is reported ("Cannot open file %s\n") and skipped.
    static int LearnPatterns(PatternLearningParams* params);
    static int LearnPatterns(PatternLearningParams* params, BinaryMaskLoader loader);

    // The default loader: picture files through the image layer.
    static int LoadBinaryMask(const char* fileName, std::uint32_t imageType, int** mask, int* width, int* height);
};

// bits: bit i set where values[i] equals 1, cleared otherwise, for i below width * height; bits
// must hold at least (width * height + 7) / 8 bytes.
void PackBitsFromInts(unsigned char* bits, const int* values, unsigned width, unsigned height);
