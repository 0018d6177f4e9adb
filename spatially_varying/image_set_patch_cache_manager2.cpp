/*
 * Serves windows of a numbered image set kept on disk, reading one run of rows from each image at
 * a time. FetchPatch clamps the window to the image and looks for a block that covers it; a miss
 * makes LoadBlock open every image of the set once, while a hit opens none. Clamping happens
 * twice, on the corners to choose the block and on each pixel while copying, and both must agree
 * for the reads to stay inside the run. The cache and its blocks share one ImageSetFiles record,
 * which must outlive them.
 */
#include "spatially_varying/image_set_patch_cache_manager2.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/integer_name_format.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "spatially_varying/image_set_patch_cache_slots.h"

namespace {

// The planes of a set (pictures x channels), counted in 64 bits (indices may be any ints); -1 when
// they pass an int.
int PlaneCountOf(const ImageSetFiles* files) {
    // Images 0 to 9 with 3 channels give 30. The -1 is refused by both callers: LoadBlock wants at
    // least 1, and FetchPatch compares with planeCount, which NewCache keeps positive.
    const long long planes = (static_cast<long long>(files->last) - files->first + 1) * files->channels;
    return planes <= INT_MAX ? static_cast<int>(planes) : -1;
}

// Pixels a run must hold to serve rows cy .. cye from column cx of the first row to cxe of the last.
long long PixelsForWindow(int width, int cx, int cy, int cxe, int cye) {
    // At width 100, rows 5 to 7 from column 10 to column 14 need 2 * 100 + 14 - 10 + 1 = 205
    // pixels.
    return static_cast<long long>(cye - cy) * width + cxe - cx + 1;
}

}  // namespace

ImageSetPatchCache* CImageSetPatchCacheManager2::CreateCache(ImageSetFiles* source, int width, int height,
                                                             int planeCount, int blockPixels, int blockCount) {
    return patch_cache::NewCache<ImageSetPatchCache>(source, width, height, planeCount, blockPixels, blockCount);
}

ImageSetPatchCacheBlock* CImageSetPatchCacheManager2::CreateBlock() {
    return static_cast<ImageSetPatchCacheBlock*>(std::calloc(1, sizeof(ImageSetPatchCacheBlock)));
}

int CImageSetPatchCacheManager2::DestroyBlock(ImageSetPatchCacheBlock** block) { return patch_cache::FreeBlock(block); }

int CImageSetPatchCacheManager2::DestroyBlockWithSource(ImageSetPatchCacheBlock** block) {
    if (!block) return -1;
    // The record is freed through the block, so this must come before DestroyBlock frees the block
    // itself.
    if (*block) std::free((*block)->files);
    return DestroyBlock(block);
}

int CImageSetPatchCacheManager2::LoadBlock(ImageSetPatchCacheBlock* block, ImageSetFiles* source, int width, int height,
                                           int x, int y, int pixels) {
    if (!block || !source) return -1;
    // The pattern is checked before FormatIntegerName builds names from it.
    if (!IsIntegerNameFormat(source->pattern, 1) || source->last < source->first || source->channels < 1 ||
        PlaneCountOf(source) < 1 || width < 1 || height < 1 || x < 0 || y < 0 || x >= width || y >= height ||
        pixels < 1) {
        std::printf("Cannot load a block of the image set %s.\n", source->pattern);
        return -1;
    }
    const int pixelCount =
        static_cast<int>(std::min<long long>(pixels, static_cast<long long>(width) * (height - y) - x));
    const int planes = PlaneCountOf(source);
    MallocArray<double> data = AllocateMallocArray<double>(static_cast<size_t>(planes) * pixelCount);
    if (!data) {
        std::printf("Not enough memory for a block of the image set %s.\n", source->pattern);
        return -2;
    }
    // Images skipped in the loop below rely on these zeros.
    std::memset(data.get(), 0, sizeof(double) * static_cast<size_t>(planes) * pixelCount);
    const size_t imageValues = static_cast<size_t>(pixelCount) * source->channels;
    for (long long frame = source->first; frame <= source->last; ++frame) {  // 64-bit: last may be the largest int
        const int index = static_cast<int>(frame);
        const std::string name = FormatIntegerName(source->pattern, index);
        int w = 0, h = 0, c = 0, count = 0;
        MallocArray<double> run(CMySimpleImageIO::LoadPixelRun(name.c_str(), &w, &h, &c, x, y, pixelCount, 0, &count));
        // The count is compared too, since the copy below reads exactly imageValues values from
        // the run.
        if (!run || w != width || h != height || c != source->channels || static_cast<size_t>(count) != imageValues) {
            std::printf(
                "Cannot use %s in the image set: it is missing, unreadable or not %d x %d with %d channels; "
                "its values count as 0.\n",
                name.c_str(), width, height, source->channels);
            // A bad image does not fail the block: LoadBlock still returns 0, and the zeros are
            // served until the block is reloaded.
            continue;
        }
        // With first 5, 3 channels and 1000 pixels, frame 7 starts at value 2 * 3000 = 6000, which
        // is plane 6.
        std::memcpy(data.get() + static_cast<size_t>(frame - source->first) * imageValues, run.get(),
                    sizeof(double) * imageValues);
    }
    patch_cache::HoldRun(block, data.release(), width, height, x, y, pixelCount);
    block->files = source;
    return 0;
}

