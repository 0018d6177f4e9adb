/*
 * Converts one colour at a time in double precision, leaving rounding and clamping to a shared
 * helper as the last step.
 */
#include "platform/imaging/yuv_conversion.h"

#include <cmath>

namespace imaging {

namespace {

uint8_t RoundToByte(double v) {
    // The negated test also sends NaN to 0.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(std::lround(v));
}

}  // namespace

Colour RgbToYuv(Colour rgb) {
    const double y = 0.299 * rgb.red + 0.587 * rgb.green + 0.114 * rgb.blue;
    // Pure red has y = 76.245, giving u = 84.92, stored as 85, and v = 255.45, clamped to 255.
    const double u = 0.565 * (rgb.blue - y) + 128.0;
    const double v = 0.713 * (rgb.red - y) + 128.0;
    return Colour{RoundToByte(y), RoundToByte(u), RoundToByte(v)};
}

Colour YuvToRgb(Colour yuv) {
    const double y = yuv.red;
    const double u = yuv.green - 128.0;
    const double v = yuv.blue - 128.0;
    return Colour{RoundToByte(y + 1.403 * v), RoundToByte(y - 0.344 * u - 0.714 * v), RoundToByte(y + 1.770 * u)};
}

}  // namespace imaging
