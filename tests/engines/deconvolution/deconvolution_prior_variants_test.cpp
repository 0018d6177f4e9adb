#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_deconvolution_engine_high_order.h"
#include "engines/deconvolution/image_deconvolution_engine_local_prior.h"
#include "engines/deconvolution/image_deconvolution_engine_natural_prior.h"
#include "tests/engines/deconvolution/frequency_domain_test_support.h"

namespace {

using fdtest::Copy;

constexpr double kFlat = 1.5;  // a step of about 1 to the textured half: gradients beyond 0.5

struct Scene {
    int w = 96, h = 64, kw = 7, kh = 5;
    std::vector<double> sharp = Texture(w, h);
    std::vector<double> kernel = fdtest::MotionKernel(kw, kh);
    std::vector<double> blurred = fdtest::Blur(sharp, w, h, kernel, kw, kh);
    size_t Count() const { return static_cast<size_t>(w) * h; }

    // A plane with a flat half (the map finds it) and a textured half.
    std::vector<double> HalfFlat() const {
        std::vector<double> p = blurred;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x) p[static_cast<size_t>(y) * w + x] = kFlat;
        return p;
    }
    std::vector<double> Run(CImageDeconvolutionEngine& e, const std::vector<double>& plane, double weight = 0.002,
                            bool natural = true) const {
        EXPECT_EQ(e.Initialize(nullptr, w, h, 0), 0);
        EXPECT_EQ(e.SetKernel(kernel.data(), kw, kh), 0);
        e.SetLocalPriorParameters(1000.0, 7, 7, 0.000144, 3);
        if (natural) e.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
        EXPECT_EQ(e.SetInput(plane.data()), 0);
        e.SetHighOrderMode(129);
        EXPECT_EQ(e.Deconvolve(weight), 0);
        return Copy(e.GetResult(), Count());
    }
};

TEST(NaturalPriorStep, WorkedCasesAndOffset) {
    CImageDeconvolutionEngineNaturalPrior engine;
    engine.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
    EXPECT_DOUBLE_EQ(engine.priorOffset, 0.499975);
    const double b = engine.priorOffset;
    auto step = [&](double g, double o, double v, double beta) {
        return CImageDeconvolutionEngineNaturalPrior::NaturalPriorStep(g, o, v, beta, 0.0001, 1.0, 0.5, b);
    };
    // beta 1000, v 0, gx 2: the quadratic piece wins, where the base shrinkage gives 1.999.
    EXPECT_EQ(step(2.0, 0.0, 0.0, 1000.0), 2.0 / 1.0002);
    EXPECT_EQ(step(-2.0, 0.0, 0.0, 1000.0), -2.0 / 1.0002);
    // gx 0: L = 0 with zero energy beats Q = T.
    EXPECT_EQ(step(0.0, 0.0, 0.0, 1000.0), 0.0);
    // Small gradients take the linear piece: the soft shrinkage by slope / beta.
    EXPECT_DOUBLE_EQ(step(0.3, 0.0, 0.0, 10.0), 0.2);
    EXPECT_DOUBLE_EQ(step(-0.05, 0.0, 0.0, 10.0), 0.0);
}

// The local step is the exact minimiser of |w| + beta/2 (w - g)^2 + weight m / 2 (w - o)^2.
TEST(LocalPriorStep, MinimisesItsEnergy) {
    const double cases[][5] = {{0.3, 0.1, 1.0, 50.0, 4.0}, {-0.3, 0.2, 1.0, 50.0, 4.0}, {0.01, -0.4, 1.0, 500.0, 2.0},
                               {0.2, 0.2, 0.0, 50.0, 1.0}, {0.0, 0.0, 1.0, 1.0, 1.0},   {-1.2, -0.9, 0.5, 10.0, 30.0}};
    for (const auto& c : cases) {
        const double g = c[0], o = c[1], m = c[2], weight = c[3], beta = c[4];
        const double w = CImageDeconvolutionEngineLocalPrior::LocalPriorStep(g, o, m, weight, beta);
        auto energy = [&](double t) {
            return std::fabs(t) + beta / 2 * (t - g) * (t - g) + weight * m / 2 * (t - o) * (t - o);
        };
        for (double d : {-1e-4, 1e-4}) EXPECT_LE(energy(w), energy(w + d) + 1e-12) << g << " " << o << " " << m;
    }
}

