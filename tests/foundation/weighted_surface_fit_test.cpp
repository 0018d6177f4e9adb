// The weighted fit with its factorisation kept: one prepared weight map fits several planes as
// FitWeighted fits each, a later map of the same size gives that map's fit, and a fit without a
// prepared map is refused. Weights that vary along one axis only take the fast separable route,
// which must agree with the direct sparse solve and not depend on the thread count.
#include "foundation/weighted_surface_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/forward_filtering_surface_fitter.h"
#include "tests/support/direct_weighted_fit.h"
#include "tests/support/omp_threads.h"
#include "tests/support/test_images.h"

namespace {

std::vector<double> FitOnce(const std::vector<double>& data, const std::vector<double>& weights, int w, int h) {
    std::vector<double> result(data.size());
    WeightedFitParams p{data.data(), result.data(), weights.data(), w, h};
    EXPECT_EQ(CTWForwardFilteringSurfaceFitter::FitWeighted(&p), 0);
    return result;
}

TEST(KeptWeightedFit, FitsEveryPlaneAsTheOneOffFitAndFollowsNewWeights) {
    const int w = 23, h = 17;
    const size_t n = static_cast<size_t>(w) * h;
    const std::vector<double> planes = Texture(w, h, 2);
    std::vector<double> weights(n), other(n);
    for (size_t i = 0; i < n; ++i) {
        weights[i] = 0.05 + 0.2 * ((i * 7) % 11) / 10.0;
        other[i] = 0.3 * ((i * 5) % 3);  // zeros among them
    }
    WeightedSurfaceFit fit;
    ASSERT_EQ(fit.Prepare(weights.data(), w, h), 0);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> plane(planes.begin() + c * n, planes.begin() + (c + 1) * n);
        std::vector<double> inPlace = plane;
        ASSERT_EQ(fit.Fit(inPlace.data(), inPlace.data()), 0);
        EXPECT_EQ(inPlace, FitOnce(plane, weights, w, h)) << c;
    }
    const std::vector<double> plane(planes.begin(), planes.begin() + n);
    ASSERT_EQ(fit.Prepare(other.data(), w, h), 0);
    std::vector<double> result(n);
    ASSERT_EQ(fit.Fit(plane.data(), result.data()), 0);
    const std::vector<double> expected = FitOnce(plane, other, w, h);
    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(result[i], expected[i], 1e-12) << i;
}

TEST(KeptWeightedFit, RefusesAFitWithoutPreparedWeights) {
    const std::vector<double> data(12, 0.5), zeros(12, 0.0);
    std::vector<double> result(12, 7.0);
    WeightedSurfaceFit fit;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fit.Fit(data.data(), result.data()), -1);
    EXPECT_EQ(fit.Prepare(zeros.data(), 4, 3), -2);  // no positive weight
    EXPECT_EQ(fit.Fit(data.data(), result.data()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fit.Prepared());
    EXPECT_EQ(result, std::vector<double>(12, 7.0));
}

}  // namespace

namespace {

// The largest difference between two planes in units of the reference plane's range.
double RelativeDifference(const std::vector<double>& a, const std::vector<double>& reference) {
    double low = reference[0], high = reference[0], worst = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        low = std::min(low, reference[i]);
        high = std::max(high, reference[i]);
        worst = std::max(worst, std::fabs(a[i] - reference[i]));
    }
    return worst / (high - low);
}

struct SeparableCase {
    const char* name;
    int width, height;
    // weight of pixel (x, y)
    double (*weight)(int x, int y, int width, int height);
};

// The weights of the edge-padding strips (known columns or rows at both ends, a gap between)
// and constant weights, small and large, on planes of odd and even sizes, wide and tall.
const SeparableCase kSeparableCases[] = {
    {"side strip: known columns at both ends", 30, 41,
     [](int x, int, int w, int) { return (x < 6 || x >= w - 6) ? 0.5 : 0.0; }},
    {"top-bottom strip: known rows at both ends", 45, 26,
     [](int, int y, int, int h) { return (y < 5 || y >= h - 5) ? 0.5 : 0.0; }},
    {"constant small weight, wide", 40, 21, [](int, int, int, int) { return 0.01; }},
    {"constant large weight, tall", 19, 44, [](int, int, int, int) { return 8.0; }},
    {"columns of uneven weights, smallest plane", 3, 3, [](int x, int, int, int) { return 0.2 + x; }},
};

TEST(KeptWeightedFit, SeparableWeightsAgreeWithTheDirectSparseSolve) {
    for (const SeparableCase& c : kSeparableCases) {
        const size_t n = static_cast<size_t>(c.width) * c.height;
        std::vector<double> weights(n);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                weights[static_cast<size_t>(y) * c.width + x] = c.weight(x, y, c.width, c.height);
        const std::vector<double> data = Texture(c.width, c.height);
        WeightedSurfaceFit fit;
        ASSERT_EQ(fit.Prepare(weights.data(), c.width, c.height), 0) << c.name;
        EXPECT_TRUE(fit.Separable()) << c.name;
        std::vector<double> result(n);
        ASSERT_EQ(fit.Fit(data.data(), result.data()), 0) << c.name;
        const std::vector<double> reference = DirectWeightedFit(data, weights, c.width, c.height);
        ASSERT_EQ(reference.size(), n) << c.name;
        EXPECT_LT(RelativeDifference(result, reference), 1e-9) << c.name;
    }
}

TEST(KeptWeightedFit, SeparableFitsAreBitIdenticalAtAnyThreadCount) {
    const int w = 70, h = 97;  // more than one block of columns and of rows
    std::vector<double> weights(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) weights[static_cast<size_t>(y) * w + x] = (x < 9 || x >= w - 9) ? 0.5 : 0.0;
    const std::vector<double> data = Texture(w, h);
    std::vector<std::vector<double>> results;
    for (int threads : {1, 3, 8}) {
        const ScopedOmpThreads team(threads);
        WeightedSurfaceFit fit;
        ASSERT_EQ(fit.Prepare(weights.data(), w, h), 0);
        std::vector<double> result(data.size());
        ASSERT_EQ(fit.Fit(data.data(), result.data()), 0);
        results.push_back(result);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

}  // namespace
