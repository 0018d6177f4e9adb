// Records of the image-set patch caches: a calibration visits every location of an image in
// raster order and needs, at each, the same small window of every image of a set of many images
// of one size. A cache keeps a few blocks, each a run of consecutive pixels in raster order (a
// band of rows) of every plane of the set, and serves windows from them (the managers say how).
//
// A block's run: pixel (x, y) of plane p lies at data[p * pixelCount + (y - startY) * W + x -
// startX] for (startY, startX) <= (y, x) <= (endY, endX) in raster order, endY = (startY * W +
// startX + pixelCount - 1) / W and endX its remainder. File-backed planes are image after image,
// within an image channel after channel.
#pragma once

constexpr int kImageSetPatternSize = 1024;

// A numbered image set: pattern with one integer conversion (the index), first .. last inclusive,
// channels per image (1 or 3).
struct ImageSetFiles {
    char pattern[kImageSetPatternSize];
    int first;
    int last;
    int channels;
};

// A block of the file-backed cache.
struct ImageSetPatchCacheBlock {
    int width;
    int height;
    int startX;
    int startY;
    int endX;
    int endY;
    int pixelCount;
    double* data;
    int valid;
    int age;
    ImageSetFiles* files;  // not owned
};

// A block of the in-memory cache.
struct ImageSetPatchMemoryBlock {
    int width;
    int height;
    int startX;
    int startY;
    int endX;
    int endY;
    int pixelCount;
    double* data;
    double* source;  // the image stack, not owned
    int valid;
    int age;
};

// A cache: blockCount slots (null when empty) over a source; planeCount planes per location;
// a block holds at most blockPixels pixels per plane.
template <class Block, class Source>
struct ImageSetPatchCacheOf {
    Block** blocks;
    int blockCount;
    int width;
    int height;
    int planeCount;
    int blockPixels;
    Source* source;
};

using ImageSetPatchCache = ImageSetPatchCacheOf<ImageSetPatchCacheBlock, ImageSetFiles>;
using ImageSetPatchMemoryCache = ImageSetPatchCacheOf<ImageSetPatchMemoryBlock, double>;
