// CSRImageEngine: 2x (20 rounds) and 4x (8 rounds) enlargement of a 512 x 384 colour picture, per
// round beside the bare FFTs of a round at the output size. The benchmark's time is the whole
// enlargement (resampling, colour conversion, the rounds with their diagnostic pictures, the final
// sharpening); time_per_round is the numerical work of one round (deconvolution and re-blur), and
// fft_time_per_round the bare transforms it needs: the deconvolution's input transform and inner
// iterations and the re-blur, counted as inner + 1.5 real round trips.
#include <benchmark/benchmark.h>

#include "bench/support/bare_real_fft.h"
#include "bench/support/super_resolution_inputs.h"
#include "engines/super_resolution/sr_image_engine.h"
#include "tests/support/working_directory.h"

namespace {

void BM_SRImageEngine(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    const int rounds = factor == 2 ? 20 : 8;
    ScopedWorkingDirectory dir;  // the diagnostic pictures
    const imaging::Picture input = TexturedColourPicture(512, 384);
    CSRImageEngine engine;
    if (engine.Initialize(512, 384, factor) != kSROk) return state.SkipWithError("set-up failed");
    imaging::Picture output;
    output.Create24(engine.outWidth, engine.outHeight);
    QuietStdout quiet;
    for (auto _ : state) benchmark::DoNotOptimize(engine.Upsample(&input, &output));

    const double inner = static_cast<double>(engine.deconvolver->InnerIterationsRun());
    BareRealRoundTrip bare(engine.outWidth, engine.outHeight);
    const std::vector<double> plane(static_cast<size_t>(engine.outWidth) * engine.outHeight, 0.5);
    const double pair = MeanSeconds([&] { benchmark::DoNotOptimize(bare.Run(plane.data())[0]); });
    state.counters["rounds"] = rounds;
    state.counters["inner_iterations"] = inner;
    state.counters["time_per_round"] = LumaRoundSeconds(engine, engine.weight);
    state.counters["fft_time_per_round"] = (inner + 1.5) * pair;
}

}  // namespace

BENCHMARK(BM_SRImageEngine)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
