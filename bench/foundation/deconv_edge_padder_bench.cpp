// Edge padding of a 1024 x 768 plane by 32 pixels on every side with 8 known columns and rows
// taken from each edge: the weighted fit (three sparse direct solves on the strips) and the
// Poisson fills (fast solves; run in a temporary working directory, since every Poisson fill
// writes its diagnostic picture there).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/deconv_edge_padder.h"
#include "kernel_library/system_initializer.h"

namespace {

std::vector<double> Picture(int width, int height) {
    std::vector<double> p(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<size_t>(y) * width + x] = 0.5 + 0.4 * std::sin(0.01 * x + 0.02 * y);
    return p;
}

void Pad(benchmark::State& state, int (*pad)(EdgePadParams*)) {
    const int width = 1024, height = 768;
    const std::vector<double> src = Picture(width, height);
    CSystemInitializer::Startup();
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string dir = (std::filesystem::temp_directory_path() / "edge-padding-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    for (auto _ : state) {
        EdgePadParams p;
        CMyDeconvEdgePadder::ClearParams(&p);
        p.src = src.data();
        p.width = width;
        p.height = height;
        p.padX = p.padY = 32;
        p.overlapX = p.overlapY = 8;
        if (pad(&p) != 0) state.SkipWithError("padding failed");
        benchmark::DoNotOptimize(p.dst);
        std::free(p.dst);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    CSystemInitializer::Shutdown();
}

void BM_PadSmooth1024x768(benchmark::State& state) { Pad(state, CMyDeconvEdgePadder::PadSmooth); }
void BM_PadSmoothPoisson1024x768(benchmark::State& state) { Pad(state, CMyDeconvEdgePadder::PadSmoothPoisson); }

BENCHMARK(BM_PadSmooth1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PadSmoothPoisson1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
