#include "platform/imaging/picture_resample.h"

#include <Magick++.h>

#include <cstdint>
#include <exception>
#include <vector>

#include "platform/imaging/magick_codec.h"

namespace imaging {

bool ResamplePicture(Picture* picture, int width, int height, int mode) {
    if (!picture || !picture->IsValid() || width < 1 || height < 1 || int64_t(width) * height > kMaxPixels)
        return false;
    Magick::FilterTypes filter;
    switch (mode) {
        case kResampleBilinear:
            filter = Magick::TriangleFilter;
            break;
        case kResampleNearest:
            filter = Magick::PointFilter;
            break;
        case kResampleBicubic:
            filter = Magick::CatromFilter;
            break;
        default:
            return false;
    }
    magick::EnsureInitialised();
    try {
        // The filters are symmetric, so resampling the rows in their bottom-up order gives the
        // same picture as resampling the top-down one.
        Magick::Image image(static_cast<unsigned>(picture->Width()), static_cast<unsigned>(picture->Height()), "RGB",
                            Magick::CharPixel, picture->Data());
        image.quiet(true);
        image.filterType(filter);
        Magick::Geometry size(static_cast<unsigned>(width), static_cast<unsigned>(height));
        size.aspect(true);  // exactly width x height, whatever the aspect ratio
        if (mode == kResampleNearest) image.sample(size);
        else image.zoom(size);
        if (image.columns() != static_cast<unsigned>(width) || image.rows() != static_cast<unsigned>(height))
            return false;
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        image.write(0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), "RGB", Magick::CharPixel,
                    rgb.data());
        picture->Adopt(width, height, std::move(rgb), picture->Kind(), picture->HadAlpha(), picture->HadPalette());
        return true;
    } catch (const Magick::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace imaging
