/*
 * Cuts windows out of an image stack held in memory, through a few copied runs of rows. FetchPatch
 * asks CoveringSlot for a run that holds the window; on a miss it empties one slot and has
 * LoadBlock copy a run starting at the window's corner, then copies the window out and ages the
 * blocks. The stack is read again at each miss, so it must outlive the cache; blocks own their
 * copied data but only point at the stack.
 */
#include "spatially_varying/image_set_patch_cache_manager1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/malloc_array.h"
#include "spatially_varying/image_set_patch_cache_slots.h"

ImageSetPatchMemoryCache* CImageSetPatchCacheManager1::CreateCache(double* source, int width, int height,
                                                                   int planeCount, int blockPixels, int blockCount) {
    return patch_cache::NewCache<ImageSetPatchMemoryCache>(source, width, height, planeCount, blockPixels, blockCount);
}

ImageSetPatchMemoryBlock* CImageSetPatchCacheManager1::CreateBlock() {
    // Zeroed memory matters: valid 0 hides the block from CoveringSlot until it is loaded, and
    // HoldRun frees the null data pointer harmlessly.
    return static_cast<ImageSetPatchMemoryBlock*>(std::calloc(1, sizeof(ImageSetPatchMemoryBlock)));
}

int CImageSetPatchCacheManager1::DestroyBlock(ImageSetPatchMemoryBlock** block) {
    return patch_cache::FreeBlock(block);
}

int CImageSetPatchCacheManager1::DestroyBlockWithSource(ImageSetPatchMemoryBlock** block) {
    if (!block) return -1;
    // Blocks of one cache all point at the same stack, so this suits a block loaded on its own.
    if (*block) std::free((*block)->source);
    return DestroyBlock(block);
}

int CImageSetPatchCacheManager1::LoadBlock(ImageSetPatchMemoryBlock* block, double* source, int width, int height,
                                           int planeCount, int x, int y, int pixels) {
    if (!block || !source) return -1;
    if (width < 1 || height < 1 || planeCount < 1 || x < 0 || y < 0 || x >= width || y >= height || pixels < 1)
        return -2;
    // The run stops at the last pixel of the image: width 10, height 4, start (3, 2) and pixels 50
    // give 10 * 2 - 3 = 17.
    const int pixelCount =
        static_cast<int>(std::min<long long>(pixels, static_cast<long long>(width) * (height - y) - x));
    MallocArray<double> data = AllocateMallocArray<double>(static_cast<size_t>(planeCount) * pixelCount);
    if (!data) return -2;
    const size_t plane = static_cast<size_t>(width) * height, first = static_cast<size_t>(y) * width + x;
    for (int p = 0; p < planeCount; ++p)
        std::memcpy(data.get() + static_cast<size_t>(p) * pixelCount, source + p * plane + first,
                    sizeof(double) * pixelCount);
    patch_cache::HoldRun(block, data.release(), width, height, x, y, pixelCount);
    block->source = source;
    return 0;
}

int CImageSetPatchCacheManager1::FetchPatch(ImageSetPatchMemoryCache* cache, int, int x, int y, int w, int h,
                                            double* out) {
    if (!cache || !out) return -1;
    const int W = cache->width, H = cache->height;
    // A run loaded at the window's corner must reach the end of its last row: an 8 x 8 window at
    // width 100 needs 7 * 100 + 8 = 708 pixels.
    if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > W || y + h > H ||
        static_cast<long long>(h - 1) * W + w > cache->blockPixels) {
        std::printf("Cannot serve a %d x %d window at (%d, %d) from this image cache.\n", w, h, x, y);
        return -2;
    }
    int slot = patch_cache::CoveringSlot(*cache, x, y, x + w - 1, y + h - 1);
    if (slot < 0) {
        slot = patch_cache::SlotToReload(*cache);
        DestroyBlock(&cache->blocks[slot]);
        // If the load then fails, the slot keeps an invalid block, which SlotToReload picks up
        // again.
        cache->blocks[slot] = CreateBlock();
        if (!cache->blocks[slot]) return -2;
        if (int failed =
                LoadBlock(cache->blocks[slot], cache->source, W, H, cache->planeCount, x, y, cache->blockPixels))
            return failed;
    }
    const ImageSetPatchMemoryBlock& b = *cache->blocks[slot];
    for (int p = 0; p < cache->planeCount; ++p)
        for (int j = 0; j < h; ++j)
            std::memcpy(out + (static_cast<size_t>(p) * h + j) * w,
                        b.data + static_cast<size_t>(p) * b.pixelCount + static_cast<size_t>(y + j - b.startY) * W + x -
                            b.startX,
                        sizeof(double) * w);
    patch_cache::Age(cache, slot);
    return 0;
}

int CImageSetPatchCacheManager1::FreeCache(ImageSetPatchMemoryCache** cache) {
    if (!cache || !*cache) return -1;
    patch_cache::FreeCacheRecord(cache);
    return 0;
}

int CImageSetPatchCacheManager1::FreeCacheWithSource(ImageSetPatchMemoryCache** cache) {
    if (cache && *cache) std::free((*cache)->source);
    return FreeCache(cache);
}
