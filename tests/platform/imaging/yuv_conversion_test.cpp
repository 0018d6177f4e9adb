/*
 * Checks the RGB to YUV conversion on known colours, then converts a grid of colours there and
 * back and bounds the largest error in a component.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/imaging/yuv_conversion.h"

namespace {

using imaging::Colour;

TEST(YuvConversion, KnownColoursAndRoundTripWithinOneLevel) {
    EXPECT_EQ(imaging::RgbToYuv(Colour{255, 255, 255}), (Colour{255, 128, 128}));
    EXPECT_EQ(imaging::RgbToYuv(Colour{0, 0, 0}), (Colour{0, 128, 128}));
    // Y is 0.299 * 255, about 76; V comes to about 255.5 before the clamp.
    EXPECT_EQ(imaging::RgbToYuv(Colour{255, 0, 0}), (Colour{76, 85, 255}));  // V clamps at 255
    EXPECT_EQ(imaging::YuvToRgb(Colour{100, 128, 128}), (Colour{100, 100, 100}));

    int worst = 0;  // every third level of each component, 0 and 255 included
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3) {
                const Colour rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
                const Colour back = imaging::YuvToRgb(imaging::RgbToYuv(rgb));
                worst = std::max({worst, std::abs(back.red - r), std::abs(back.green - g), std::abs(back.blue - b)});
            }
    // Rounding to whole levels loses a little each way, so one level of difference is accepted.
    EXPECT_LE(worst, 1);
}

}  // namespace