TEST(LocalPriorEngine, AnEmptyMapOrNoWeightGivesTheBaseResult) {
    Scene scene;
    CImageDeconvolutionEngine base;
    const std::vector<double> expected = scene.Run(base, scene.blurred);

    // The textured plane has no smooth region: the map is empty.
    CImageDeconvolutionEngineLocalPrior textured;
    EXPECT_EQ(scene.Run(textured, scene.blurred), expected);
    EXPECT_EQ(Copy(textured.smoothMap, scene.Count()), std::vector<double>(scene.Count(), 0.0));

    // A map of ones with local weight 0.
    CImageDeconvolutionEngineLocalPrior unweighted;
    scene.Run(unweighted, scene.blurred);
    std::vector<double> ones(scene.Count(), 1.0);
    ASSERT_EQ(unweighted.SetSmoothRegionMap(ones.data(), 0.0), 0);
    ASSERT_EQ(unweighted.Deconvolve(0.002), 0);
    EXPECT_EQ(Copy(unweighted.GetResult(), scene.Count()), expected);

    // Used before any prior parameter: defined zeros, an empty map, the base result.
    CImageDeconvolutionEngineLocalPrior unset;
    ASSERT_EQ(unset.Initialize(nullptr, scene.w, scene.h, 0), 0);
    ASSERT_EQ(unset.SetKernel(scene.kernel.data(), scene.kw, scene.kh), 0);
    EXPECT_EQ(unset.localWeight, 0.0);
    EXPECT_EQ(unset.windowWidth, 0);
    ASSERT_EQ(unset.SetInput(scene.blurred.data()), 0);
    ASSERT_EQ(unset.Deconvolve(0.002), 0);
    EXPECT_EQ(Copy(unset.GetResult(), scene.Count()), expected);
}

TEST(LocalPriorEngine, TheMapFollowsEachPlaneAndPullsFlatRegionsTowardsTheObservation) {
    Scene scene;
    const std::vector<double> halfFlat = scene.HalfFlat();
    CImageDeconvolutionEngineLocalPrior engine;
    const std::vector<double> withPrior = scene.Run(engine, halfFlat, 0.0005, false);
    const size_t flat = static_cast<size_t>(scene.h / 2) * scene.w + scene.w / 3;  // well inside the flat half
    ASSERT_EQ(engine.smoothMap[flat], 1.0);
    ASSERT_EQ(engine.smoothMap[static_cast<size_t>(scene.h / 2) * scene.w + 3 * scene.w / 4], 0.0);

    CImageDeconvolutionEngine base;
    const std::vector<double> without = scene.Run(base, halfFlat, 0.0005, false);
    EXPECT_NE(withPrior, without);
    EXPECT_LT(std::fabs(withPrior[flat] - kFlat), std::fabs(without[flat] - kFlat) + 1e-15);

    // A map given by the caller lasts until the next SetInput, which computes it again.
    std::vector<double> zeros(scene.Count(), 0.0);
    ASSERT_EQ(engine.SetSmoothRegionMap(zeros.data(), 1000.0), 0);
    ASSERT_EQ(engine.Deconvolve(0.0005), 0);
    EXPECT_EQ(Copy(engine.GetResult(), scene.Count()), without);
    ASSERT_EQ(engine.SetInput(halfFlat.data()), 0);
    EXPECT_EQ(engine.smoothMap[flat], 1.0);
    EXPECT_EQ(engine.SetSmoothRegionMap(nullptr, 1.0), -1);
}

TEST(LocalPriorEngine, AKeptMapGivesWhatComputingItAgainGives) {
    Scene scene;
    const std::vector<double> halfFlat = scene.HalfFlat();
    CImageDeconvolutionEngineHighOrder computed;
    const std::vector<double> expected = scene.Run(computed, halfFlat);
    const std::vector<double> map = Copy(computed.smoothMap, scene.Count());
    ASSERT_GT(std::count(map.begin(), map.end(), 1.0), 100);

    // Another engine, last given a plane without smooth regions, takes the kept map.
    CImageDeconvolutionEngineHighOrder kept;
    scene.Run(kept, scene.blurred);
    ASSERT_EQ(kept.SetInputWithSmoothRegionMap(halfFlat.data(), map.data()), 0);
    kept.SetHighOrderMode(129);
    ASSERT_EQ(kept.Deconvolve(0.002), 0);
    EXPECT_EQ(Copy(kept.GetResult(), scene.Count()), expected);
    EXPECT_TRUE(std::equal(kept.observedGradY, kept.observedGradY + scene.Count(), computed.observedGradY));
    EXPECT_EQ(kept.SetInputWithSmoothRegionMap(halfFlat.data(), nullptr), -1);
    EXPECT_EQ(kept.SetInputWithSmoothRegionMap(nullptr, map.data()), -1);
}

