/*
 * Resamples a two-coloured picture in place through ResamplePicture, in three modes and at three
 * sizes, checking size, kind, colours and row order. A second test sends requests that must be
 * refused and checks that the picture keeps its size and pixels.
 */
#include <gtest/gtest.h>

#include "platform/imaging/kit_resample.h"

namespace {

using imaging::Colour;
using imaging::Picture;

TEST(PictureResample, EveryModeKeepsFlatAreasAndTheRowOrder) {
    // Bottom half blue, top half yellow, so a flip or a channel mix-up shows.
    Picture source;
    ASSERT_TRUE(source.Create24(12, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) source.SetPixel(x, y, y < 4 ? Colour{0, 0, 255} : Colour{255, 255, 0});
    for (int mode : {imaging::kResampleBilinear, imaging::kResampleNearest, imaging::kResampleBicubic})
        for (const auto& size : {std::make_pair(24, 16), std::make_pair(6, 4), std::make_pair(7, 9)}) {
            SCOPED_TRACE(std::to_string(mode) + ": " + std::to_string(size.first) + " x " +
                         std::to_string(size.second));
            // Resampling replaces the picture it is given, so each case starts from its own copy
            // of the source.
            Picture p = source;
            ASSERT_TRUE(imaging::ResamplePicture(&p, size.first, size.second, mode));
            ASSERT_EQ(p.Width(), size.first);
            ASSERT_EQ(p.Height(), size.second);
            EXPECT_EQ(p.Kind(), source.Kind());
            // Only the outermost rows are compared, because rows near the colour change may blend
            // blue and yellow.
            EXPECT_EQ(p.GetPixel(size.first / 2, 0), (Colour{0, 0, 255}));
            EXPECT_EQ(p.GetPixel(size.first / 2, size.second - 1), (Colour{255, 255, 0}));
        }
}

TEST(PictureResample, RefusesWhatItCannotDoAndKeepsThePicture) {
    Picture p;
    EXPECT_FALSE(imaging::ResamplePicture(&p, 4, 4, imaging::kResampleBilinear));  // empty
    ASSERT_TRUE(p.Create24(3, 2));
    p.SetPixel(1, 1, {9, 8, 7});
    EXPECT_FALSE(imaging::ResamplePicture(&p, 0, 4, imaging::kResampleBilinear));
    // The size is valid here, so the refusal can only come from mode 3.
    EXPECT_FALSE(imaging::ResamplePicture(&p, 4, 4, 3));
    EXPECT_FALSE(imaging::ResamplePicture(nullptr, 4, 4, imaging::kResampleBilinear));
    EXPECT_EQ(p.Width(), 3);
    EXPECT_EQ(p.GetPixel(1, 1), (Colour{9, 8, 7}));
}

}  // namespace
