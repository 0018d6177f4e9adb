// The two image-set patch caches: windows with repeated edges, which block serves a window,
// which slot a miss reloads, ageing, runs that stop at the image's end, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "spatially_varying/image_set_patch_cache_manager1.h"
#include "spatially_varying/image_set_patch_cache_manager2.h"
#include "tests/support/grey_picture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

constexpr int kW = 10, kH = 10;

// A numbered set of `images` pictures of 10 x 10 with `channels` channels, written as PNG, and
// the planes the picture reader gives back for them (the reference of every fetch).
class ImageSet {
public:
    ImageSet(int images, int channels) : images_(images), channels_(channels) {
        files_.first = 1;
        files_.last = images;
        files_.channels = channels;
        const std::string pattern = dir_.file("set_%02d.png");
        std::copy(pattern.c_str(), pattern.c_str() + pattern.size() + 1, files_.pattern);
        for (int i = 1; i <= images; ++i) {
            std::vector<double> planes = AsymmetricPlanes(kW, kH, channels);
            for (double& v : planes) v = std::min(1.0, v + 0.1 * i);
            const std::string name = Name(i);
            if (channels == 1) EXPECT_TRUE(WriteGreyPng(name, planes.data(), kW, kH));
            else EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), kW, kH, 3, name.c_str()), 0);
            int w = 0, h = 0, c = 0;
            MallocArray<double> back(CMySimpleImageIO::LoadImagePlanes(name.c_str(), &w, &h, &c));
            EXPECT_TRUE(back && c == channels) << "channels " << c;
            reference_.insert(reference_.end(), back.get(), back.get() + kW * kH * channels);
        }
    }
    std::string Name(int i) const {
        char name[32];
        std::snprintf(name, sizeof name, "set_%02d.png", i);
        return dir_.file(name);
    }
    ImageSetFiles* files() { return &files_; }
    int planes() const { return images_ * channels_; }
    // Plane p at (x, y) with coordinates clamped to the picture.
    double At(int p, int x, int y) const {
        return reference_[(static_cast<size_t>(p) * kH + std::clamp(y, 0, kH - 1)) * kW + std::clamp(x, 0, kW - 1)];
    }
    const std::vector<double>& stack() const { return reference_; }

private:
    int images_, channels_;
    TempDir dir_;
    ImageSetFiles files_{};
    std::vector<double> reference_;
};

struct CacheDeleter {
    void operator()(ImageSetPatchCache* c) const { CImageSetPatchCacheManager2::FreeCache(&c); }
};
using CachePtr = std::unique_ptr<ImageSetPatchCache, CacheDeleter>;

CachePtr MakeCache(ImageSet* set, int blockPixels, int blockCount) {
    return CachePtr(
        CImageSetPatchCacheManager2::CreateCache(set->files(), kW, kH, set->planes(), blockPixels, blockCount));
}

std::vector<double> Fetch(ImageSetPatchCache* cache, int plane, int x, int y, int w, int h, int* rc = nullptr) {
    std::vector<double> out(static_cast<size_t>(cache->planeCount) * w * h, -7.0);
    const int result = CImageSetPatchCacheManager2::FetchPatch(cache, plane, x, y, w, h, out.data());
    if (rc) *rc = result;
    else EXPECT_EQ(result, 0);
    return out;
}

}  // namespace

