// Pictures the experiments decode with the imaging layer themselves and copy into planes of
// doubles: the red, green and blue components of pixel (x, y) divided by 255.0 at y * width + x
// of planes 0, 1 and 2 (row 0 the bottom row of the picture).
//
// LoadKitPicture decodes path with the PNG decoder tried first (the content decides otherwise);
// when the file cannot be read or decoded it prints "Cannot open file %s\n" and returns false.
// KitChannelCount is the picture's channel count as the planar loaders count it: 1 for a grey
// picture, 3 for a colour one. KitPicturePlanes returns planeCount (1 to 3) planes taken from the
// pixel colours whatever the picture's kind, or null when memory is short or planeCount is out of
// range; the caller owns them.
#pragma once

#include "foundation/malloc_array.h"
#include "platform/imaging/picture.h"

bool LoadKitPicture(const char* path, imaging::Picture* picture);

int KitChannelCount(const imaging::Picture& picture);

MallocArray<double> KitPicturePlanes(const imaging::Picture& picture, int planeCount);
