/*
 * Runs Picture::Resample with the filters of a shared table against results that can be worked out
 * by hand: a flat colour must stay exactly the same, and a linear ramp must stay the same ramp.
 * The table also holds each filter's radius, which the ramp test uses to leave out pixels whose
 * filter reaches past the border. The last test covers refused requests and the independence of
 * copies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/imaging/picture.h"

namespace {

using imaging::Colour;
using imaging::Picture;
using imaging::ResampleFilter;

struct FilterCase {
    ResampleFilter filter;
    // Reach of the filter to either side of its centre, in source pixels when enlarging; shrinking
    // widens it by the shrink ratio.
    double radius;
};

const FilterCase kFilters[] = {
    {ResampleFilter::kBilinear, 1}, {ResampleFilter::kBSpline, 2}, {ResampleFilter::kBicubic, 2},
    {ResampleFilter::kLanczos, 3},  {ResampleFilter::kHamming, 3}, {ResampleFilter::kSinc, 4},
    {ResampleFilter::kMitchell, 2},
};

TEST(PictureResample, ConstantPicturesStayConstant) {
    const Colour colour{37, 150, 222};
    for (const FilterCase& c : kFilters) {
        // From 7 x 5 these double, shrink, enlarge by uneven factors and reduce to one pixel.
        // Exact equality requires the weights to sum to one even where the filter overlaps a
        // border.
        for (const auto& size : {std::pair<int, int>{14, 10}, {3, 2}, {11, 8}, {1, 1}}) {
            Picture picture;
            ASSERT_TRUE(picture.Create24(7, 5));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) picture.SetPixel(x, y, colour);
            ASSERT_TRUE(picture.Resample(size.first, size.second, c.filter));
            ASSERT_EQ(picture.Width(), size.first);
            ASSERT_EQ(picture.Height(), size.second);
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x)
                    ASSERT_EQ(picture.GetPixel(x, y), colour) << int(c.filter) << " at " << x << "," << y;
        }
    }
}

// Red rises along x, green along y (10 levels a pixel); away from the edges a resampled ramp is
// the ramp at the sample position (i + 0.5) * old / new - 0.5, enlarging and shrinking.
TEST(PictureResample, RampsStayRampsAwayFromEdges) {
    // The brightest ramp level is 20 + 10 * 19 = 210, so the ramp fits in a byte without clipping.
    constexpr int kSize = 20;
    for (const FilterCase& c : kFilters) {
        for (int newSize : {40, 10, 27}) {
            Picture picture;
            ASSERT_TRUE(picture.Create24(kSize, kSize));
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    picture.SetPixel(x, y, Colour{uint8_t(20 + 10 * x), uint8_t(20 + 10 * y), 99});
            ASSERT_TRUE(picture.Resample(newSize, newSize, c.filter));
            const double ratio = double(kSize) / newSize;
            // Shrinking from 20 to 10 gives ratio 2, so a radius of 4 reaches 8 source pixels;
            // enlarging keeps the plain radius.
            const double support = c.radius * (ratio > 1 ? ratio : 1);
            int checked = 0;
            for (int i = 0; i < newSize; ++i) {
                const double centre = (i + 0.5) * ratio - 0.5;
                // For that case i = 4 has centre 8.5 and spans 0.5 to 16.5, so it is checked; i =
                // 3 has centre 6.5 and is skipped.
                if (centre - support < 0 || centre + support > kSize - 1) continue;
                const double expected = 20 + 10 * centre;
                EXPECT_LE(std::fabs(picture.GetPixel(i, newSize / 2).red - expected), 1.0)
                    << int(c.filter) << " size " << newSize << " at " << i;
                EXPECT_LE(std::fabs(picture.GetPixel(newSize / 2, i).green - expected), 1.0)
                    << int(c.filter) << " size " << newSize << " at " << i;
                EXPECT_EQ(picture.GetPixel(i, i).blue, 99);
                ++checked;
            }
            // Guards against a support so wide that every position is skipped and the loop passes
            // without comparing anything.
            EXPECT_GT(checked, 0);
        }
    }
}

TEST(PictureResample, RefusesBadRequestsAndCopiesAreIndependent) {
    Picture empty;
    EXPECT_FALSE(empty.Resample(4, 4, ResampleFilter::kBilinear));
    Picture picture;
    ASSERT_TRUE(picture.Create24(4, 3));
    picture.SetPixel(1, 1, Colour{9, 8, 7});
    EXPECT_FALSE(picture.Resample(0, 3, ResampleFilter::kBilinear));
    // The size is valid, so only the filter value can cause the refusal.
    EXPECT_FALSE(picture.Resample(4, 3, static_cast<ResampleFilter>(5)));
    EXPECT_EQ(picture.Width(), 4);

    Picture copy = picture;
    ASSERT_TRUE(copy.Resample(8, 6, ResampleFilter::kLanczos));
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.GetPixel(1, 1), (Colour{9, 8, 7}));
}

}  // namespace
