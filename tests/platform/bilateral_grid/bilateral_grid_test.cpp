/*
 * Checks the grid-based cross bilateral filter from several sides. BruteForce computes the filter
 * directly, pixel by pixel, and is the reference for the error limits on TestImage, with either
 * the image itself or a different picture as the guide. The other tests need no reference: they
 * look at a step edge, at equal results for one thread, four threads and in-place use, and at the
 * codes returned for arguments the filter turns down.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/bilateral_grid/bilateral_grid.h"

namespace {

// The exact cross bilateral filter over a window of four spatial sigmas.
std::vector<double> BruteForce(const std::vector<double>& input, const std::vector<double>& guide, int w, int h,
                               double sigmaSpatial, double sigmaRange) {
    // At four sigmas the spatial weight has dropped to exp(-8), about 0.0003, so pixels farther
    // out hardly count; a sigma of 5 gives a radius of 20 pixels.
    const int r = static_cast<int>(std::ceil(4 * sigmaSpatial));
    std::vector<double> out(input.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double c = guide[y * w + x];
            double sum = 0, weights = 0;
            for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
                for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i) {
                    // The range weight comes from the guide while the averaged values come from
                    // the input; that separation is what makes this a cross filter.
                    const double d = guide[j * w + i] - c;
                    const double wt =
                        std::exp(-((i - x) * (i - x) + (j - y) * (j - y)) / (2 * sigmaSpatial * sigmaSpatial) -
                                 d * d / (2 * sigmaRange * sigmaRange));
                    sum += wt * input[j * w + i];
                    weights += wt;
                }
            // The window includes the pixel itself with weight exp(0) = 1, so the divisor is at
            // least 1 even at a border, where the window is cut off.
            out[y * w + x] = sum / weights;
        }
    return out;
}

// A smooth surface with a step at x = 30 and a deterministic texture.
std::vector<double> TestImage(int w, int h) {
    std::vector<double> img(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[y * w + x] = 0.3 + 0.3 * std::sin(x * 0.15) * std::cos(y * 0.1) + (x > 30 ? 0.4 : 0.0) +
                             0.05 * std::sin(2.1 * x + 1.7 * y) * std::cos(1.3 * x - 2.9 * y);
    return img;
}

}  // namespace

TEST(BilateralGrid, CloseToTheBruteForceFilter) {
    const int w = 64, h = 48;
    const std::vector<double> image = TestImage(w, h);
    std::vector<double> diagonal(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) diagonal[y * w + x] = x + y > 50 ? 0.8 : 0.2;
    // The diagonal guide has its edge along x + y = 50, unrelated to the image's own step, so a
    // filter that took its range weights from the input would miss the reference.
    for (bool cross : {false, true}) {
        const std::vector<double>& guide = cross ? diagonal : image;
        for (double sigmaSpatial : {2.0, 5.0})
            for (double sigmaRange : {0.1, 0.3}) {
                const std::vector<double> exact = BruteForce(image, guide, w, h, sigmaSpatial, sigmaRange);
                std::vector<double> out(w * h);
                ASSERT_EQ(bilateral_grid::CrossBilateralFilter(image.data(), guide.data(), w, h, sigmaSpatial,
                                                               sigmaRange, out.data()),
                          0);
                double maxError = 0, meanError = 0, meanChange = 0;
                for (int i = 0; i < w * h; ++i) {
                    maxError = std::max(maxError, std::fabs(out[i] - exact[i]));
                    meanError += std::fabs(out[i] - exact[i]) / (w * h);
                    // meanChange measures how much the exact filter alters the image. A filter
                    // that just returned its input would have a meanError equal to meanChange and
                    // fail the 0.15 limit.
                    meanChange += std::fabs(exact[i] - image[i]) / (w * h);
                }
                SCOPED_TRACE(testing::Message()
                             << "cross " << cross << " sigmas " << sigmaSpatial << ", " << sigmaRange);
                EXPECT_LT(maxError, 0.03);
                EXPECT_LT(meanError, 0.005);
                EXPECT_LT(meanError, 0.15 * meanChange);  // far closer to the filter than to its input
            }
    }
}

TEST(BilateralGrid, PreservesAStepWhileSmoothingEachSide) {
    const int w = 40, h = 24;
    std::vector<double> clean(w * h), noisy(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The step of 0.8 is eight times the sigmaRange of 0.1, where even the exact range
            // weight is only exp(-32), about 1e-14.
            clean[y * w + x] = x < 20 ? 0.1 : 0.9;
            // The texture stays within 0.03, well under sigmaRange, so it can be averaged away
            // while the step is kept.
            noisy[y * w + x] = clean[y * w + x] + 0.03 * std::sin(2.3 * x + 1.9 * y) * std::cos(1.7 * x - 2.2 * y);
        }
    std::vector<double> out(w * h);
    // A clean step many sigmaRange high comes back exactly: cells on either side never mix.
    ASSERT_EQ(bilateral_grid::CrossBilateralFilter(clean.data(), clean.data(), w, h, 4.0, 0.1, out.data()), 0);
    for (int i = 0; i < w * h; ++i) ASSERT_NEAR(out[i], clean[i], 1e-12) << i;
    // With texture: each side is smoothed towards its level, and the step stays as high.
    ASSERT_EQ(bilateral_grid::CrossBilateralFilter(noisy.data(), noisy.data(), w, h, 4.0, 0.1, out.data()), 0);
    double textureIn = 0, textureOut = 0;
    for (int i = 0; i < w * h; ++i) {
        textureIn += std::fabs(noisy[i] - clean[i]);
        textureOut += std::fabs(out[i] - clean[i]);
        const int x = i % w;
        if (x == 19 || x == 20) {
            EXPECT_NEAR(out[i], clean[i], 0.02) << "next to the step at " << x;
        }
    }
    EXPECT_LT(textureOut, 0.5 * textureIn);
}

TEST(BilateralGrid, ResultsDoNotDependOnThreadsOrAliasing) {
    const int w = 70, h = 50;
    const std::vector<double> image = TestImage(w, h);
    std::vector<double> one(w * h), many(w * h);
    // omp_set_num_threads stays in force for later parallel regions, so the old number is kept
    // here and put back for the tests that follow.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    ASSERT_EQ(bilateral_grid::CrossBilateralFilter(image.data(), image.data(), w, h, 3.0, 0.2, one.data()), 0);
    omp_set_num_threads(4);
    ASSERT_EQ(bilateral_grid::CrossBilateralFilter(image.data(), image.data(), w, h, 3.0, 0.2, many.data()), 0);
    omp_set_num_threads(threads);
    EXPECT_EQ(one, many);
    // One buffer serves as input, guide and output, so a value overwritten before its last read
    // would show as a difference.
    std::vector<double> inPlace = image;
    ASSERT_EQ(bilateral_grid::CrossBilateralFilter(inPlace.data(), inPlace.data(), w, h, 3.0, 0.2, inPlace.data()), 0);
    EXPECT_EQ(inPlace, one);
}

TEST(BilateralGrid, RefusesWhatItCannotFilter) {
    const int w = 8, h = 6;
    // The filling of -1.0 lets the comparison of out below show that none of the refused calls
    // wrote to it.
    std::vector<double> in(w * h, 0.5), guide(w * h, 0.5), out(w * h, -1.0);
    using bilateral_grid::CrossBilateralFilter;
    EXPECT_EQ(CrossBilateralFilter(nullptr, guide.data(), w, h, 2, 0.1, out.data()), bilateral_grid::kBadArgument);
    EXPECT_EQ(CrossBilateralFilter(in.data(), guide.data(), w, 0, 2, 0.1, out.data()), bilateral_grid::kBadArgument);
    EXPECT_EQ(CrossBilateralFilter(in.data(), guide.data(), w, h, 0, 0.1, out.data()), bilateral_grid::kBadArgument);
    EXPECT_EQ(CrossBilateralFilter(in.data(), guide.data(), w, h, 2, NAN, out.data()), bilateral_grid::kBadArgument);
    guide[5] = INFINITY;
    EXPECT_EQ(CrossBilateralFilter(in.data(), guide.data(), w, h, 2, 0.1, out.data()), bilateral_grid::kBadArgument);
    guide[5] = 1e9;  // a range of 1e9 / 0.1 cells
    EXPECT_EQ(CrossBilateralFilter(in.data(), guide.data(), w, h, 2, 0.1, out.data()), bilateral_grid::kGridTooLarge);
    EXPECT_EQ(out, std::vector<double>(w * h, -1.0));

    // A range too large for the grid is reported as a count of 0.
    EXPECT_EQ(bilateral_grid::GridCellCount(w, h, 2, 0.1, 0, 1e9), 0u);
    // (7/2 -> 3) + 6 by (5/2 -> 2) + 6 by (1/0.1 -> 10) + 6 cells.
    EXPECT_EQ(bilateral_grid::GridCellCount(w, h, 2, 0.1, 0, 1), 9u * 8u * 16u);
}
