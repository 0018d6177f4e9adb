// The slot rules both patch caches share: which block covers a window, which slot a miss
// reloads, and how blocks age.
#pragma once

#include <algorithm>

namespace patch_cache {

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

// The run's last pixel from its start and length.
template <class Block>
void SetRunEnd(Block* b) {
    const long long last = static_cast<long long>(b->startY) * b->width + b->startX + b->pixelCount - 1;
    b->endY = static_cast<int>(last / b->width);
    b->endX = static_cast<int>(last % b->width);
}

}  // namespace patch_cache
