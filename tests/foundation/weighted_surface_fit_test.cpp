// The weighted fit with its factorisation kept: one prepared weight map fits several planes as
// FitWeighted fits each, a later map of the same size gives that map's fit, and a fit without a
// prepared map is refused. Weights that vary along one axis only take the fast separable route,
// weights in a few bands of rows (or columns) the banded route; both must agree with the direct
// sparse solve and not depend on the thread count.
#include "foundation/weighted_surface_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/forward_filtering_surface_fitter.h"
#include "tests/support/omp_threads.h"
#include "tests/support/reference_weighted_fit.h"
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

struct WeightMapCase {
    const char* name;
    int width, height;
    // weight of pixel (x, y)
    double (*weight)(int x, int y, int width, int height);
};

std::vector<double> WeightMap(const WeightMapCase& c) {
    std::vector<double> weights(static_cast<size_t>(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            weights[static_cast<size_t>(y) * c.width + x] = c.weight(x, y, c.width, c.height);
    return weights;
}

// Prepares the map, checks the route it takes and that its fit of a texture agrees with the
// direct sparse solve within 1e-9 of the range.
void ExpectRouteAgreesWithDirectSolve(const WeightMapCase& c, bool (WeightedSurfaceFit::*route)() const) {
    const size_t n = static_cast<size_t>(c.width) * c.height;
    const std::vector<double> weights = WeightMap(c);
    const std::vector<double> data = Texture(c.width, c.height);
    WeightedSurfaceFit fit;
    ASSERT_EQ(fit.Prepare(weights.data(), c.width, c.height), 0) << c.name;
    EXPECT_TRUE((fit.*route)()) << c.name;
    std::vector<double> result(n);
    ASSERT_EQ(fit.Fit(data.data(), result.data()), 0) << c.name;
    EXPECT_TRUE((fit.*route)()) << c.name << ": the solve fell back to the sparse route";
    const std::vector<double> reference = ReferenceWeightedFit(data, weights, c.width, c.height);
    ASSERT_EQ(reference.size(), n) << c.name;
    EXPECT_LT(RelativeDifference(result, reference), 1e-9) << c.name;
}

// The weights of the edge-padding strips (known columns or rows at both ends, a gap between)
// and constant weights, small and large, on planes of odd and even sizes, wide and tall.
const WeightMapCase kSeparableCases[] = {
    {"side strip: known columns at both ends", 30, 41,
     [](int x, int, int w, int) { return (x < 6 || x >= w - 6) ? 0.5 : 0.0; }},
    {"top-bottom strip: known rows at both ends", 45, 26,
     [](int, int y, int, int h) { return (y < 5 || y >= h - 5) ? 0.5 : 0.0; }},
    {"constant small weight, wide", 40, 21, [](int, int, int, int) { return 0.01; }},
    {"constant large weight, tall", 19, 44, [](int, int, int, int) { return 8.0; }},
    {"columns of uneven weights, smallest plane", 3, 3, [](int x, int, int, int) { return 0.2 + x; }},
};

TEST(KeptWeightedFit, SeparableWeightsAgreeWithTheDirectSparseSolve) {
    for (const WeightMapCase& c : kSeparableCases) ExpectRouteAgreesWithDirectSolve(c, &WeightedSurfaceFit::Separable);
}

// The edge-padding corner block: known rows above (weight 1) and below (0.5), known columns at
// both ends between them (0.5), a gap in the middle.
double CornerBlock(int x, int y, int w, int h, int ox, int oy) {
    if (y < oy) return 1.0;
    if (y >= h - oy) return 0.5;
    return (x < ox || x >= w - ox) ? 0.5 : 0.0;
}

// Weight maps made of a few horizontal (or vertical) bands, each weighted by column (row):
// corner blocks of even and odd sizes, mirror-symmetric or not, bands of two and three rows,
// a band of one row at the edge, and the transposed pattern.
const WeightMapCase kBandedCases[] = {
    {"corner block", 30, 30, [](int x, int y, int w, int h) { return CornerBlock(x, y, w, h, 5, 5); }},
    {"corner block, odd sizes", 27, 33, [](int x, int y, int w, int h) { return CornerBlock(x, y, w, h, 4, 6); }},
    {"corner block, unequal known columns", 26, 31,
     [](int x, int y, int w, int h) { return y >= 5 && y < h - 4 && x >= 3 && x < w - 4 ? 0.0 : 0.5 + 0.5 * (y < 5); }},
    {"bands of two and three rows", 24, 19,
     [](int x, int y, int w, int) {
         const int band = y < 2 ? 0 : (y < 5 ? 1 : (y < 7 ? 2 : 3));
         const double profiles[4] = {0.3 + 0.02 * x, x < 3 || x >= w - 3 ? 0.5 : 0.0, 0.0, 0.1 * ((x * 7) % 5)};
         return profiles[band];
     }},
    {"one row at the edge, odd mirrored width", 21, 17,
     [](int x, int y, int w, int) { return y == 0 ? 0.7 : (x < 2 || x >= w - 2 ? 0.25 : 0.0); }},
    {"vertical bands weighted by row", 35, 22,
     [](int x, int y, int w, int h) { return CornerBlock(y, x, h, w, 4, 6); }},
};

TEST(KeptWeightedFit, BandedWeightsAgreeWithTheDirectSparseSolve) {
    for (const WeightMapCase& c : kBandedCases) ExpectRouteAgreesWithDirectSolve(c, &WeightedSurfaceFit::Banded);
}

// Prepares the map and fits a texture at 1, 3 and 8 threads on the given route: the same bits.
void ExpectRouteBitIdenticalAtAnyThreadCount(const WeightMapCase& c, bool (WeightedSurfaceFit::*route)() const) {
    const std::vector<double> weights = WeightMap(c);
    const std::vector<double> data = Texture(c.width, c.height);
    std::vector<std::vector<double>> results;
    for (int threads : {1, 3, 8}) {
        const ScopedOmpThreads team(threads);
        WeightedSurfaceFit fit;
        ASSERT_EQ(fit.Prepare(weights.data(), c.width, c.height), 0) << c.name;
        EXPECT_TRUE((fit.*route)()) << c.name;
        std::vector<double> result(data.size());
        ASSERT_EQ(fit.Fit(data.data(), result.data()), 0) << c.name;
        EXPECT_TRUE((fit.*route)()) << c.name;
        results.push_back(result);
    }
    EXPECT_EQ(results[0], results[1]) << c.name;
    EXPECT_EQ(results[0], results[2]) << c.name;
}

// Large enough for more than one block of columns and of rows or frequencies.
TEST(KeptWeightedFit, BandedFitsAreBitIdenticalAtAnyThreadCount) {
    ExpectRouteBitIdenticalAtAnyThreadCount(
        {"corner block", 74, 70, [](int x, int y, int w, int h) { return CornerBlock(x, y, w, h, 9, 8); }},
        &WeightedSurfaceFit::Banded);
}

TEST(KeptWeightedFit, SeparableFitsAreBitIdenticalAtAnyThreadCount) {
    ExpectRouteBitIdenticalAtAnyThreadCount(
        {"side strip", 70, 97, [](int x, int, int w, int) { return (x < 9 || x >= w - 9) ? 0.5 : 0.0; }},
        &WeightedSurfaceFit::Separable);
}

// Weight maps across the whole range of positive weights: constant weights from the least
// subnormal number to 1e300 (nearly singular along the constant plane at the low end), one heavy
// column or row beside zero weights, column or row weights spread over sixty orders of magnitude,
// the corner block of the edge padding scaled, weights that vary from pixel to pixel (the sparse
// route only), one weighted pixel; and data as pictures hold them: a texture, black beside grey
// (the fit decays inside the black), a small texture on a large offset. Each scale is one map of
// the table.
struct ScaledMap {
    const char* name;
    double scale;
    double (*weight)(int x, int y, int width, int height, double scale);
    bool banded;  // fitted on the banded route when both sides are at least 3
    // value of pixel (x, y); the texture when null
    double (*data)(int x, int y, int width, int height) = nullptr;
    // One weighted pixel leaves the fit resting on the smoothness term's smallest eigenvalues:
    // the banded route finds it to kFewPixels of the range, the sparse route as every other.
    bool fewPixels = false;
};

constexpr double kAccuracy = 1e-9;
constexpr double kFewPixels = 1e-5;

// A spread of weights from 1e-30 to 1e30, fixed by the index.
double Spread(int i) { return std::pow(10.0, static_cast<double>((i * 7919 + 13) % 61 - 30)); }

double Constant(int, int, int, int, double s) { return s; }
double BlackBesideGrey(int x, int, int w, int) { return x < w / 2 ? 0.0 : 128.0; }
double OnALargeOffset(int x, int y, int, int) { return 1e8 + std::sin(0.37 * x + 0.11 * y * y); }
const double kLeastSubnormal = 4.9406564584124654e-324;

const ScaledMap kScaledMaps[] = {
    {"constant", kLeastSubnormal, Constant, true},
    {"constant", 1e-320, Constant, true},
    {"constant", 1e-300, Constant, true},
    {"constant", 1e-20, Constant, true},
    {"constant", 1e-13, Constant, true},
    {"constant", 1e-8, Constant, true},
    {"constant", 1e-3, Constant, true},
    {"constant", 1.0, Constant, true},
    {"constant", 1e6, Constant, true},
    {"constant", 1e20, Constant, true},
    {"constant", 1e300, Constant, true},
    {"one heavy column, zeros beside it", 1e6, [](int x, int, int w, int, double s) { return x == w / 3 ? s : 0.0; },
     true},
    {"one heavy column, zeros beside it", 1e14, [](int x, int, int w, int, double s) { return x == w / 3 ? s : 0.0; },
     true},
    {"one heavy column, zeros beside it", 1e20, [](int x, int, int w, int, double s) { return x == w / 3 ? s : 0.0; },
     true},
    {"one heavy row, zeros beside it", 1e20, [](int, int y, int, int h, double s) { return y == h / 2 ? s : 0.0; },
     true},
    {"column weights from 1e-30 to 1e30", 1.0, [](int x, int, int, int, double) { return Spread(x); }, true},
    {"row weights from 1e-30 to 1e30", 1.0, [](int, int y, int, int, double) { return Spread(y); }, true},
    {"subnormal column weights", kLeastSubnormal, [](int x, int, int, int, double s) { return s * (1 + x % 5); }, true},
    {"corner block", 1e-12,
     [](int x, int y, int w, int h, double s) { return s * (0.1 + CornerBlock(x, y, w, h, 2, 2)); }, false},
    {"corner block", 1e12, [](int x, int y, int w, int h, double s) { return s * CornerBlock(x, y, w, h, 2, 2); },
     true},
    {"every pixel its own weight", kLeastSubnormal,
     [](int x, int y, int, int, double s) { return s * (1.0 + (x + 2 * y) % 3); }, false},
    {"every pixel its own weight", 1e-300,
     [](int x, int y, int, int, double s) { return s * (1.0 + 0.5 * std::sin(0.7 * x + 1.3 * y)); }, false},
    {"every pixel its own weight", 1.0,
     [](int x, int y, int, int, double s) { return s * (1.0 + 0.5 * std::sin(0.7 * x + 1.3 * y)); }, false},
    {"every pixel its own weight", 1e300,
     [](int x, int y, int, int, double s) { return s * (1.0 + 0.5 * std::sin(0.7 * x + 1.3 * y)); }, false},
    {"one weighted pixel at the centre", 1e-300,
     [](int x, int y, int w, int h, double s) { return x == w / 2 && y == h / 2 ? s : 0.0; }, false, nullptr, true},
    {"one weighted pixel at the centre", 1e6,
     [](int x, int y, int w, int h, double s) { return x == w / 2 && y == h / 2 ? s : 0.0; }, false, nullptr, true},
    {"one weighted pixel in the corner", 1.0,
     [](int x, int y, int, int, double s) { return x == 0 && y == 0 ? s : 0.0; }, false, nullptr, true},
    {"one weighted pixel in the corner", 1e300,
     [](int x, int y, int, int, double s) { return x == 0 && y == 0 ? s : 0.0; }, false, nullptr, true},
    {"black beside grey", 1.0, Constant, true, BlackBesideGrey},
    {"black beside grey", 8.0, Constant, true, BlackBesideGrey},
    {"black beside grey", 64.0, Constant, true, BlackBesideGrey},
    {"black beside grey, per-pixel weights", 1.0,
     [](int x, int y, int, int, double s) { return s * (1.0 + 0.5 * std::sin(0.7 * x + 1.3 * y)); }, false,
     BlackBesideGrey},
    {"a texture on a large offset", 1e-8, Constant, true, OnALargeOffset},
    {"a texture on a large offset", 1.0, Constant, true, OnALargeOffset},
    {"a texture on a large offset, per-pixel weights", 1.0,
     [](int x, int y, int, int, double s) { return s * (1.0 + 0.5 * std::sin(0.7 * x + 1.3 * y)); }, false,
     OnALargeOffset},
};

// The largest difference between two planes in units of the data's range, plus a millionth of
// their size (texture on a large offset cannot be held closer than the rounding of that offset;
// the fit of small weights is nearly flat, so its own range would not do).
double DifferenceInDataRange(const std::vector<double>& a, const std::vector<double>& reference,
                             const std::vector<double>& data) {
    const auto [low, high] = std::minmax_element(data.begin(), data.end());
    double worst = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::fabs(a[i] - reference[i]));
    const double range = (*high - *low) + 1e-6 * std::max(std::fabs(*low), std::fabs(*high));
    return worst / (range > 0.0 ? range : 1.0);
}

std::vector<double> MapData(const ScaledMap& map, int width, int height) {
    if (!map.data) return Texture(width, height);
    std::vector<double> data(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) data[static_cast<size_t>(y) * width + x] = map.data(x, y, width, height);
    return data;
}

const char* RouteName(WeightedSurfaceFit::Route route) {
    switch (route) {
        case WeightedSurfaceFit::Route::kFastest:
            return "fastest route";
        case WeightedSurfaceFit::Route::kSparse:
            return "sparse route";
        case WeightedSurfaceFit::Route::kMultigrid:
            return "multigrid route";
    }
    return "";
}

const WeightedSurfaceFit::Route kEveryRoute[] = {
    WeightedSurfaceFit::Route::kFastest, WeightedSurfaceFit::Route::kSparse, WeightedSurfaceFit::Route::kMultigrid};

// Fits the map's data on every route (the fastest the map allows, the sparse and the multigrid
// one) and expects each within its accuracy of the reference in units of the data's range, and a
// banded map to stay on the banded route.
void ExpectEveryRouteAgreesWithTheReference(const ScaledMap& map, int width, int height) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<double> weights(n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            weights[static_cast<size_t>(y) * width + x] = map.weight(x, y, width, height, map.scale);
    const std::vector<double> data = MapData(map, width, height);
    const std::vector<double> reference = ReferenceWeightedFit(data, weights, width, height);
    ASSERT_EQ(reference.size(), n);
    for (auto route : kEveryRoute) {
        SCOPED_TRACE(RouteName(route));
        WeightedSurfaceFit fit;
        ASSERT_EQ(fit.Prepare(weights.data(), width, height, route), 0);
        std::vector<double> result(n);
        ASSERT_EQ(fit.Fit(data.data(), result.data()), 0);
        const bool few = map.fewPixels && fit.Banded();
        EXPECT_LT(DifferenceInDataRange(result, reference, data), few ? kFewPixels : kAccuracy);
        if (route == WeightedSurfaceFit::Route::kFastest && map.banded && width >= 3 && height >= 3) {
            EXPECT_TRUE(fit.Banded()) << "the banded solve fell back to the sparse route";
        }
    }
}

TEST(KeptWeightedFit, EveryPositiveWeightFitsRightOnSmallPlanes) {
    const int sizes[][2] = {{1, 1}, {1, 17}, {17, 1}, {2, 9}, {3, 3}, {8, 5}, {64, 48}};
    for (const ScaledMap& map : kScaledMaps)
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << map.name << " x " << map.scale << ", " << size[0] << " x " << size[1]);
            ExpectEveryRouteAgreesWithTheReference(map, size[0], size[1]);
        }
}

