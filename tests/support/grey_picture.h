// Writes a one-channel plane (rows from the bottom up, values in [0, 1]) as an 8-bit grey PNG,
// which the picture reader gives back as one channel (the library's own saves are 24-bit).
// Values are rounded to the nearest level; false when the file cannot be written.
#pragma once

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/picture.h"

inline bool WriteGreyPng(const std::string& path, const double* plane, int width, int height) {
    imaging::EnsureKitInitialised();
    std::vector<uint8_t> topDown(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            topDown[static_cast<size_t>(height - 1 - y) * width + x] = static_cast<uint8_t>(
                std::lround(255.0 * std::clamp(plane[static_cast<size_t>(y) * width + x], 0.0, 1.0)));
    try {
        Magick::Image image(width, height, "I", Magick::CharPixel, topDown.data());
        image.type(Magick::GrayscaleType);
        image.depth(8);
        image.write("PNG:" + path);
    } catch (const Magick::Exception&) {
        return false;
    }
    return true;
}