TEST(ImageSetPatchCache, WindowsRepeatTheEdgesOfEveryPlaneOfEveryImage) {
    ImageSet set(2, 3);
    CachePtr cache = MakeCache(&set, kW * kH, 1);
    ASSERT_TRUE(cache);
    // A 7 x 7 window at (-3, -3) reads rows and columns 0 0 0 0 1 2 3; one at the far corner
    // repeats the last row and column.
    for (auto [x0, y0] : {std::pair{-3, -3}, std::pair{6, 7}}) {
        const std::vector<double> out = Fetch(cache.get(), -1, x0, y0, 7, 7);
        for (int p = 0; p < set.planes(); ++p)
            for (int j = 0; j < 7; ++j)
                for (int i = 0; i < 7; ++i)
                    ASSERT_EQ(out[(static_cast<size_t>(p) * 7 + j) * 7 + i], set.At(p, x0 + i, y0 + j))
                        << "plane " << p << " at " << i << ", " << j;
    }
    // One plane only: the others are left as they were, except that the first window is cleared.
    const std::vector<double> one = Fetch(cache.get(), 4, 2, 3, 2, 2);
    EXPECT_EQ(one[4 * 4], set.At(4, 2, 3));
    EXPECT_EQ(one[0], 0.0);
    EXPECT_EQ(one[4], -7.0);
}

TEST(ImageSetPatchCache, CoverReuseReplacementAndAgeing) {
    ImageSet set(1, 1);
    CachePtr cache = MakeCache(&set, 3 * kW, 2);  // blocks of three rows
    ImageSetPatchCacheBlock** slots = cache->blocks;

    Fetch(cache.get(), -1, 0, 0, 3, 2);  // loads rows 0..2 into slot 0
    ImageSetPatchCacheBlock* first = slots[0];
    ASSERT_TRUE(first && !slots[1]);
    EXPECT_EQ(first->age, 1);
    Fetch(cache.get(), -1, 4, 1, 3, 2);  // covered: no load
    EXPECT_EQ(slots[0], first);
    EXPECT_FALSE(slots[1]);
    EXPECT_EQ(first->age, 1);

    Fetch(cache.get(), -1, 0, 5, 1, 1);  // a miss fills the empty slot
    ASSERT_TRUE(slots[1]);
    EXPECT_EQ(slots[1]->startY, 5);
    EXPECT_EQ(slots[1]->age, 1);
    EXPECT_EQ(slots[0]->age, 2);  // the unused block grows older

    Fetch(cache.get(), -1, 0, 9, 1, 1);  // all slots valid: the oldest (slot 0) is replaced
    EXPECT_EQ(slots[0]->startY, 9);
    EXPECT_EQ(slots[1]->startY, 5);

    slots[0]->age = slots[1]->age = 4;  // ties go to the lowest slot
    Fetch(cache.get(), -1, 0, 2, 1, 1);
    EXPECT_EQ(slots[0]->startY, 2);
    EXPECT_EQ(slots[1]->startY, 5);

    slots[1]->valid = 0;  // an invalid block's slot is reused before any older valid block
    slots[0]->age = 9;
    Fetch(cache.get(), -1, 0, 6, 1, 1);
    EXPECT_EQ(slots[1]->startY, 6);
    EXPECT_EQ(slots[0]->startY, 2);
}

TEST(ImageSetPatchCache, TheHighestCoveringSlotServesAndRunsStopAtTheImageEnd) {
    ImageSet set(1, 1);
    CachePtr cache = MakeCache(&set, 3 * kW, 2);
    Fetch(cache.get(), -1, 0, 0, 1, 1);  // slot 0: rows 0..2
    cache->blocks[1] = CImageSetPatchCacheManager2::CreateBlock();
    ASSERT_EQ(CImageSetPatchCacheManager2::LoadBlock(cache->blocks[1], set.files(), kW, kH, 0, 1, 3 * kW), 0);
    cache->blocks[1]->age = 0;
    Fetch(cache.get(), -1, 0, 1, 1, 2);  // both cover rows 1..2
    EXPECT_EQ(cache->blocks[1]->age, 1);
    EXPECT_EQ(cache->blocks[0]->age, 2);

    // A run started near the end holds only the pixels left.
    ImageSetPatchCacheBlock* block = CImageSetPatchCacheManager2::CreateBlock();
    ASSERT_EQ(CImageSetPatchCacheManager2::LoadBlock(block, set.files(), kW, kH, 5, 9, 30), 0);
    EXPECT_EQ(block->pixelCount, 5);
    EXPECT_EQ(block->endX, 9);
    EXPECT_EQ(block->endY, 9);
    EXPECT_EQ(block->data[4], set.At(0, 9, 9));
    EXPECT_EQ(CImageSetPatchCacheManager2::DestroyBlock(&block), 0);
    EXPECT_EQ(CImageSetPatchCacheManager2::DestroyBlock(&block), 1);
}

