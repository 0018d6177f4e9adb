/*
 * Turns a numbered run of pictures into packed bit patterns of their local patches. LearnPatterns
 * checks the record, then for each number formats a file name, asks the loader for a mask, slides
 * a patch window over it and hands each patch to PackBitsFromInts. The loader allocates the mask
 * and the loop frees it before the next picture. Skipped pictures do not change the result of 0.
 */
#include "foundation/texture_pattern_learner.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "foundation/array_utilities.h"
#include "foundation/picture_luma.h"
#include "platform/console/file_name.h"
#include "platform/console/numbered_file_name.h"
#include "platform/imaging/picture.h"

namespace {

// Equals the length of namePattern in PatternLearningParams; the two must change together.
constexpr std::size_t kNameCharacters = 1024;

}  // namespace

CTextureLocalPatternLearner::~CTextureLocalPatternLearner() = default;

int CTextureLocalPatternLearner::LoadBinaryMask(const char* fileName, std::uint32_t imageType, int** mask, int* width,
                                                int* height) {
    imaging::Picture picture;
    // The null tests come first, so neither the name check nor the load receives a null name.
    if (!fileName || !mask || !width || !height || !console::AcceptFileName(fileName) ||
        !picture.Load(fileName, static_cast<int>(imageType)))
        return -1;
    // The cast widens the product before it is taken. The outputs are written only after every
    // failing exit, so a caller's variables stay as they were on -1.
    int* values = static_cast<int*>(std::malloc(sizeof(int) * size_t(picture.Width()) * picture.Height()));
    if (!values) return -1;
    BinarizeImageLuma(picture, values);
    *mask = values;
    *width = picture.Width();
    *height = picture.Height();
    return 0;
}

int CTextureLocalPatternLearner::LearnPatterns(PatternLearningParams* params) {
    return LearnPatterns(params, LoadBinaryMask);
}

int CTextureLocalPatternLearner::LearnPatterns(PatternLearningParams* params, BinaryMaskLoader loader) {
    // A zero step would leave k at first for ever.
    if (!params || !loader || params->step == 0) return -1;
    // Taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32. A product from 1 to 192 also
    // bounds each side by 192, so the casts to int below are exact.
    const std::uint64_t patchPixels = static_cast<std::uint64_t>(params->patchWidth) * params->patchHeight;
    if (patchPixels == 0 || patchPixels > 8 * kPatternBytes) return -1;
    if (!console::HasOneIntegerConversion(params->namePattern, kNameCharacters)) return -1;

    // Makes the inclusive end exclusive for the loop.
    params->last += 1;
    const int patchWidth = static_cast<int>(params->patchWidth);
    const int patchHeight = static_cast<int>(params->patchHeight);
    std::vector<unsigned char> table(kPatternTableEntries * kPatternBytes, 0);
    // Half sizes rounded up: a patch 5 wide gives hw = 3, so c ends at width - 7 and the patch
    // reads no further than column width - 3.
    const int hw = (patchWidth + 1) / 2, hh = (patchHeight + 1) / 2;
    std::vector<int> patch(static_cast<std::size_t>(patchPixels));
    unsigned char pattern[kPatternBytes];
    std::string name;

    // k has 64 bits, so adding step to a 32-bit number cannot wrap round below last.
    for (std::uint64_t k = params->first; k < params->last; k += params->step) {
        if (!console::FormatNumberedName(params->namePattern, kNameCharacters, static_cast<unsigned>(k), &name)) {
            std::printf("Cannot open file %ls\n", params->namePattern);
            continue;
        }
        int* mask = nullptr;
        int width = 0, height = 0;
        if (loader(name.c_str(), params->imageType, &mask, &width, &height) < 0 || !mask || width < 1 || height < 1) {
            std::printf("Cannot open file %s\n", name.c_str());
            // Covers a loader that allocated before failing; free accepts null.
            std::free(mask);
            continue;
        }
        if (hh < height - hh) {
            for (int r = 0; r <= height - 2 * hh - 1; ++r) {
                for (int c = 0; c <= width - 2 * hw - 1; ++c) {
                    for (int j = 0; j < patchHeight; ++j)
                        for (int i = 0; i < patchWidth; ++i)
                            patch[static_cast<std::size_t>(j) * patchWidth + i] =
                                mask[static_cast<std::size_t>(r + j) * width + c + i];
                    PackBitsFromInts(pattern, patch.data(), params->patchWidth, params->patchHeight);
                }
            }
        }
        std::free(mask);
    }
    return 0;
}

void PackBitsFromInts(unsigned char* bits, const int* values, unsigned width, unsigned height) {
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    // A value other than 1, even a non-zero one, clears its bit; bits from count on keep what they
    // held.
    for (std::uint64_t i = 0; i < count; ++i) SetBufferBit(bits, static_cast<unsigned>(i), values[i] == 1);
}
