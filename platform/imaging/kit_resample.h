// Resampling of a whole picture in place by the kit's mode codes, on the layer's own resampler:
// kResampleBilinear (the triangle filter), kResampleNearest (nearest pixel) and kResampleBicubic
// (Keys cubic, a = -0.5). Shrinking averages over the filter's widened support (nearest takes the
// pixel under each output centre). The picture's grey/colour kind is kept. False, picture left
// as it was, for an empty picture, a size below 1 or above kMaxPixels, or an unknown mode.
// Nothing is printed.
#pragma once

#include "platform/imaging/picture.h"

namespace imaging {

enum ResampleMode : int { kResampleBilinear = 0, kResampleNearest = 1, kResampleBicubic = 2 };

bool ResamplePicture(Picture* picture, int width, int height, int mode);

}  // namespace imaging