TEST(ImageSetPatchCache, RefusalsAndIncompleteSets) {
    ImageSet set(3, 1);
    {
        // A 3 x 3 window on a 10-pixel-wide image needs 23 pixels per block.
        CachePtr cache = MakeCache(&set, 22, 1);
        int rc = 0;
        Fetch(cache.get(), -1, 4, 4, 3, 3, &rc);
        EXPECT_EQ(rc, -2);
        EXPECT_EQ(CImageSetPatchCacheManager2::FetchPatch(cache.get(), -1, 0, 0, 1, 1, nullptr), -1);
    }
    {
        // A cache that claims more planes than its set holds never reads past its blocks.
        CachePtr cache(CImageSetPatchCacheManager2::CreateCache(set.files(), kW, kH, 4, 100, 1));
        int rc = 0;
        Fetch(cache.get(), -1, 0, 0, 1, 1, &rc);
        EXPECT_EQ(rc, -2);
    }
    {
        // A missing picture and one of another size count as zero planes; the rest are served.
        std::remove(set.Name(2).c_str());
        CachePtr cache = MakeCache(&set, 100, 1);
        const std::vector<double> out = Fetch(cache.get(), -1, 3, 3, 1, 1);
        EXPECT_EQ(out[0], set.At(0, 3, 3));
        EXPECT_EQ(out[1], 0.0);
        EXPECT_EQ(out[2], set.At(2, 3, 3));
        const std::vector<double> small(4 * 4, 0.5);
        ASSERT_TRUE(WriteGreyPng(set.Name(3), small.data(), 4, 4));
        CachePtr fresh = MakeCache(&set, 100, 1);
        EXPECT_EQ(Fetch(fresh.get(), -1, 3, 3, 1, 1)[2], 0.0);
    }
    ImageSetPatchCache* null = nullptr;
    EXPECT_EQ(CImageSetPatchCacheManager2::FreeCache(&null), -2);
    EXPECT_EQ(CImageSetPatchCacheManager2::FreeCache(nullptr), -1);
}

TEST(ImageSetPatchCache, InMemoryCacheServesWindowsInsideTheImage) {
    ImageSet set(2, 1);
    std::vector<double> stack = set.stack();
    ImageSetPatchMemoryCache* cache =
        CImageSetPatchCacheManager1::CreateCache(stack.data(), kW, kH, set.planes(), 3 * kW, 2);
    ASSERT_TRUE(cache);
    std::vector<double> out(2 * 3 * 3);
    ASSERT_EQ(CImageSetPatchCacheManager1::FetchPatch(cache, 0, 6, 5, 3, 3, out.data()), 0);
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(out[(p * 3 + j) * 3 + i], set.At(p, 6 + i, 5 + j));
    ImageSetPatchMemoryBlock* used = cache->blocks[0];
    ASSERT_EQ(CImageSetPatchCacheManager1::FetchPatch(cache, 0, 0, 6, 2, 2, out.data()), 0);
    EXPECT_EQ(cache->blocks[0], used);  // rows 5..7 cover it
    EXPECT_EQ(CImageSetPatchCacheManager1::FetchPatch(cache, 0, -1, 0, 3, 3, out.data()), -2);
    EXPECT_EQ(CImageSetPatchCacheManager1::FetchPatch(cache, 0, 8, 0, 3, 3, out.data()), -2);
    EXPECT_EQ(CImageSetPatchCacheManager1::FreeCache(&cache), 0);
    EXPECT_FALSE(cache);
}
