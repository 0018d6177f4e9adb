/*
 * Unpacks a picture pixel by pixel into consecutive planes of doubles from 0 to 1, dropping the
 * old planes first so that a failed load leaves none behind.
 */
#include "foundation/image_plane_buffer.h"

#include <cstddef>
#include <cstdlib>

#include "platform/imaging/picture.h"

CImagePlaneBuffer::~CImagePlaneBuffer() { std::free(data); }

bool CImagePlaneBuffer::LoadFromImage(const imaging::Picture* picture) {
    std::free(data);
    data = nullptr;
    // Cleared together with data before the checks, so the early returns below leave the two in
    // agreement.
    channelCount = 0;
    if (!picture || !picture->IsValid()) return false;
    width = picture->Width();
    height = picture->Height();
    const uint8_t channels = picture->IsGrey() ? 1 : 3;
    const std::size_t planeSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    data = static_cast<double*>(std::calloc(channels * planeSize, sizeof(double)));
    if (!data) return false;
    channelCount = channels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const imaging::Colour colour = picture->GetPixel(x, y);
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            data[at] = colour.red / 255.0;
            if (channels == 3) {
                // Whole planes follow one another: in a 4 x 2 picture planeSize is 8, so pixel (1,
                // 1) has red at 5, green at 13 and blue at 21.
                data[planeSize + at] = colour.green / 255.0;
                data[2 * planeSize + at] = colour.blue / 255.0;
            }
        }
    image = picture;
    return true;
}
