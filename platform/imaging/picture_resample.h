// The imaging layer's own resampling of a whole picture to a new size, in place.
//
// Contract: ResamplePicture replaces the picture by its resampling to width x height with the
// mode's filter (each colour component separately, the picture's grey/colour kind kept):
// kResampleBilinear (triangle filter), kResampleNearest (nearest pixel) and kResampleBicubic
// (Catmull-Rom cubic). Shrinking averages over the filter's support widened by the ratio. Returns
// false, leaving the picture as it was, for an empty picture, a size below 1 or above kMaxPixels,
// an unknown mode, or a failure of the resampler. Nothing is printed.
#pragma once

#include "platform/imaging/picture.h"

namespace imaging {

enum ResampleMode : int { kResampleBilinear = 0, kResampleNearest = 1, kResampleBicubic = 2 };

bool ResamplePicture(Picture* picture, int width, int height, int mode);

}  // namespace imaging
