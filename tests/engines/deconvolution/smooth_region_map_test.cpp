/*
 * Checks the map that RUzuvorOmegaMap writes, 1 where a plane is smooth and 0 elsewhere, and the
 * local mean it is based on. ComputeSmoothRegionMap compares the variance of a window around a
 * pixel with a threshold, then cleans up the marks with a disk, which removes small regions. A
 * one-pixel disk leaves the thresholding bare, so some tests use it to check that step alone.
 * ComputeLocalMean takes the same parameters and writes the mean to the map field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engines/deconvolution/smooth_region_map.h"
#include "tests/engines/deconvolution/frequency_domain_test_support.h"
#include "tests/support/omp_threads.h"

namespace {

struct MapCase {
    int w, h;
    // Keep image declared before map: members are initialized in declaration order, and map takes
    // its length from image. The -7 filler is neither 0 nor 1, so a sample left unwritten shows
    // up.
    std::vector<double> image;
    std::vector<double> map;
    MapCase(int width, int height, double value)
        : w(width), h(height), image(static_cast<size_t>(width) * height, value), map(image.size(), -7.0) {}
    // The struct points into this object's vectors, so take it after image has been replaced and
    // use it while the object lives. One window value serves as both width and height.
    SmoothRegionMapParams Params(int window, int structuring, int marginRows = 0, int marginColumns = 0) {
        return SmoothRegionMapParams{image.data(), map.data(),   w, h, window, window, structuring,
                                     marginRows,   marginColumns};
    }
    double At(int x, int y) const { return map[static_cast<size_t>(y) * w + x]; }
};

TEST(SmoothRegionMap, ConstantPlaneIsSmoothAwayFromTheBorder) {
    MapCase c(20, 16, 0.3);
    SmoothRegionMapParams p = c.Params(5, 1);  // a one-pixel disk: the clean-up changes nothing
    ASSERT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(&p, 0.000144), 0);
    // A 5 x 5 window has to fit inside the plane, so its centre lies in columns 2 to 17 and rows 2
    // to 13 of the 20 x 16 plane.
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const bool inside = x >= 2 && x < c.w - 2 && y >= 2 && y < c.h - 2;
            EXPECT_EQ(c.At(x, y), inside ? 1.0 : 0.0) << x << "," << y;
        }
}

TEST(SmoothRegionMap, CasesWithNoSmoothPixel) {
    struct Case {
        const char* what;
        int window, structuring, marginRows, marginColumns;
        double threshold;
    };
    // Requests with an empty answer, not errors: the call returns 0 and fills the map with zeros.
    // Margins of 6, for example, leave 15 - 12 = 3 rows for a window of 5.
    const Case cases[] = {
        {"margins leave no window", 5, 3, 6, 0, 0.01},
        {"negative threshold", 5, 3, 0, 0, -1.0},
        {"window larger than the plane", 17, 3, 0, 0, 0.01},
        {"no window", 0, 3, 0, 0, 0.01},
        {"no disk", 5, 0, 0, 0, 0.01},
    };
    for (const Case& k : cases) {
        MapCase c(16, 15, 0.5);
        SmoothRegionMapParams p = c.Params(k.window, k.structuring, k.marginRows, k.marginColumns);
        ASSERT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(&p, k.threshold), 0) << k.what;
        EXPECT_EQ(c.map, std::vector<double>(c.map.size(), 0.0)) << k.what;
    }
    SmoothRegionMapParams none{};
    EXPECT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(&none, 0.01), -1);
    EXPECT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(nullptr, 0.01), -1);
}

TEST(SmoothRegionMap, SmallFlatRegionsVanishLargeOnesStayAndInPlaceAgrees) {
    MapCase c(64, 48, 0.0);
    c.image = Texture(64, 48);
    for (int y = 4; y < 40; ++y)
        for (int x = 4; x < 34; ++x) c.image[static_cast<size_t>(y) * 64 + x] = 0.25;  // large flat region
    for (int y = 10; y < 16; ++y)
        for (int x = 46; x < 52; ++x) c.image[static_cast<size_t>(y) * 64 + x] = 0.25;  // small one
    // A 3 x 3 window marks centres one sample inside a flat region. The small square keeps 4 x 4
    // marks, too few for a disk of size 9, so (48, 12) ends at 0 although its own window is flat;
    // the large one keeps 28 x 34.
    SmoothRegionMapParams p = c.Params(3, 9);
    ASSERT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(&p, 0.000144), 0);
    EXPECT_EQ(c.At(18, 22), 1.0);
    EXPECT_EQ(c.At(48, 12), 0.0);
    EXPECT_EQ(c.At(60, 40), 0.0);

    std::vector<double> inPlace = c.image;
    SmoothRegionMapParams q = c.Params(3, 9);
    q.image = inPlace.data();
    q.map = inPlace.data();
    ASSERT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(&q, 0.000144), 0);
    EXPECT_EQ(inPlace, c.map);
}

TEST(SmoothRegionMap, SameMapAtAnyThreadCount) {
    // Large enough (the windows' work) for the variance to be shared out among threads.
    MapCase c(200, 160, 0.0);
    c.image = Texture(200, 160);
    for (int y = 10; y < 120; ++y)
        for (int x = 20; x < 150; ++x) c.image[static_cast<size_t>(y) * 200 + x] = 0.4;
    std::vector<double> maps[3];
    const int threads[3] = {1, 3, 8};
    for (int t = 0; t < 3; ++t) {
        const ScopedOmpThreads scoped(threads[t]);
        SmoothRegionMapParams p = c.Params(15, 9, 4, 6);
        ASSERT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(&p, 0.000144), 0);
        maps[t] = c.map;
    }
    EXPECT_EQ(maps[0], maps[1]);
    EXPECT_EQ(maps[0], maps[2]);
    // Three empty maps would agree too. The 15 x 15 window at (80, 60) lies within the flat block,
    // the one at (180, 140) in the texture.
    EXPECT_EQ(c.At(80, 60), 1.0);
    EXPECT_EQ(c.At(180, 140), 0.0);
}

TEST(SmoothRegionMap, LocalMeanIsTheCircularBoxMean) {
    MapCase c(8, 6, 0.0);
    for (size_t i = 0; i < c.image.size(); ++i) c.image[i] = static_cast<double>(i % 5);
    SmoothRegionMapParams p = c.Params(3, 1);
    ASSERT_EQ(RUzuvorOmegaMap::ComputeLocalMean(&p), 0);
    // Even sizes: the box sample (1, 1) lands at the origin, so the window is centred.
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // Adding the side before % keeps the index from going negative: y = 0 with v = -1
            // reads row (0 - 1 + 6) % 6 = 5.
            double sum = 0.0;
            for (int v = -1; v <= 1; ++v)
                for (int u = -1; u <= 1; ++u)
                    sum += c.image[static_cast<size_t>((y + v + c.h) % c.h) * c.w + (x + u + c.w) % c.w];
            EXPECT_NEAR(c.At(x, y), sum / 9.0, 1e-12);
        }
}

// With a one-pixel disk the clean-up keeps the thresholded variances as they are: each window
// inside the margins is smooth exactly when its variance about the circular box mean at its
// centre is at most the threshold, for odd and even sides of plane and window and margins of 0
// or more, on a plane whose variances straddle the threshold.
TEST(SmoothRegionMap, WindowsAreSmoothExactlyWhereTheirVarianceIsWithinTheThreshold) {
    struct Case {
        int w, h, ww, wh, marginRows, marginColumns;
    };
    for (const Case& k : {Case{41, 29, 7, 7, 2, 3}, Case{41, 29, 5, 3, 0, 0}, Case{40, 28, 7, 5, 1, 1},
                          Case{40, 29, 4, 3, 3, 0}, Case{41, 28, 6, 4, 2, 2}, Case{41, 29, 3, 5, 1, 0}}) {
        const int w = k.w, h = k.h, ww = k.ww, wh = k.wh, marginRows = k.marginRows, marginColumns = k.marginColumns;
        // Even windows have their centre left of and above the middle: 7 gives 3, 4 gives 1.
        const int hx = (ww - 1) / 2, hy = (wh - 1) / 2;
        std::vector<double> image(static_cast<size_t>(w) * h);
        // x / 7 is integer division, so the ripple's amplitude rises in steps of 0.002, from 0 at
        // the left to 0.01 at the right. A sine's variance is about half its squared amplitude:
        // 8e-6 at 0.004 and 5e-5 at 0.01, on either side of 2e-5.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image[static_cast<size_t>(y) * w + x] = 0.3 + 0.002 * (x / 7) * std::sin(1.3 * x + 0.7 * y * y);
        std::vector<double> mean(image.size()), map(image.size());
        SmoothRegionMapParams m{image.data(), mean.data(), w, h, ww, wh, 1, 0, 0};
        // Deviations are taken from this mean, not from the window's own average, so the check
        // follows wherever the box is placed.
        ASSERT_EQ(RUzuvorOmegaMap::ComputeLocalMean(&m), 0);
        const double threshold = 2e-5;
        SmoothRegionMapParams p{image.data(), map.data(), w, h, ww, wh, 1, marginRows, marginColumns};
        ASSERT_EQ(RUzuvorOmegaMap::ComputeSmoothRegionMap(&p, threshold), 0);
        int smooth = 0, rough = 0;
        for (int top = marginRows; top + wh <= h - marginRows; ++top)
            for (int left = marginColumns; left + ww <= w - marginColumns; ++left) {
                const size_t c = static_cast<size_t>(top + hy) * w + left + hx;
                double sum = 0.0;
                for (int v = 0; v < wh; ++v)
                    for (int u = 0; u < ww; ++u) {
                        const double d = image[static_cast<size_t>(top + v) * w + left + u] - mean[c];
                        sum += d * d;
                    }
                // Away from the threshold the summation order cannot decide.
                if (std::abs(sum / (ww * wh) - threshold) < 1e-12) continue;
                const double expected = sum / (ww * wh) <= threshold ? 1.0 : 0.0;
                EXPECT_EQ(map[c], expected)
                    << w << " x " << h << ", window " << ww << " x " << wh << " at " << left + hx << ", " << top + hy;
                (expected == 1.0 ? smooth : rough)++;
            }
        // Both outcomes must occur often enough, or a map of one constant value could pass.
        EXPECT_GT(smooth, 20) << w << " x " << h << ", window " << ww << " x " << wh;
        EXPECT_GT(rough, 20) << w << " x " << h << ", window " << ww << " x " << wh;
    }
}

}  // namespace
