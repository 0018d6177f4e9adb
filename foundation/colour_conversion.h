// Colour conversions between RGB and a YUV with offsets, on doubles in [0, 1].
#pragma once

// y = 0.299 r + 0.587 g + 0.114 b; u = (b - y) 0.565 + 0.5; v = (r - y) 0.713 + 0.5 (both from the
// unclamped y); then y, u and v each clamped to [0, 1].
void RgbToYuv(double r, double g, double b, double* y, double* u, double* v);
// r = y + 1.403 (v - 0.5); g = y - 0.344 (u - 0.5) - 0.714 (v - 0.5); b = y + 1.77 (u - 0.5);
// each clamped to [0, 1].
void YuvToRgb(double y, double u, double v, double* r, double* g, double* b);
// 0.299 r + 0.587 g + 0.114 b clamped to [0, 1].
void ComputeLuma(double r, double g, double b, double* out);
