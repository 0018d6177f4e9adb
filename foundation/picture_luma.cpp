/*
 * Both functions fill the caller's array at y * w + x from one shared per-pixel helper, so the two
 * planes cannot disagree about a pixel.
 */
#include "foundation/picture_luma.h"

#include <cmath>

namespace {

double LumaOf(const imaging::Picture& picture, int x, int y) {
    const imaging::Colour c = picture.GetPixel(x, y);
    if (picture.IsGrey()) return c.red / 255.0;
    double luma = std::trunc(0.299 * c.red + 0.587 * c.green + 0.114 * c.blue);
    luma = luma < 0 ? 0 : (luma > 255 ? 255 : luma);
    return luma / 255.0;
}

}  // namespace

int ExtractImageLuma(const imaging::Picture& picture, double* out) {
    if (!out || !picture.IsValid()) return -1;
    const int w = picture.Width(), h = picture.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[y * w + x] = LumaOf(picture, x, y);
    return 0;
}

int BinarizeImageLuma(const imaging::Picture& picture, int* out) {
    if (!out || !picture.IsValid()) return -1;
    const int w = picture.Width(), h = picture.Height();
    // Colour luma is truncated to a whole level first, so the cut falls between 127 (0.498, gives
    // 0) and 128 (0.502, gives 1).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[y * w + x] = LumaOf(picture, x, y) > 0.5 ? 1 : 0;
    return 0;
}
