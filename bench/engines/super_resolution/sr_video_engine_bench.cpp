// CSRVideoEngine: the work of one 512 x 384 colour frame at 2x and 4x (chroma and luminance
// back-projected, the luminance refined in 10 rounds), per refinement round beside the bare FFTs
// of a round at the output size: the complex re-blur (one complex round trip) and the small
// deconvolution (its input transform and inner iterations, inner + 0.5 real round trips).
// back_projection is the time of one plane's back-projection, which the frame runs three times;
// time_per_round is the refinement's time without its back-projection and its first (large)
// deconvolution, over its 10 rounds.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/support/bare_real_fft.h"
#include "bench/support/super_resolution_inputs.h"
#include "engines/super_resolution/sr_video_engine.h"

namespace {

void BM_SRVideoEngine(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    const std::vector<double> yuv = TexturedColourPlanes(512, 384);
    const size_t in = 512 * 384;
    CSRVideoEngine engine;
    if (engine.Initialize(512, 384, factor, 0.00005) != kSROk) return state.SkipWithError("set-up failed");
    const size_t out = static_cast<size_t>(engine.outWidth) * engine.outHeight;
    std::vector<double> enlarged(3 * out);
    ResampleParams chroma = engine.resample;
    double backProjection = 0.0, refinement = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int c = 1; c < 3; ++c) {
            chroma.src = yuv.data() + c * in;
            chroma.dst = enlarged.data() + c * out;
            CMyImagePyramidToolkit::Upsample(&chroma, 2);
        }
        backProjection += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 2;
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine.RefineFrame(yuv.data(), enlarged.data(), nullptr));
        refinement += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double runs = static_cast<double>(state.iterations());
    // The refinement's own first deconvolution, by the large Gaussian at twice the weight.
    const double large = MeanSeconds(
        [&] {
            engine.largeDeconvolver->SetInput(enlarged.data());
            engine.largeDeconvolver->Deconvolve(2.0 * engine.weight);
        },
        1);

    const double inner = static_cast<double>(engine.smallDeconvolver->InnerIterationsRun());
    BareRealRoundTrip real(engine.outWidth, engine.outHeight);
    BareComplexRoundTrip complex(engine.outWidth, engine.outHeight);
    const std::vector<double> plane(out, 0.5);
    const double realPair = MeanSeconds([&] { benchmark::DoNotOptimize(real.Run(plane.data())[0]); });
    const double complexPair = MeanSeconds([&] { benchmark::DoNotOptimize(complex.Run(plane.data())); });
    state.counters["rounds"] = 10;
    state.counters["inner_iterations"] = inner;
    state.counters["back_projection"] = backProjection / runs;
    state.counters["time_per_round"] = (refinement / runs - backProjection / runs - large) / 10.0;
    state.counters["fft_time_per_round"] = complexPair + (inner + 0.5) * realPair;
}

}  // namespace

BENCHMARK(BM_SRVideoEngine)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