TEST(KeptWeightedFit, ExtremeWeightsFitRightOnALargerPlane) {
    const std::pair<const char*, double> picked[] = {{"constant", 1e-13},
                                                     {"constant", 1e300},
                                                     {"constant", kLeastSubnormal},
                                                     {"one heavy column, zeros beside it", 1e20},
                                                     {"column weights from 1e-30 to 1e30", 1.0},
                                                     {"every pixel its own weight", 1e-300},
                                                     {"one weighted pixel at the centre", 1e6},
                                                     {"one weighted pixel in the corner", 1e300},
                                                     {"black beside grey", 64.0},
                                                     {"a texture on a large offset", 1e-8}};
    for (const ScaledMap& map : kScaledMaps)
        for (const auto& [name, scale] : picked)
            if (std::string(map.name) == name && map.scale == scale) {
                SCOPED_TRACE(testing::Message() << map.name << " x " << map.scale);
                ExpectEveryRouteAgreesWithTheReference(map, 300, 200);
            }
}

}  // namespace

namespace {

// A fit that neither route reaches is refused, and the plane is left as it was: a tolerance of 0
// asks for a backward error that no solve of a texture gives.
TEST(KeptWeightedFit, RefusesAFitThatNoRouteReaches) {
    const int w = 23, h = 17;
    const size_t n = static_cast<size_t>(w) * h;
    const std::vector<double> weights(n, 1.0), data = Texture(w, h);
    for (auto route : kEveryRoute) {
        SCOPED_TRACE(RouteName(route));
        WeightedSurfaceFit fit;
        fit.SetTolerance(0.0);
        ASSERT_EQ(fit.Prepare(weights.data(), w, h, route), 0);
        std::vector<double> result(n, 7.0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(fit.Fit(data.data(), result.data()), -2);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("does not reach the accuracy asked of it"), std::string::npos) << out;
        EXPECT_EQ(result, std::vector<double>(n, 7.0));
    }
}

// The fits of data on the fastest route and on the sparse one (a route whose preparation or fit
// fails leaves its plane empty, after the failure is reported), and whether the fastest route
// stayed banded.
struct TwoRoutes {
    std::vector<double> fastest, sparse;
    bool banded = false;
};

TwoRoutes FitOnBothRoutes(const std::vector<double>& weights, const std::vector<double>& data, int width, int height) {
    TwoRoutes fits;
    for (auto route : {WeightedSurfaceFit::Route::kFastest, WeightedSurfaceFit::Route::kSparse}) {
        const bool sparse = route == WeightedSurfaceFit::Route::kSparse;
        WeightedSurfaceFit fit;
        std::vector<double> result(data.size());
        const bool fitted =
            fit.Prepare(weights.data(), width, height, route) == 0 && fit.Fit(data.data(), result.data()) == 0;
        EXPECT_TRUE(fitted) << (sparse ? "sparse route" : "fastest route");
        if (!fitted) result.clear();
        (sparse ? fits.sparse : fits.fastest) = std::move(result);
        if (!sparse) fits.banded = fit.Banded();
    }
    return fits;
}

// The corner block of a wide padding margin (a 240-pixel gap), where the banded route's dense
// Schur complement is largest and least accurate, agrees with the sparse solve.
TEST(KeptWeightedFit, AWideCornerBlockAgreesWithTheSparseSolve) {
    const int overlap = 15, side = 2 * overlap + 240;
    const size_t n = static_cast<size_t>(side) * side;
    std::vector<double> weights(n), data(n, 0.0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const size_t i = static_cast<size_t>(y) * side + x;
            weights[i] = CornerBlock(x, y, side, side, overlap, overlap);
            if (weights[i] > 0.0) data[i] = 0.5 + 0.4 * std::sin(0.3 * x + 0.7 * y);
        }
    const TwoRoutes fits = FitOnBothRoutes(weights, data, side, side);
    ASSERT_EQ(fits.fastest.size(), n);
    ASSERT_EQ(fits.sparse.size(), n);
    EXPECT_TRUE(fits.banded);
    EXPECT_LT(DifferenceInDataRange(fits.fastest, fits.sparse, data), 1e-10);
}

// One weighted pixel, or a small patch, leaves most of a plane free: the fit rests on the
// smoothness term's smallest eigenvalues. The sparse route finds one pixel's fit (its value
// everywhere) to rounding; the banded route stays within kFewPixels of the range of it.
TEST(KeptWeightedFit, AFewWeightedPixelsFitWithinTheirBound) {
    const int w = 300, h = 200;
    const size_t n = static_cast<size_t>(w) * h;
    const std::vector<double> data = Texture(w, h);
    struct Patch {
        int x0, y0, size;
        double weight;
    };
    for (const Patch& patch : {Patch{w / 2, h / 2, 1, 1e6}, Patch{w / 2, 0, 1, 1.0}, Patch{0, 0, 20, 1.0}}) {
        SCOPED_TRACE(testing::Message() << patch.size << " x " << patch.size << " at " << patch.x0 << ", " << patch.y0);
        std::vector<double> weights(n, 0.0);
        for (int y = patch.y0; y < patch.y0 + patch.size; ++y)
            for (int x = patch.x0; x < patch.x0 + patch.size; ++x)
                weights[static_cast<size_t>(y) * w + x] = patch.weight;
        const TwoRoutes fits = FitOnBothRoutes(weights, data, w, h);
        ASSERT_EQ(fits.fastest.size(), n);
        ASSERT_EQ(fits.sparse.size(), n);
        if (patch.size == 1) {
            const std::vector<double> flat(n, data[static_cast<size_t>(patch.y0) * w + patch.x0]);
            EXPECT_LT(DifferenceInDataRange(fits.sparse, flat, data), kAccuracy);
        }
        EXPECT_LT(DifferenceInDataRange(fits.fastest, fits.sparse, data), kFewPixels);
    }
}

}  // namespace
