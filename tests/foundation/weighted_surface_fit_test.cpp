// The weighted fit with its factorisation kept: one prepared weight map fits several planes as
// FitWeighted fits each, a later map of the same size gives that map's fit, and a fit without a
// prepared map is refused.
#include "foundation/weighted_surface_fit.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/forward_filtering_surface_fitter.h"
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
