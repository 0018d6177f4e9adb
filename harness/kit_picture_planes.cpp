/*
 * Loads PNG pictures and turns their pixels into planes of doubles from 0 to 1 for the
 * experiments. The planes come in the order red, green, blue, one whole plane after another.
 */
#include "harness/kit_picture_planes.h"

#include <cstdio>

bool LoadKitPicture(const char* path, imaging::Picture* picture) {
    if (picture->Load(path, imaging::kFormatPng)) return true;
    std::printf("Cannot open file %s\n", path);
    return false;
}

int KitChannelCount(const imaging::Picture& picture) { return picture.IsGrey() ? 1 : 3; }

MallocArray<double> KitPicturePlanes(const imaging::Picture& picture, int planeCount) {
    // A null result means either a refused argument or a lack of memory, so callers must test it
    // before use.
    if (planeCount < 1 || planeCount > 3 || !picture.IsValid()) return nullptr;
    const int width = picture.Width(), height = picture.Height();
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    MallocArray<double> planes = AllocateMallocArray<double>(plane * static_cast<size_t>(planeCount));
    if (!planes) return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const imaging::Colour colour = picture.GetPixel(x, y);
            const unsigned char components[3] = {colour.red, colour.green, colour.blue};
            const size_t at = static_cast<size_t>(y) * width + x;
            // In a 4 x 3 picture, pixel (1, 2) has at = 9, so its green value goes to index 12 + 9
            // = 21, and a component of 51 becomes 0.2.
            for (int c = 0; c < planeCount; ++c) planes[c * plane + at] = components[c] / 255.0;
        }
    return planes;
}
