/*
 * Resizes a picture in place with the filter its mode code selects. ResamplePicture checks the
 * picture and size once for all modes, then uses the picture's own Resample for the two smooth
 * filters and a pixel loop here for nearest.
 */
#include "platform/imaging/kit_resample.h"

#include <cstdint>

namespace imaging {

namespace {

// Output pixel i takes the source pixel under its centre, (i + 0.5) * from / to.
bool ResampleNearest(Picture* picture, int width, int height) {
    // The copy is both the source of the pixels, since Create24 replaces those of picture, and the
    // way back if Create24 fails.
    const Picture source = *picture;
    const ColourKind kind = source.Kind();
    if (!picture->Create24(width, height)) {
        *picture = source;
        return false;
    }
    for (int y = 0; y < height; ++y) {
        // Shrinking 10 rows to 4 reads rows 1, 3, 6 and 8, from 1.25, 3.75, 6.25 and 8.75 cut
        // down.
        const int sy = static_cast<int>((y + 0.5) * source.Height() / height);
        for (int x = 0; x < width; ++x)
            picture->SetPixel(x, y, source.GetPixel(static_cast<int>((x + 0.5) * source.Width() / width), sy));
    }
    // Create24 makes a colour picture; a grey one stays grey.
    if (kind == ColourKind::kGrey) {
        std::vector<uint8_t> pixels(picture->Data(), picture->Data() + 3 * static_cast<size_t>(width) * height);
        picture->Adopt(width, height, std::move(pixels), kind, source.HadAlpha(), source.HadPalette());
    }
    return true;
}

}  // namespace

bool ResamplePicture(Picture* picture, int width, int height, int mode) {
    if (!picture || !picture->IsValid() || width < 1 || height < 1 || int64_t(width) * height > kMaxPixels)
        return false;
    switch (mode) {
        case kResampleBilinear:
            return picture->Resample(width, height, ResampleFilter::kBilinear);
        case kResampleBicubic:
            return picture->Resample(width, height, ResampleFilter::kBicubic);
        case kResampleNearest:
            return ResampleNearest(picture, width, height);
        default:
            return false;
    }
}

}  // namespace imaging
