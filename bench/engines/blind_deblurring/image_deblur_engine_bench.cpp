// One blind deblurring of a 1024 x 768 colour picture with a 25 x 25 kernel (the deblur tool's
// engine routine and defaults, 6 levels), its time split per level into the pyramid, the
// pre-sharpening, the padding, the kernel estimates and the non-blind deconvolutions (seconds, as
// counters named "L<level>_<step>"), so the dominant step shows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/quiet_stdout.h"
#include "engines/blind_deblurring/blind_deconvolution_agent.h"
#include "engines/blind_deblurring/image_deblur_engine.h"
#include "kernel_library/system_initializer.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"

namespace {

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
    for (auto _ : state) {
        const QuietStdout quiet;  // the routine's progress lines
        benchmark::DoNotOptimize(CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(&p));
    }
    double estimation = 0.0, deconvolution = 0.0;
    for (const BlindDeblurLevelTimes& t : CImageDeblurEngine::LastRunTimes()) {
        const std::string level = "L" + std::to_string(t.level) + "_";
        if (t.pyramid > 0.0) state.counters["pyramid"] = t.pyramid;
        state.counters[level + "presharpen"] = t.preSharpening;
        state.counters[level + "padding"] = t.padding;
        state.counters[level + "kernel"] = t.kernelEstimation;
        state.counters[level + "deconv"] = t.deconvolution;
        estimation += t.kernelEstimation;
        deconvolution += t.deconvolution;
    }
    state.counters["kernel_total"] = estimation;
    state.counters["deconv_total"] = deconvolution;
    CSystemInitializer::Shutdown();
}
BENCHMARK(BM_BlindDeblurOfAPhotograph)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
