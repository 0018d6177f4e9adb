// What both patch caches share: their records' making and freeing, which block covers a window,
// which slot a miss reloads, and how blocks age.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace patch_cache {

// A cache of blockCount empty slots over a width x height source; null when a size is not
// positive or memory is short.
template <class Cache, class Source>
Cache* NewCache(Source* source, int width, int height, int planeCount, int blockPixels, int blockCount) {
    using Block = std::remove_pointer_t<std::remove_pointer_t<decltype(Cache::blocks)>>;
    if (width < 1 || height < 1 || planeCount < 1 || blockPixels < 1 || blockCount < 1) return nullptr;
    auto* cache = static_cast<Cache*>(std::calloc(1, sizeof(Cache)));
    if (!cache) return nullptr;
    cache->blocks = static_cast<Block**>(std::calloc(blockCount, sizeof(Block*)));
    if (!cache->blocks) {
        std::free(cache);
        return nullptr;
    }
    cache->blockCount = blockCount;
    cache->width = width;
    cache->height = height;
    cache->planeCount = planeCount;
    cache->blockPixels = blockPixels;
    cache->source = source;
    return cache;
}

// Frees a block and its data and clears the pointer: -1 without a pointer, 1 when it held no
// block, 0 otherwise.
template <class Block>
int FreeBlock(Block** block) {
    if (!block) return -1;
    if (!*block) return 1;
    std::free((*block)->data);
    std::free(*block);
    *block = nullptr;
    return 0;
}

// Frees every block, the slots and the cache record itself, and clears the pointer.
template <class Cache>
void FreeCacheRecord(Cache** cache) {
    for (int s = 0; s < (*cache)->blockCount; ++s) FreeBlock(&(*cache)->blocks[s]);
    std::free((*cache)->blocks);
    std::free(*cache);
    *cache = nullptr;
}

// The block takes over data (its former data freed) as the run of pixelCount pixels from (x, y)
// of a width x height source, and becomes valid.
template <class Block>
void HoldRun(Block* b, double* data, int width, int height, int x, int y, int pixelCount) {
    std::free(b->data);
    b->data = data;
    b->width = width;
    b->height = height;
    b->startX = x;
    b->startY = y;
    b->pixelCount = pixelCount;
    const long long last = static_cast<long long>(y) * width + x + pixelCount - 1;
    b->endY = static_cast<int>(last / width);
    b->endX = static_cast<int>(last % width);
    b->valid = 1;
}

// The highest valid slot whose run holds rows cy .. cye, with the first row starting no later
// than cx and the last row reaching cxe; -1 when none does.
template <class Cache>
int CoveringSlot(const Cache& cache, int cx, int cy, int cxe, int cye) {
    int found = -1;
    for (int s = 0; s < cache.blockCount; ++s) {
        const auto* b = cache.blocks[s];
        if (!b || !b->valid) continue;
        if (cy < b->startY || cye > b->endY) continue;
        if (cy == b->startY && cx < b->startX) continue;
        if (cye == b->endY && cxe > b->endX) continue;
        found = s;
    }
    return found;
}

// The first empty or invalid slot, else the oldest valid block (the lowest slot among equals).
template <class Cache>
int SlotToReload(const Cache& cache) {
    int oldest = 0;
    for (int s = 0; s < cache.blockCount; ++s) {
        const auto* b = cache.blocks[s];
        if (!b || !b->valid) return s;
        if (b->age > cache.blocks[oldest]->age) oldest = s;
    }
    return oldest;
}

// The used block's age becomes 0, then every valid block grows one older.
template <class Cache>
void Age(Cache* cache, int used) {
    cache->blocks[used]->age = 0;
    for (int s = 0; s < cache->blockCount; ++s)
        if (cache->blocks[s] && cache->blocks[s]->valid) ++cache->blocks[s]->age;
}

}  // namespace patch_cache