// The natural-prior engine (whose row loop takes a shortcut where the linear piece must win)
// against the literal scheme with the full step at every pixel, on a plane with a smooth region
// and gradients on both sides of the threshold.
TEST(NaturalPriorEngine, MatchesTheLiteralSchemeWithTheFullStep) {
    Scene scene;
    const std::vector<double> halfFlat = scene.HalfFlat();
    CImageDeconvolutionEngineNaturalPrior engine;
    ASSERT_EQ(engine.Initialize(nullptr, scene.w, scene.h, 0), 0);
    ASSERT_EQ(engine.SetKernel(scene.kernel.data(), scene.kw, scene.kh), 0);
    engine.SetLocalPriorParameters(1000.0, 7, 7, 0.000144, 3);
    engine.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
    ASSERT_EQ(engine.SetInput(halfFlat.data()), 0);
    engine.iterations = 8;
    engine.tolerance = 0.0;
    ASSERT_EQ(engine.Deconvolve(0.001), 0);
    const std::vector<double> map = Copy(engine.smoothMap, scene.Count());
    const std::vector<double> ox = Copy(engine.observedGradX, scene.Count());
    const std::vector<double> oy = Copy(engine.observedGradY, scene.Count());
    ASSERT_GT(std::count(map.begin(), map.end(), 1.0), 100);
    fdtest::Reference reference(scene.w, scene.h);
    const std::vector<double> expected = reference.Run(
        halfFlat, scene.kernel, scene.kw, scene.kh, 0.001, 8, 1.0, 2.0, 0.0,
        [&](size_t i, double g, int c, double beta) {
            return CImageDeconvolutionEngineNaturalPrior::NaturalPriorStep(
                g, c == 0 ? ox[i] : oy[i], map[i] * (1000.0 / beta), beta, 0.0001, 1.0, 0.5, engine.priorOffset);
        });
    double largest = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        largest = std::max(largest, std::fabs(engine.GetResult()[i] - expected[i]));
    EXPECT_LT(largest, 1e-9);
}

TEST(HighOrderEngine, UnitWeightsGiveTheNaturalPriorResultAndFollowEachInput) {
    Scene scene;
    const std::vector<double> halfFlat = scene.HalfFlat();
    CImageDeconvolutionEngineNaturalPrior natural;
    const std::vector<double> expected = scene.Run(natural, halfFlat);
    CImageDeconvolutionEngineHighOrder highOrder;
    EXPECT_EQ(scene.Run(highOrder, halfFlat), expected);
    EXPECT_EQ(highOrder.highOrderMode, 129);
    EXPECT_EQ(highOrder.frequencyWeights[0], 1.0);

    // Twice in a row: the same as once.
    ASSERT_EQ(highOrder.SetHighOrderMode(129), 0);
    ASSERT_EQ(highOrder.SetHighOrderMode(129), 0);
    ASSERT_EQ(highOrder.Deconvolve(0.002), 0);
    EXPECT_EQ(Copy(highOrder.GetResult(), scene.Count()), expected);

    // A new plane without SetHighOrderMode: its own data term, not the previous plane's.
    ASSERT_EQ(highOrder.SetInput(scene.blurred.data()), 0);
    ASSERT_EQ(highOrder.Deconvolve(0.002), 0);
    CImageDeconvolutionEngineNaturalPrior fresh;
    EXPECT_EQ(Copy(highOrder.GetResult(), scene.Count()), scene.Run(fresh, scene.blurred));
    // The natural prior differs from the plain total variation on this plane.
    CImageDeconvolutionEngineLocalPrior local;
    EXPECT_NE(scene.Run(local, halfFlat), expected);
}

}  // namespace
