// The in-memory patch cache over an image stack (planeCount planes of width x height, one after
// another). As the file-backed cache, except: windows must lie inside the image (no clamping),
// every plane is copied (FetchPatch's plane argument is not read), and blocks are cut out of the
// stack. Results as the file-backed cache's; a window outside the image is refused (-2).
#pragma once

#include "spatially_varying/image_set_patch_cache.h"

class CImageSetPatchCacheManager1 {
public:
    virtual ~CImageSetPatchCacheManager1() = default;

    static ImageSetPatchMemoryCache* CreateCache(double* source, int width, int height, int planeCount, int blockPixels,
                                                 int blockCount);
    static int FetchPatch(ImageSetPatchMemoryCache* cache, int plane, int x, int y, int w, int h, double* out);
    static int LoadBlock(ImageSetPatchMemoryBlock* block, double* source, int width, int height, int planeCount, int x,
                         int y, int pixels);
    static int FreeCache(ImageSetPatchMemoryCache** cache);
    static int FreeCacheWithSource(ImageSetPatchMemoryCache** cache);
    static ImageSetPatchMemoryBlock* CreateBlock();
    static int DestroyBlock(ImageSetPatchMemoryBlock** block);
    static int DestroyBlockWithSource(ImageSetPatchMemoryBlock** block);
};
