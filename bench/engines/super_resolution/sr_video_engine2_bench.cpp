// CSRVideoEngine2: 2x (2 rounds) and 4x (8 rounds) enlargement of a 512 x 384 colour frame with
// the bilinear resampling of its frame loop (the benchmark's time), and the numerical work of one
// round beside the bare FFTs it needs at the output size (inner + 1.5 real round trips, as for
// CSRImageEngine).
#include <benchmark/benchmark.h>

#include "bench/support/bare_real_fft.h"
#include "bench/support/super_resolution_inputs.h"
#include "engines/super_resolution/sr_video_engine2.h"

namespace {

void BM_SRVideoEngine2(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    const int rounds = factor == 2 ? 2 : 8;
    const imaging::Picture input = TexturedColourPicture(512, 384);
    CSRVideoEngine2 engine;
    if (engine.Initialize(512, 384, factor) != kSROk) return state.SkipWithError("set-up failed");
    imaging::Picture output;
    output.Create24(engine.outWidth, engine.outHeight);
    QuietStdout quiet;
    for (auto _ : state) benchmark::DoNotOptimize(engine.UpsampleImage(&input, &output, 'B', nullptr, 0));

    const double inner = static_cast<double>(engine.deconvolver->InnerIterationsRun());
    BareRealRoundTrip bare(engine.outWidth, engine.outHeight);
    const std::vector<double> plane(static_cast<size_t>(engine.outWidth) * engine.outHeight, 0.5);
    const double pair = MeanSeconds([&] { benchmark::DoNotOptimize(bare.Run(plane.data())[0]); });
    state.counters["rounds"] = rounds;
    state.counters["inner_iterations"] = inner;
    state.counters["time_per_round"] = LumaRoundSeconds(engine, 0.00002);
    state.counters["fft_time_per_round"] = (inner + 1.5) * pair;
}

}  // namespace

BENCHMARK(BM_SRVideoEngine2)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
