// The file-backed patch cache over a numbered image set.
//
// FetchPatch copies the w x h window with lower-left corner (x, y) of every plane (plane -1) or
// of one plane into out (always addressed as planeCount windows, raster order, x fastest);
// coordinates outside the image repeat the nearest edge pixel. The highest valid block covering
// the clamped window serves it; otherwise the first empty or invalid slot, else the oldest block,
// is reloaded with the run of blockPixels pixels from the clamped corner. The used block's age
// becomes 0 and every valid block then ages by one.
//
// LoadBlock reads the run of every image of the set (all channels): each image is checked to exist
// and to have the cache's size and the set's channel count before its values are copied; one that
// does not leaves its planes zero, with a message naming it.
//
// Results: 0; -1 a null cache, block, output or source; -2 (with a message) a window that no
// block of blockPixels pixels can hold, or a cache that cannot be allocated. FreeCache frees the
// blocks, slots and cache, not the source (-1 for a null address, -2 for a null cache);
// FreeCacheWithSource frees the source too. DestroyBlock returns 1 for a null block.
#pragma once

#include "spatially_varying/image_set_patch_cache.h"

class CImageSetPatchCacheManager2 {
public:
    virtual ~CImageSetPatchCacheManager2() = default;

    static ImageSetPatchCache* CreateCache(ImageSetFiles* source, int width, int height, int planeCount,
                                           int blockPixels, int blockCount);
    static int FetchPatch(ImageSetPatchCache* cache, int plane, int x, int y, int w, int h, double* out);
    static int LoadBlock(ImageSetPatchCacheBlock* block, ImageSetFiles* source, int width, int height, int x, int y,
                         int pixels);
    static int FreeCache(ImageSetPatchCache** cache);
    static int FreeCacheWithSource(ImageSetPatchCache** cache);
    static ImageSetPatchCacheBlock* CreateBlock();
    static int DestroyBlock(ImageSetPatchCacheBlock** block);
    static int DestroyBlockWithSource(ImageSetPatchCacheBlock** block);
};