int CImageSetPatchCacheManager2::FetchPatch(ImageSetPatchCache* cache, int plane, int x, int y, int w, int h,
                                            double* out) {
    if (!cache || !out) return -1;
    if (w < 1 || h < 1) return -2;
    // planeCount was given to CreateCache apart from the set, and the copy loop trusts it; a
    // larger count than the set's would read past the block's data.
    if (!cache->source || PlaneCountOf(cache->source) != cache->planeCount) {
        std::printf("The cache holds %d planes per location but its image set has %d.\n", cache->planeCount,
                    cache->source ? PlaneCountOf(cache->source) : 0);
        return -2;
    }
    const int W = cache->width, H = cache->height;
    // A window of width 5 at x = -2 clamps to columns 0 to 2, so only pixels that exist have to be
    // in the run.
    const int cx = std::clamp(x, 0, W - 1), cy = std::clamp(y, 0, H - 1);
    const int cxe = std::clamp(x + w - 1, 0, W - 1), cye = std::clamp(y + h - 1, 0, H - 1);
    if (PixelsForWindow(W, cx, cy, cxe, cye) > cache->blockPixels) {
        std::printf("A block of %d pixels cannot hold a %d x %d window of a %d-pixel-wide image.\n", cache->blockPixels,
                    w, h, W);
        return -2;
    }
    int slot = patch_cache::CoveringSlot(*cache, cx, cy, cxe, cye);
    std::fill(out, out + static_cast<size_t>(w) * h, 0.0);
    if (slot < 0) {
        slot = patch_cache::SlotToReload(*cache);
        DestroyBlock(&cache->blocks[slot]);
        cache->blocks[slot] = CreateBlock();
        if (!cache->blocks[slot]) return -2;
        if (int failed = LoadBlock(cache->blocks[slot], cache->source, W, H, cx, cy, cache->blockPixels)) return failed;
    }
    const ImageSetPatchCacheBlock& b = *cache->blocks[slot];
    for (int p = 0; p < cache->planeCount; ++p) {
        // A single plane still goes to its own place: plane 2 of an 8 x 8 window fills values 128
        // to 191 of out.
        if (plane != -1 && plane != p) continue;
        const double* run = b.data + static_cast<size_t>(p) * b.pixelCount;
        double* window = out + static_cast<size_t>(p) * w * h;
        for (int j = 0; j < h; ++j) {
            // The offset of column 0 of this row may be negative: with W 100 and a run from (10,
            // 5), row 5 gives -10, and column 12 then lands on run[2]. CoveringSlot's checks keep
            // the sum at 0 or above.
            const long long row = static_cast<long long>(std::clamp(y + j, 0, H - 1) - b.startY) * W - b.startX;
            for (int i = 0; i < w; ++i) window[static_cast<size_t>(j) * w + i] = run[row + std::clamp(x + i, 0, W - 1)];
        }
    }
    patch_cache::Age(cache, slot);
    return 0;
}

int CImageSetPatchCacheManager2::FreeCache(ImageSetPatchCache** cache) {
    if (!cache) return -1;
    if (!*cache) return -2;
    patch_cache::FreeCacheRecord(cache);
    return 0;
}

int CImageSetPatchCacheManager2::FreeCacheWithSource(ImageSetPatchCache** cache) {
    if (cache && *cache) std::free((*cache)->source);
    return FreeCache(cache);
}
