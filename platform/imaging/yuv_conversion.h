// Conversion of byte colours between RGB and the YUV of the super-resolution engines:
//   Y = 0.299 R + 0.587 G + 0.114 B, U = 0.565 (B - Y) + 128, V = 0.713 (R - Y) + 128
// (U and V from the unrounded Y) and its inverse
//   R = Y + 1.403 (V - 128), G = Y - 0.344 (U - 128) - 0.714 (V - 128), B = Y + 1.770 (U - 128).
// Every result component is rounded to the nearest integer and clamped to 0 ... 255. A YUV
// colour travels in a Colour as red = Y, green = U, blue = V. A round trip changes no component
// by more than one level.
#pragma once

#include "platform/imaging/picture.h"

namespace imaging {

Colour RgbToYuv(Colour rgb);
Colour YuvToRgb(Colour yuv);

}  // namespace imaging
