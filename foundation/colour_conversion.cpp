/*
 * Converts single pixels between RGB and an offset YUV, sending each result through one shared
 * clamp to 0..1.
 */
#include "foundation/colour_conversion.h"

#include <algorithm>

namespace {
// NaN comes out as 0, because std::max keeps its first argument when the comparison is false.
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
}  // namespace

void RgbToYuv(double r, double g, double b, double* y, double* u, double* v) {
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    *u = Clamp01((b - luma) * 0.565 + 0.5);
    *v = Clamp01((r - luma) * 0.713 + 0.5);
    *y = Clamp01(luma);
}

void YuvToRgb(double y, double u, double v, double* r, double* g, double* b) {
    *r = Clamp01(y + 1.403 * (v - 0.5));
    *g = Clamp01(y - 0.344 * (u - 0.5) - 0.714 * (v - 0.5));
    *b = Clamp01(y + 1.77 * (u - 0.5));
}

void ComputeLuma(double r, double g, double b, double* out) { *out = Clamp01(0.299 * r + 0.587 * g + 0.114 * b); }
