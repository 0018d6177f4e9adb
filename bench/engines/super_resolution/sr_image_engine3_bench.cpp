// The projection engines on a 512 x 384 colour picture at 2x and 4x.
// CSRImageEngine3::Upsample: 300 spatial projection rounds, then 20 deconvolution passes; per
// pass beside the bare FFTs of a pass at the output size: for each of the three channels the
// deconvolution's input transform and inner iterations and the re-blur's transforms, counted as
// 3 (inner + 1.5) real round trips. projection is the time of the 300 spatial rounds; the
// benchmark's own time covers one projection alone and one whole enlargement.
// CSRImageEngine2::Upsample: 100 frequency-domain rounds of one real round trip per channel.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/support/bare_real_fft.h"
#include "bench/support/super_resolution_inputs.h"
#include "engines/super_resolution/sr_image_engine3.h"

namespace {

double RealPairSeconds(int width, int height) {
    BareRealRoundTrip bare(width, height);
    const std::vector<double> plane(static_cast<size_t>(width) * height, 0.5);
    return MeanSeconds([&] { benchmark::DoNotOptimize(bare.Run(plane.data())[0]); });
}

void BM_SRImageEngine3(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    const std::vector<double> input = TexturedColourPlanes(512, 384);
    CSRImageEngine3 engine;
    if (engine.InitializeDeconvolution(512, 384, 3, factor, 1.4, 0.7) != kProjectionOk)
        return state.SkipWithError("set-up failed");
    std::vector<double> output(static_cast<size_t>(factor) * factor * input.size());
    double projection = 0.0, whole = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        engine.RefineByBackProjection(input.data(), output.data(), factor, 1);
        projection += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine.Upsample(input.data(), output.data()));
        whole += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double runs = static_cast<double>(state.iterations());
    const double inner = static_cast<double>(engine.laterDeconvolver->InnerIterationsRun());
    state.counters["passes"] = 20;
    state.counters["inner_iterations"] = inner;
    state.counters["projection"] = projection / runs;
    state.counters["time_per_pass"] = (whole - projection) / runs / 20.0;
    state.counters["fft_time_per_pass"] = 3.0 * (inner + 1.5) * RealPairSeconds(engine.outWidth, engine.outHeight);
}

void BM_SRImageEngine2(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    const std::vector<double> input = TexturedColourPlanes(512, 384);
    CSRImageEngine2 engine;
    if (engine.Initialize(512, 384, 3, factor, 1.4) != kProjectionOk) return state.SkipWithError("set-up failed");
    std::vector<double> output(static_cast<size_t>(factor) * factor * input.size());
    QuietStdout quiet;  // one error line per round
    for (auto _ : state) benchmark::DoNotOptimize(engine.Upsample(input.data(), output.data()));
    state.counters["rounds"] = 100;
    state.counters["time_per_round"] =
        benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fft_time_per_round"] = 3.0 * RealPairSeconds(engine.outWidth, engine.outHeight);
}

}  // namespace

BENCHMARK(BM_SRImageEngine3)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SRImageEngine2)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
