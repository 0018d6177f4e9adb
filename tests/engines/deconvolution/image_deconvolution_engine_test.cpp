/*
 * Checks the frequency-domain deconvolution engines against computations written out in the tests.
 * A Scene blurs a texture with a known kernel and loads an engine through Initialize, then
 * SetKernel and SetInput in either order, before Deconvolve runs and GetResult is read. The base
 * engine is compared with the full-spectrum Reference, its limits and refusals are probed, and its
 * ringing layers are rebuilt from separate runs. The derived engines are then judged by
 * restoration quality and by equality across thread counts, and the RGB holder by the planes and
 * kernel it stores.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_deconvolution_engine_high_order.h"
#include "engines/deconvolution/image_deconvolution_engine_local_prior.h"
#include "engines/deconvolution/image_deconvolution_engine_natural_prior.h"
#include "engines/deconvolution/image_deconvolution_engine_rgb.h"
#include "engines/deconvolution/video_sr_deconvolution_engine.h"
#include "foundation/fft_processor.h"
#include "foundation/fft_shift.h"
#include "foundation/image_differences.h"
#include "foundation/kernel_generation.h"
#include "tests/engines/deconvolution/frequency_domain_test_support.h"
#include "tests/support/omp_threads.h"

namespace {

using fdtest::Copy;
using fdtest::Reference;

// Soft threshold by 1/beta, the minimiser of |w| + beta/2 (w - g)^2: a gradient of -0.3 becomes
// -0.2 at beta 10 and 0 at beta 2, where the threshold 0.5 exceeds it. It serves as the step
// function of the Reference runs.
double BaseStep(double g, double beta) {
    const double m = std::fabs(g) - 1.0 / beta;
    return m > 0.0 ? (g < 0.0 ? -m : m) : 0.0;
}

// The length of b sets the range, so a has to point to at least that many samples.
double MaxDifference(const double* a, const std::vector<double>& b) {
    double d = 0.0;
    for (size_t i = 0; i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// A sharp plane, its kernel and the blurred plane made from both. Members are initialised in the
// order of their declaration, so blurred has to stay behind sharp and kernel; noise goes into
// blurred only, and sharp remains the truth to compare with.
struct Scene {
    int w, h, kw, kh;
    std::vector<double> sharp, kernel, blurred;
    Scene(int width, int height, int kernelWidth, int kernelHeight, double noise = 0.0)
        : w(width), h(height), kw(kernelWidth), kh(kernelHeight), sharp(Texture(width, height)),
          kernel(fdtest::MotionKernel(kernelWidth, kernelHeight)),
          blurred(fdtest::Blur(sharp, width, height, kernel, kernelWidth, kernelHeight)) {
        if (noise > 0.0) fdtest::AddNoise(blurred, noise);
    }
    size_t Count() const { return static_cast<size_t>(w) * h; }
    template <class Engine>
    void SetUp(Engine& engine) const {
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. The engine has to be initialised first, because it refuses a kernel or a plane
        // before that.
        ASSERT_EQ(engine.Initialize(nullptr, w, h, 0), 0);
        ASSERT_EQ(engine.SetKernel(kernel.data(), kw, kh), 0);
        ASSERT_EQ(engine.SetInput(blurred.data()), 0);
    }
};

// The half-spectrum engine against the literal full-spectrum scheme, even and odd sizes (odd
// sizes move the difference operators by one sample, which the engine must reproduce).
TEST(ImageDeconvolutionEngine, MatchesTheFullSpectrumSchemeForEvenAndOddSizes) {
    for (auto size : std::vector<std::pair<int, int>>{{16, 12}, {15, 11}, {16, 11}, {15, 12}}) {
        Scene scene(size.first, size.second, 5, 3, 0.01);
        CImageDeconvolutionEngine engine;
        scene.SetUp(engine);
        // Six iterations are three passes per stage, so the nine stages make the 27 inner
        // iterations expected below.
        engine.iterations = 6;
        engine.tolerance = 0.0;  // fixed pass counts: no stop decision can tip on rounding
        ASSERT_EQ(engine.Deconvolve(0.01), 0);
        Reference reference(scene.w, scene.h);
        // Weight, budget, beta0, factor and tolerance repeat what the engine runs with; a changed
        // engine default for beta0 or the factor has to be followed here.
        const std::vector<double> expected =
            reference.Run(scene.blurred, scene.kernel, scene.kw, scene.kh, 0.01, 6, 1.0, 2.0, 0.0,
                          [](size_t, double g, int, double beta) { return BaseStep(g, beta); });
        EXPECT_LT(MaxDifference(engine.GetResult(), expected), 1e-9) << size.first << " x " << size.second;
        EXPECT_EQ(engine.StagesRun(), 9);  // betaMax 500: beta 1 ... 256
        EXPECT_EQ(engine.InnerIterationsRun(), 27);
    }
}

TEST(ImageDeconvolutionEngine, WithTheStopTestItAgreesWithTheFullSpectrumScheme) {
    Scene scene(32, 24, 7, 7, 0.005);
    CImageDeconvolutionEngine engine;
    scene.SetUp(engine);
    ASSERT_EQ(engine.Deconvolve(0.002), 0);
    Reference reference(scene.w, scene.h);
    // The engine runs on its defaults here, so 50, 1.0, 2.0 and 0.0005 have to stay equal to them.
    // Weight 0.002 gives betaMax 2500: the stop threshold is 3125 at beta 1 and about 0.00075 at
    // beta 2048, so both loose and tight stop decisions are compared.
    const std::vector<double> expected =
        reference.Run(scene.blurred, scene.kernel, scene.kw, scene.kh, 0.002, 50, 1.0, 2.0, 0.0005,
                      [](size_t, double g, int, double beta) { return BaseStep(g, beta); });
    EXPECT_LT(MaxDifference(engine.GetResult(), expected), 1e-9);
}

TEST(ImageDeconvolutionEngine, ContinuationLimits) {
    Scene scene(24, 20, 5, 5);
    CImageDeconvolutionEngine engine;
    scene.SetUp(engine);
    // Above 5 betaMax is below beta0: the result is the observed plane itself.
    for (double weight : {5.01, 100.0}) {
        // Weight 5.01 gives lambda 0.00998 and betaMax 0.998, just below beta0 1. No stage runs,
        // so the plane never passes through a transform and can be compared exactly.
        ASSERT_EQ(engine.Deconvolve(weight), 0);
        EXPECT_EQ(Copy(engine.GetResult(), scene.Count()), scene.blurred) << weight;
        EXPECT_EQ(engine.StagesRun(), 0);
    }
    // At or below 1e-12 (negative included) the whole continuation to 2^20 runs: 21 stages.
    engine.iterations = 2;
    for (double weight : {1e-12, 0.0, -4.0}) {
        ASSERT_EQ(engine.Deconvolve(weight), 0);
        EXPECT_EQ(engine.betaMax, 1048576.0);
        EXPECT_EQ(engine.StagesRun(), 21) << weight;
        EXPECT_EQ(engine.InnerIterationsRun(), 21) << weight;
    }
    // A budget below 2 runs no inner iteration; a negative one neither (not 2^31 of them).
    for (int budget : {0, 1, -1}) {
        engine.iterations = budget;
        ASSERT_EQ(engine.Deconvolve(0.001), 0);
        // The engine has already deconvolved this plane above, so equality also shows that a call
        // starts from the input and not from the previous result.
        EXPECT_EQ(Copy(engine.GetResult(), scene.Count()), scene.blurred) << budget;
        EXPECT_EQ(engine.InnerIterationsRun(), 0);
    }
    // Defaults and weight 0.001: 13 stages, beta 1 ... 4096.
    engine.SetDefaultParameters();
    ASSERT_EQ(engine.Deconvolve(0.001), 0);
    EXPECT_EQ(engine.betaMax, 5000.0);
    EXPECT_EQ(engine.StagesRun(), 13);
}

// The base engine accepts the setters of its derived engines and answers 0, so callers can drive
// every engine through one sequence of calls. The comparison is exact because both runs have to do
// the same arithmetic.
TEST(ImageDeconvolutionEngine, HooksOfTheBaseEngineChangeNothing) {
    Scene scene(24, 20, 5, 3, 0.01);
    CImageDeconvolutionEngine plain, hooked;
    scene.SetUp(plain);
    scene.SetUp(hooked);
    std::vector<double> map(scene.Count(), 1.0);
    EXPECT_EQ(hooked.SetSmoothRegionMap(map.data(), 1000.0), 0);
    EXPECT_EQ(hooked.ComputeSmoothRegionMap(1000.0, 15, 15, 0.000144, 9), 0);
    EXPECT_EQ(hooked.SetLocalPriorParameters(1000.0, 15, 15, 0.000144, 9), 0);
    EXPECT_EQ(hooked.SetNaturalPriorParameters(0.0001, 0.5, 1.0), 0);
    EXPECT_EQ(hooked.SetHighOrderMode(129), 0);
    // Null tells a caller that this engine offers no solution spectrum; the thread-count test
    // below relies on it to skip that comparison.
    EXPECT_EQ(hooked.GetResultSpectrum(), nullptr);
    ASSERT_EQ(plain.Deconvolve(0.002), 0);
    ASSERT_EQ(hooked.Deconvolve(0.002), 0);
    EXPECT_EQ(Copy(hooked.GetResult(), scene.Count()), Copy(plain.GetResult(), scene.Count()));
}

// Kernel and plane may arrive in either order, and a plane given to Initialize stands in for
// SetInput. All three engines have to agree exactly, not just within rounding.
TEST(ImageDeconvolutionEngine, CallingOrdersAndTheResultAsInput) {
    Scene scene(20, 16, 5, 5, 0.01);
    CImageDeconvolutionEngine usual, inputFirst, planeAtInitialize;
    scene.SetUp(usual);
    ASSERT_EQ(inputFirst.Initialize(nullptr, scene.w, scene.h, 0), 0);
    ASSERT_EQ(inputFirst.SetInput(scene.blurred.data()), 0);
    ASSERT_EQ(inputFirst.SetKernel(scene.kernel.data(), scene.kw, scene.kh), 0);
    ASSERT_EQ(planeAtInitialize.Initialize(scene.blurred.data(), scene.w, scene.h, 7), 0);
    EXPECT_EQ(planeAtInitialize.flag, 7);
    ASSERT_EQ(planeAtInitialize.SetKernel(scene.kernel.data(), scene.kw, scene.kh), 0);
    for (CImageDeconvolutionEngine* e : {&usual, &inputFirst, &planeAtInitialize}) ASSERT_EQ(e->Deconvolve(0.003), 0);
    // Copied out because the same engine deconvolves again below and its result plane then
    // changes.
    const std::vector<double> expected = Copy(usual.GetResult(), scene.Count());
    EXPECT_EQ(Copy(inputFirst.GetResult(), scene.Count()), expected);
    EXPECT_EQ(Copy(planeAtInitialize.GetResult(), scene.Count()), expected);

    // Deconvolving the engine's own result plane again: the same as from a copy of it.
    CImageDeconvolutionEngine fromCopy;
    scene.SetUp(fromCopy);
    // The later SetInput replaces the blurred plane that SetUp loaded.
    ASSERT_EQ(fromCopy.SetInput(expected.data()), 0);
    ASSERT_EQ(fromCopy.Deconvolve(0.003), 0);
    // Here the input pointer is the engine's own result plane, which the next run also writes. The
    // run has to read the original values throughout, or it would differ from the one fed by a
    // copy.
    ASSERT_EQ(usual.SetInput(usual.GetResult()), 0);
    ASSERT_EQ(usual.Deconvolve(0.003), 0);
    EXPECT_EQ(Copy(usual.GetResult(), scene.Count()), Copy(fromCopy.GetResult(), scene.Count()));
}

// In these cases -1 stands for a missing plane, kernel or initialisation or an unusable argument,
// and -2 for a kernel that does not fit or a continuation that cannot end. A refusal leaves the
// engine usable, which the later successful calls on the same object show.
TEST(ImageDeconvolutionEngine, RefusesWhatItCannotDeconvolve) {
    Scene scene(16, 12, 5, 5);
    CImageDeconvolutionEngine uninitialised;
    EXPECT_EQ(uninitialised.Deconvolve(0.01), -1);
    EXPECT_EQ(uninitialised.SetKernel(scene.kernel.data(), 5, 5), -1);
    EXPECT_EQ(uninitialised.SetInput(scene.blurred.data()), -1);
    EXPECT_EQ(uninitialised.GetResult(), nullptr);

    CImageDeconvolutionEngine tooSmall;
    EXPECT_EQ(tooSmall.Initialize(nullptr, 1, 12, 0), -1);

    CImageDeconvolutionEngine engine;
    ASSERT_EQ(engine.Initialize(nullptr, scene.w, scene.h, 0), 0);
    EXPECT_EQ(engine.Initialize(nullptr, scene.w, scene.h, 0), -1);  // once per engine
    EXPECT_EQ(engine.Deconvolve(0.01), -1);                          // no plane, no kernel
    ASSERT_EQ(engine.SetInput(scene.blurred.data()), 0);
    EXPECT_EQ(engine.Deconvolve(0.01), -1);  // no kernel
    std::vector<double> out(scene.Count());
    EXPECT_EQ(engine.Reconvolve(scene.blurred.data(), out.data()), -1);
    // A kernel larger than the plane in one direction only is refused, not written out of bounds.
    std::vector<double> wide(17 * 3, 1.0 / 51);
    EXPECT_EQ(engine.SetKernel(wide.data(), 17, 3), -2);
    std::vector<double> tall(3 * 13, 1.0 / 39);
    EXPECT_EQ(engine.SetKernel(tall.data(), 3, 13), -2);
    // A refused kernel does not count as set, so the engine still has none.
    EXPECT_EQ(engine.Deconvolve(0.01), -1);
    EXPECT_EQ(engine.SetKernel(nullptr, 3, 3), -1);
    // A kernel of exactly the plane size is used unpadded.
    std::vector<double> whole(scene.Count(), 0.0);
    // A single sample of 1 keeps the kernel at unit sum.
    whole[0] = 1.0;
    EXPECT_EQ(engine.SetKernel(whole.data(), scene.w, scene.h), 0);
    EXPECT_EQ(engine.Deconvolve(0.01), 0);
    ASSERT_EQ(engine.SetKernel(scene.kernel.data(), 5, 5), 0);
    ASSERT_EQ(engine.SetInput(nullptr), 0);
    EXPECT_EQ(engine.Deconvolve(0.01), -1);  // the plane was cleared
    ASSERT_EQ(engine.SetInput(scene.blurred.data()), 0);
    // Continuations that would never end.
    engine.betaFactor = 1.0;
    EXPECT_EQ(engine.Deconvolve(0.01), -2);
    engine.betaFactor = 2.0;
    engine.beta0 = 0.0;
    EXPECT_EQ(engine.Deconvolve(0.01), -2);
    engine.beta0 = 1.0;
    EXPECT_EQ(engine.Deconvolve(0.01), 0);
}

TEST(ImageDeconvolutionEngine, ReconvolveIsTheCircularBlurOfTheModel) {
    Scene scene(20, 14, 5, 3);
    CImageDeconvolutionEngine engine;
    scene.SetUp(engine);
    std::vector<double> out(scene.Count());
    // Agreement needs the same kernel orientation as the blur. The 5 x 3 kernel has its samples in
    // rows 0, 0, 1, 1, 2 and, turned by 180 degrees, in 0, 1, 1, 2, 2, so a flipped kernel would
    // show.
    ASSERT_EQ(engine.Reconvolve(scene.sharp.data(), out.data()), 0);
    EXPECT_LT(MaxDifference(out.data(), scene.blurred), 1e-12);
}

// Each layer compares the plain result with a deconvolution at a larger weight, and the weighted
// layers are subtracted from the plain result. A second engine recomputes the parts one by one.
TEST(ImageDeconvolutionEngine, RingingLayers) {
    Scene scene(32, 24, 7, 5, 0.005);
    CImageDeconvolutionEngine engine, plain;
    scene.SetUp(engine);
    scene.SetUp(plain);
    ASSERT_EQ(plain.Deconvolve(0.001), 0);
    const std::vector<double> expected = Copy(plain.GetResult(), scene.Count());

    // All layer weights 0: the plain deconvolution; nothing is handed out without keepLayers.
    const double zeros[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    ASSERT_EQ(engine.DeconvolveWithRingingLayers(0.001, 0, 0, -1, zeros, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Copy(engine.GetResult(), scene.Count()), expected);

    // Layer count -1 reads five weights; the second and fourth layers are skipped.
    const double weights[5] = {0.5, 0.0, 1.5, 1e-11, 2.0};
    double *ringing = nullptr, *differences = nullptr, *base = nullptr, *others = nullptr;
    ASSERT_EQ(engine.DeconvolveWithRingingLayers(0.001, 0, 0, -1, weights, 1, &ringing, &differences, &base, &others),
              0);
    const size_t n = scene.Count();
    EXPECT_EQ(Copy(base, n), expected);
    std::vector<double> corrected = expected;
    for (int k = 0; k < 5; ++k) {
        const bool used = k != 1 && k != 3;
        if (used) {
            ASSERT_EQ(plain.Deconvolve(0.001 * std::pow(2.0, k + 1)), 0);  // the factor doubles even past skips
            EXPECT_EQ(Copy(others + k * n, n), Copy(plain.GetResult(), n)) << k;
            for (size_t i = 0; i < n; ++i) {
                // Differences are stored as display values: -1 to 1 maps to 0 to 1, and no
                // difference gives 0.5.
                EXPECT_DOUBLE_EQ(differences[k * n + i], (base[i] - others[k * n + i]) * 0.5 + 0.5);
                corrected[i] -= weights[k] * ringing[k * n + i];
            }
        } else {
            // Skipped layers still occupy their plane, filled with zeros, so layer k starts at k *
            // n whatever the weights are.
            EXPECT_EQ(Copy(others + k * n, n), std::vector<double>(n, 0.0)) << k;
            EXPECT_EQ(Copy(ringing + k * n, n), std::vector<double>(n, 0.0)) << k;
        }
    }
    EXPECT_LT(MaxDifference(engine.GetResult(), corrected), 1e-12);
    EXPECT_GT(MaxDifference(engine.GetResult(), expected), 1e-6);  // the layers did change the result
    // The four buffers belong to the caller and are released with free.
    for (double* p : {ringing, differences, base, others}) std::free(p);

    // The refusals are a layer count of 0, missing weights, and keepLayers without pointers to
    // receive the planes.
    EXPECT_EQ(engine.DeconvolveWithRingingLayers(0.001, 0, 0, 0, weights, 0, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(engine.DeconvolveWithRingingLayers(0.001, 0, 0, 3, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(engine.DeconvolveWithRingingLayers(0.001, 0, 0, 3, weights, 1, nullptr, nullptr, nullptr, nullptr), -1);
}

// End to end: a textured plane blurred by a motion kernel with a little noise is restored by
// every engine to a PSNR clearly above the blurred input's.
TEST(FrequencyDomainEngines, RestoreAMotionBlurredTexturedPlane) {
    Scene scene(96, 80, 9, 9, 0.003);
    const double blurredPsnr = Psnr(scene.blurred.data(), scene.sharp);
    struct Case {
        const char* name;
        std::unique_ptr<CImageDeconvolutionEngine> engine;
        double weight;
    };
    std::vector<Case> cases;
    cases.push_back({"base", std::make_unique<CImageDeconvolutionEngine>(), 0.0001});
    cases.push_back({"local prior", std::make_unique<CImageDeconvolutionEngineLocalPrior>(), 0.0001});
    cases.push_back({"natural prior", std::make_unique<CImageDeconvolutionEngineNaturalPrior>(), 0.0001});
    cases.push_back({"high order", std::make_unique<CImageDeconvolutionEngineHighOrder>(), 0.0001});
    cases.push_back({"video", std::make_unique<CVideoSRDeconvolutionEngine>(), 0.0001});
    cases.push_back({"video 2", std::make_unique<CVideoSRDeconvolutionEngine2>(), 0.0001});
    for (Case& c : cases) {
        CImageDeconvolutionEngine& e = *c.engine;
        ASSERT_EQ(e.Initialize(nullptr, scene.w, scene.h, 0), 0);
        ASSERT_EQ(e.SetKernel(scene.kernel.data(), scene.kw, scene.kh), 0);
        // Each engine gets the same calls, whether or not it uses the priors or the mode.
        e.SetLocalPriorParameters(1000.0, 15, 15, 0.000144, 9);
        e.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
        ASSERT_EQ(e.SetInput(scene.blurred.data()), 0);
        e.SetHighOrderMode(129);
        ASSERT_EQ(e.Deconvolve(c.weight), 0);
        const double psnr = Psnr(e.GetResult(), scene.sharp);
        std::printf("%-14s blurred %.2f dB, restored %.2f dB, gain %.2f dB\n", c.name, blurredPsnr, psnr,
                    psnr - blurredPsnr);
        // A gain of 3 dB means about half the mean squared error of the blurred input.
        EXPECT_GT(psnr, blurredPsnr + 3.0) << c.name;
    }
}

// Every engine computes the same bits at any thread count and from run to run: a plane large
// enough to run over the team, with odd sizes that leave partial row blocks and column groups;
// also when the plane to deconvolve is the engine's own result, and for the solution spectrum.
TEST(FrequencyDomainEngines, BitIdenticalAtAnyThreadCount) {
    Scene scene(275, 251, 9, 7, 0.003);
    using Make = std::function<std::unique_ptr<CImageDeconvolutionEngine>()>;
    const std::pair<const char*, Make> engines[] = {
        {"base", [] { return std::make_unique<CImageDeconvolutionEngine>(); }},
        {"high order", [] { return std::make_unique<CImageDeconvolutionEngineHighOrder>(); }},
        {"video 2", [] { return std::make_unique<CVideoSRDeconvolutionEngine2>(); }},
    };
    for (const auto& [name, make] : engines) {
        std::vector<std::vector<double>> first;
        // The single-thread run comes first and becomes the reference for 3 and 8 threads.
        for (int threads : {1, 3, 8}) {
            ScopedOmpThreads team(threads);
            // A new engine is made inside the thread setting, so no state carries over from
            // another team size.
            std::unique_ptr<CImageDeconvolutionEngine> engine = make();
            ASSERT_EQ(engine->Initialize(nullptr, scene.w, scene.h, 0), 0);
            ASSERT_EQ(engine->SetKernel(scene.kernel.data(), scene.kw, scene.kh), 0);
            engine->SetLocalPriorParameters(1000.0, 5, 5, 0.0005, 3);
            engine->SetNaturalPriorParameters(0.0001, 0.5, 1.0);
            ASSERT_EQ(engine->SetInput(scene.blurred.data()), 0);
            engine->SetHighOrderMode(129);
            engine->iterations = 8;
            std::vector<std::vector<double>> results;
            ASSERT_EQ(engine->Deconvolve(0.002), 0);
            // With a single inner iteration the comparison would not cover a pass that starts from
            // an earlier pass's output.
            ASSERT_GT(engine->InnerIterationsRun(), 1) << name;
            results.push_back(Copy(engine->GetResult(), scene.Count()));
            if (ComplexSpectrum* spectrum = engine->GetResultSpectrum())
                results.push_back(Copy(&spectrum->re, 2 * scene.Count()));
            ASSERT_EQ(engine->SetInput(engine->GetResult()), 0);
            // The mode is set again after the new input, in the same order as for the first run.
            engine->SetHighOrderMode(129);
            ASSERT_EQ(engine->Deconvolve(0.002), 0);
            results.push_back(Copy(engine->GetResult(), scene.Count()));
            if (first.empty()) first = results;
            // Whole vectors are compared inside EXPECT_TRUE so that a failure prints the engine
            // and thread count and not several hundred thousand samples.
            EXPECT_TRUE(results == first) << name << " at " << threads << " threads";
        }
    }
}

TEST(ImageDeconvolutionEngineRGB, HoldsThreePlanesAndHandsTheKernelOn) {
    // Only Deconvolve is supplied here, so everything checked below is the holder's own behaviour.
    struct Concrete : CImageDeconvolutionEngineRGB {
        int Deconvolve(double) override { return 0; }
    };
    Scene scene(12, 10, 3, 3);
    std::vector<double> planes(3 * scene.Count());
    // The 360 values are all different, so a plane stored at a wrong offset would be noticed.
    // Reversing them later changes each sample, which shows that SetInput really replaces the
    // planes.
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = 0.001 * static_cast<double>(i);
    Concrete holder;
    EXPECT_EQ(holder.SetInput(planes.data()), -1);
    ASSERT_EQ(holder.Initialize(planes.data(), scene.w, scene.h, 0), 0);
    EXPECT_EQ(Copy(holder.input, planes.size()), planes);
    ASSERT_EQ(holder.SetKernel(scene.kernel.data(), 3, 3), 0);
    // The kernel is looked up in the inner engine, since that is where the holder passes it.
    EXPECT_EQ(holder.engine->kernelWidth, 3);
    EXPECT_EQ(Copy(holder.engine->kernel, 9), scene.kernel);
    std::reverse(planes.begin(), planes.end());
    ASSERT_EQ(holder.SetInput(planes.data()), 0);
    EXPECT_EQ(Copy(holder.input, planes.size()), planes);
    EXPECT_EQ(holder.GetResult(), holder.output);
    EXPECT_EQ(holder.Reconvolve(planes.data(), holder.output), 0);
}

}  // namespace
