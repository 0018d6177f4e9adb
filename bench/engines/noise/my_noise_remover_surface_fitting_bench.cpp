// The denoising tool on a 1024 x 768 colour picture with Gaussian noise of deviation 0.05
// (dnStr 8), whole and split into its steps: reading and writing the pictures, the preparation of
// the constant-weight surface fit (the frequencies' banded factorisations and the two boundary
// systems) and the three channel solves, each at 1 and 8 threads (the argument). Beside them, the
// filtering steps of the other two denoisers on the same picture: the iterative denoiser's
// cross-bilateral filtering of the three residual planes (one round) and the sampling denoiser's
// weighted smoothing of one plane (100 blurs and 99 blends).
#include <benchmark/benchmark.h>

#include <omp.h>

#include <string>
#include <vector>

#include "bench/support/super_resolution_inputs.h"
#include "engines/noise/noise_generator.h"
#include "engines/noise/noise_remover.h"
#include "foundation/my_bilateral_filtering.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/weighted_surface_fit.h"
#include "harness/noise_remover_tester.h"
#include "tests/support/temp_dir.h"

namespace {

// Times a denoising run as a whole and then its parts in isolation, so that a change in the total
// can be traced to a step. The benchmarks that need a picture share one set of noisy planes, built
// once and read through a const reference. Set-up that should not count, such as writing the input
// file or drawing weights, stands before the state loop. Where a checked step fails, SkipWithError
// ends the benchmark, so the result shows as an error and not as a time.
constexpr int kW = 1024, kH = 768;
constexpr size_t kPlane = static_cast<size_t>(kW) * kH;
constexpr double kStrength = 8.0;

const std::vector<double>& NoisyPlanes() {
    // Built on the first call and kept for the life of the process. The three channels lie one
    // after another, so channel c starts at c * kPlane, for c = 2 at 1,572,864.
    static const std::vector<double> noisy = [] {
        const std::vector<double> clean = TexturedColourPlanes(kW, kH);
        std::vector<double> planes(clean.size());
        CTWNoiseGenerator::AddGaussianNoise(clean.data(), planes.data(), kW, kH, 3, 0.0, 0.05, 2024);
        return planes;
    }();
    return noisy;
}

void BM_DenoiseTool(benchmark::State& state) {
    TempDir dir;
    const std::string in = dir.file("noisy.png"), out = dir.file("denoised.png");
    if (CMySimpleImageIO::SaveImagePlanesA(NoisyPlanes().data(), kW, kH, 3, in.c_str()) != 0)
        return state.SkipWithError("cannot write the input");
    // argv needs writable char pointers, so the arguments live in named strings that lend their
    // data(); args has to outlive the calls. to_string turns 8.0 into "8.000000".
    std::string args[] = {"RunDenoiseTool", in, out, std::to_string(kStrength)};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    for (auto _ : state)
        if (CTWNoiseRemoverTester::RunDenoiseTool(4, argv) != 0) return state.SkipWithError("the tool failed");
}

void BM_PictureReadAndWrite(benchmark::State& state) {
    TempDir dir;
    const std::string in = dir.file("noisy.png"), out = dir.file("copy.png");
    if (CMySimpleImageIO::SaveImagePlanesA(NoisyPlanes().data(), kW, kH, 3, in.c_str()) != 0)
        return state.SkipWithError("cannot write the input");
    for (auto _ : state) {
        int w = 0, h = 0, c = 0;
        double* planes = CMySimpleImageIO::LoadImagePlanes(in.c_str(), &w, &h, &c);
        if (!planes || CMySimpleImageIO::SaveImagePlanesA(planes, w, h, c, out.c_str()) != 0)
            return state.SkipWithError("cannot read or write");
        // The loaded planes belong to the caller and are released inside the timing; without this
        // each iteration would keep about 18.9 MB (3 x 786,432 doubles).
        std::free(planes);
    }
}

void BM_SurfaceFitPreparation(benchmark::State& state) {
    // Has to come before Prepare, since the count governs only parallel regions entered
    // afterwards.
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const std::vector<double> weights(kPlane, kStrength);
    for (auto _ : state) {
        // A fresh fit per iteration keeps Prepare from starting on what an earlier call left;
        // construction and destruction are timed with it.
        WeightedSurfaceFit fit;
        if (fit.Prepare(weights.data(), kW, kH) != 0) return state.SkipWithError("prepare failed");
    }
}

void BM_SurfaceFitSolvesOfThreeChannels(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const std::vector<double> weights(kPlane, kStrength);
    std::vector<double> result(3 * kPlane);
    // Prepare takes the weights and the size but no picture, so one preparation serves all three
    // channels and the loop times Fit alone.
    WeightedSurfaceFit fit;
    if (fit.Prepare(weights.data(), kW, kH) != 0) return state.SkipWithError("prepare failed");
    for (auto _ : state)
        for (int c = 0; c < 3; ++c)
            if (fit.Fit(NoisyPlanes().data() + c * kPlane, result.data() + c * kPlane) != 0)
                return state.SkipWithError("solve failed");
}

void BM_ResidualBilateralFilteringOfThreeChannels(benchmark::State& state) {
    std::vector<double> output(3 * kPlane);
    for (auto _ : state)
        for (int c = 0; c < 3; ++c) {
            BilateralFilterParams f{};
            // Input and guide are the same plane, so each channel is filtered by its own edges,
            // with the noisy planes in the place of residuals.
            f.input = f.guide = NoisyPlanes().data() + c * kPlane;
            f.output = output.data() + c * kPlane;
            f.width = kW;
            f.height = kH;
            f.unitScale = 1.0;
            f.sigmaSpatial = 3.0;
            f.sigmaRange = 0.2;
            if (CMyBilateralFiltering::FilterCrossFast(&f) != 0) return state.SkipWithError("filter failed");
        }
}

void BM_WeightedSmoothingOfOnePlane(benchmark::State& state) {
    CTWNoiseRemover remover;
    if (remover.Initialize(kW, kH, 1, 1.0, 1.05) != 0) return state.SkipWithError("set-up failed");
    // Seed first, then draw: the weights are filled once before the loop, and each timed call
    // reads the same ones.
    remover.SetSeed(5);
    std::vector<double> weights(kPlane), output(kPlane);
    RandomWeightsParams draw{weights.data(), kW, kH, 3, 3};
    remover.FillRandomWeights(&draw);
    WeightedSmoothParams p{NoisyPlanes().data(), weights.data(), output.data(), kW, kH};
    for (auto _ : state)
        if (remover.SmoothWithWeights(&p) != 0) return state.SkipWithError("smoothing failed");
}

}  // namespace

// The fixed count stops the library from repeating a run measured in seconds to reach its minimum
// time.
BENCHMARK(BM_DenoiseTool)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PictureReadAndWrite)->Unit(benchmark::kMillisecond);
// By default the library goes by the CPU time of the main thread, which leaves out the work of
// OpenMP's other threads; UseRealTime goes by the wall clock.
BENCHMARK(BM_SurfaceFitPreparation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurfaceFitSolvesOfThreeChannels)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResidualBilateralFilteringOfThreeChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeightedSmoothingOfOnePlane)->Unit(benchmark::kMillisecond);
