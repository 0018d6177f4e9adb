// Blind deblurring of 1024 x 768 colour pictures with a 25 x 25 kernel: the engine routine on a
// textured scene (the deblur tool's defaults, 6 levels), and the deblur tool itself (RunDeblurTool:
// reading the PNG, the routine, writing the picture and the kernel) on a textured colour picture
// blurred by a bent motion stroke. Each run's time is split per level into the pyramid, the
// pre-sharpening, the padding, the kernel estimates and the non-blind deconvolutions (seconds, as
// counters named "L<level>_<step>"), with the totals per step and the padding's share of the run,
// so the dominant step shows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/support/quiet_stdout.h"
#include "bench/support/super_resolution_inputs.h"
#include "engines/blind_deblurring/blind_deconvolution_agent.h"
#include "engines/blind_deblurring/image_deblur_engine.h"
#include "foundation/my_simple_image_io.h"
#include "harness/image_deblur_engine_tester.h"
#include "kernel_library/system_initializer.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/working_directory.h"

namespace {

// The step times of the last run as counters; the whole run's seconds give the padding's share.
void LevelCounters(benchmark::State& state, double runSeconds) {
    double presharpen = 0.0, padding = 0.0, estimation = 0.0, deconvolution = 0.0;
    for (const BlindDeblurLevelTimes& t : CImageDeblurEngine::LastRunTimes()) {
        const std::string level = "L" + std::to_string(t.level) + "_";
        if (t.pyramid > 0.0) state.counters["pyramid"] = t.pyramid;
        state.counters[level + "presharpen"] = t.preSharpening;
        state.counters[level + "padding"] = t.padding;
        state.counters[level + "kernel"] = t.kernelEstimation;
        state.counters[level + "deconv"] = t.deconvolution;
        presharpen += t.preSharpening;
        padding += t.padding;
        estimation += t.kernelEstimation;
        deconvolution += t.deconvolution;
    }
    state.counters["presharpen_total"] = presharpen;
    state.counters["padding_total"] = padding;
    state.counters["kernel_total"] = estimation;
    state.counters["deconv_total"] = deconvolution;
    // Pre-sharpening pads the latent planes smoothly too: both paddings' share of the run.
    if (runSeconds > 0.0) state.counters["padding_share"] = padding / runSeconds;
}

void BM_BlindDeblurOfAPhotograph(benchmark::State& state) {
    CSystemInitializer::Startup();
    const int w = 1024, h = 768, k = 25;
    std::vector<double> scene;
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> plane = kernel_test::SceneTexture(w, h, 30 + c);
        scene.insert(scene.end(), plane.begin(), plane.end());
    }
    const std::vector<double> blurred = kernel_test::Blur(scene, w, h, 3, kernel_test::AsymmetricKernel(k, k), k, k);
    std::vector<double> output(blurred.size()), kernel(k * k);
    BlindDeblurParams p{};
    p.image = blurred.data();
    p.width = w;
    p.height = h;
    p.channels = 3;
    p.output = output.data();
    p.kernel = kernel.data();
    p.kernelWidth = p.kernelHeight = k;
    p.levels = BlindDeblurLevelCount(k, k, 0.618);
    p.noiseStrength = 0.005;
    p.modelUnfitStrength = 7.0;
    p.multiScaleRatio = 0.618;
    p.deblurStrength = 0.2;
    p.kernelCutRatio = 1.0 / 15.0;
    const double layers[5] = {0, 0, 0.5, 2.0, 1.2};
    for (int i = 0; i < 5; ++i) p.layerWeights[i] = layers[i];
    double seconds = 0.0;
    for (auto _ : state) {
        const QuietStdout quiet;  // the routine's progress lines
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(&p));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    LevelCounters(state, seconds);
    CSystemInitializer::Shutdown();
}
BENCHMARK(BM_BlindDeblurOfAPhotograph)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// "deblur-tools RunDeblurTool blurred.png out.png 25 25" in a scratch working directory (the tool
// writes outKernel.png there).
void BM_DeblurToolOnAColourPicture(benchmark::State& state) {
    const ScopedWorkingDirectory directory;
    const int w = 1024, h = 768, k = 25;
    const std::vector<double> blurred =
        kernel_test::Blur(TexturedColourPlanes(w, h), w, h, 3, kernel_test::AsymmetricKernel(k, k), k, k);
    if (CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, "blurred.png") < 0) {
        state.SkipWithError("cannot write the blurred picture");
        return;
    }
    CSystemInitializer::Startup();
    std::string words[] = {"RunDeblurTool", "blurred.png", "out.png", "25", "25"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data()};
    double seconds = 0.0;
    int result = 0;
    for (auto _ : state) {
        const QuietStdout quiet;  // the progress lines
        const auto start = std::chrono::steady_clock::now();
        result = CImageDeblurEngineTester::RunDeblurTool(5, argv);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    CSystemInitializer::Shutdown();
    if (result != 0) {
        state.SkipWithError("the tool failed");
        return;
    }
    LevelCounters(state, seconds);
}
BENCHMARK(BM_DeblurToolOnAColourPicture)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
