/*
 * Copies rectangular blocks of doubles out of planar images into packed output. The three border
 * variants differ only in the rule they hand to Extract, which validates the request, turns the
 * channel selector into a range of planes and passes each row and column index through MapIndex.
 * CopySubBlock stands apart: it works on one plane and moves whole rows at once. A refused request
 * leaves dst unwritten.
 */
#include "foundation/block_extraction.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

enum class BorderRule { kInside, kClamp, kWrap };

int MapIndex(int i, int size, BorderRule rule) {
    switch (rule) {
        case BorderRule::kClamp:
            return std::min(size - 1, std::max(0, i));
        case BorderRule::kWrap:
            // The first remainder is negative for a negative i, so size is added and the remainder
            // taken again: with size 5, i = -1 goes -1, 4, 4 and i = 7 goes 2, 7, 2.
            return ((i % size) + size) % size;
        default:
            return i;
    }
}

int Extract(const double* src, int width, int height, int channels, int x0, int y0, int blockWidth, int blockHeight,
            int channel, double* dst, BorderRule rule) {
    if (!src) return -1;
    if (!dst) return -2;
    if (width < 1 || height < 1 || blockWidth < 1 || blockHeight < 1) return -3;
    int first, last;  // planes
    if (channel == 0) {
        first = 0;
        last = 2;
    } else if (channel >= 1 && channel <= 3) {
        first = last = channel - 1;
    } else {
        return -3;
    }
    // Selector 0 needs three planes, so a two-channel image is refused even though planes 0 and 1
    // exist.
    if (last >= channels) return -3;
    // Subtracting the block size from the image size, rather than adding it to the origin, keeps a
    // large x0 or y0 from overflowing int.
    if (rule == BorderRule::kInside && (x0 < 0 || y0 < 0 || x0 > width - blockWidth || y0 > height - blockHeight))
        return -3;
    const std::size_t planeSize = static_cast<std::size_t>(width) * height;
    double* out = dst;
    for (int p = first; p <= last; ++p) {
        const double* plane = src + p * planeSize;
        for (int j = 0; j < blockHeight; ++j) {
            const int y = MapIndex(y0 + j, height, rule);
            const double* row = plane + static_cast<std::size_t>(y) * width;
            for (int i = 0; i < blockWidth; ++i) *out++ = row[MapIndex(x0 + i, width, rule)];
        }
    }
    return 0;
}

}  // namespace

int ExtractBlock(const double* src, int width, int height, int channels, int x0, int y0, int blockWidth,
                 int blockHeight, int channel, double* dst) {
    return Extract(src, width, height, channels, x0, y0, blockWidth, blockHeight, channel, dst, BorderRule::kInside);
}

int ExtractBlockClamped(const double* src, int width, int height, int channels, int x0, int y0, int blockWidth,
                        int blockHeight, int channel, double* dst) {
    return Extract(src, width, height, channels, x0, y0, blockWidth, blockHeight, channel, dst, BorderRule::kClamp);
}

int ExtractBlockWrapped(const double* src, int width, int height, int channels, int x0, int y0, int blockWidth,
                        int blockHeight, int channel, double* dst) {
    return Extract(src, width, height, channels, x0, y0, blockWidth, blockHeight, channel, dst, BorderRule::kWrap);
}

int CopySubBlock(const double* src, int srcWidth, int height, double* dst, int x0, int blockWidth, int y0, int rows) {
    if (!src) return -1;
    if (!dst) return -2;
    if (blockWidth < 1 || rows < 1 || x0 < 0 || y0 < 0 || x0 > srcWidth - blockWidth || y0 > height - rows) return -3;
    // The source advances by srcWidth and the destination by blockWidth, which closes the rows up;
    // memcpy requires that the two buffers do not overlap.
    for (int j = 0; j < rows; ++j)
        std::memcpy(dst + static_cast<std::size_t>(j) * blockWidth,
                    src + static_cast<std::size_t>(y0 + j) * srcWidth + x0, sizeof(double) * blockWidth);
    return 0;
}
