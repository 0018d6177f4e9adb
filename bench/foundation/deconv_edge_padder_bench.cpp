// Edge padding of 1024 x 768 planes, beside the deconvolution it prepares.
//
// PadSmooth with the margins the deconvolution drivers use for a 31 x 31 kernel (33 x 33 with its
// zero border: 66 pixels on every side, 33 known columns and rows from each edge), the three
// planes of a colour picture in a row, at 1 and 8 threads (the argument): with the strip fits
// kept from the picture before, and with the margins changing by one pixel from picture to
// picture, so that each picture prepares its three fits once; beside it one plain
// frequency-domain Deconvolve of one padded plane (1156 x 900) by that kernel, at the same thread
// counts. Also the smaller padding by 32 pixels with 8 known columns and rows, by the weighted fit
// and by the Poisson fills (run in a temporary working directory, since every Poisson fill writes
// its diagnostic picture there).
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "foundation/deconv_edge_padder.h"
#include "kernel_library/system_initializer.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kKernel = 33;  // a 31 x 31 kernel with its one-sample zero border

std::vector<double> Picture(int width, int height, int phase) {
    std::vector<double> p(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<size_t>(y) * width + x] = 0.5 + 0.3 * std::sin(0.01 * x + 0.02 * y + phase) +
                                                    0.1 * std::cos(0.17 * x * std::sin(0.011 * y + phase));
    return p;
}

int PadOnce(const std::vector<double>& src, int pad, int overlap, int (*padder)(EdgePadParams*),
            std::vector<double>* out = nullptr, int overlapY = -1) {
    EdgePadParams p;
    CMyDeconvEdgePadder::ClearParams(&p);
    p.src = src.data();
    p.width = kWidth;
    p.height = kHeight;
    p.padX = p.padY = pad;
    p.overlapX = overlap;
    p.overlapY = overlapY < 0 ? overlap : overlapY;
    const int status = padder(&p);
    if (status == 0 && out) out->assign(p.dst, p.dst + static_cast<size_t>(p.outWidth) * p.outHeight);
    benchmark::DoNotOptimize(p.dst);
    std::free(p.dst);
    return status;
}

void BM_PadSmoothColourFor31x31Kernel(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const std::vector<double> planes[3] = {Picture(kWidth, kHeight, 0), Picture(kWidth, kHeight, 1),
                                           Picture(kWidth, kHeight, 2)};
    for (auto _ : state)
        for (const std::vector<double>& plane : planes)
            if (PadOnce(plane, 2 * kKernel, kKernel, CMyDeconvEdgePadder::PadSmooth) != 0)
                return state.SkipWithError("padding failed");
    state.counters["seconds_per_plane"] = benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PadSmoothColourFor31x31KernelPreparedEachPicture(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const std::vector<double> planes[3] = {Picture(kWidth, kHeight, 0), Picture(kWidth, kHeight, 1),
                                           Picture(kWidth, kHeight, 2)};
    static int picture = 0;  // across repetitions too: every picture differs from the one before
    for (auto _ : state) {
        const int overlapY = kKernel - (picture++ % 2);  // a new geometry for every picture
        for (const std::vector<double>& plane : planes)
            if (PadOnce(plane, 2 * kKernel, kKernel, CMyDeconvEdgePadder::PadSmooth, nullptr, overlapY) != 0)
                return state.SkipWithError("padding failed");
    }
    state.counters["seconds_per_plane"] = benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainDeconvolveOfOnePaddedPlane(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    std::vector<double> padded;
    if (PadOnce(Picture(kWidth, kHeight, 0), 2 * kKernel, kKernel, CMyDeconvEdgePadder::PadSmooth, &padded) != 0)
        return state.SkipWithError("padding failed");
    std::vector<double> kernel(static_cast<size_t>(kKernel) * kKernel, 0.0);
    for (int i = 1; i < kKernel - 1; ++i)
        kernel[static_cast<size_t>(kKernel / 2 + (i - kKernel / 2) / 3) * kKernel + i] = 1.0;
    double sum = 0.0;
    for (double v : kernel) sum += v;
    for (double& v : kernel) v /= sum;
    CImageDeconvolutionEngine engine;
    engine.Initialize(padded.data(), kWidth + 4 * kKernel, kHeight + 4 * kKernel, 0);
    engine.SetKernel(kernel.data(), kKernel, kKernel);
    for (auto _ : state) benchmark::DoNotOptimize(engine.Deconvolve(0.01 / 2000));
}

void Pad(benchmark::State& state, int (*pad)(EdgePadParams*)) {
    const std::vector<double> src = Picture(kWidth, kHeight, 0);
    CSystemInitializer::Startup();
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string dir = (std::filesystem::temp_directory_path() / "edge-padding-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    for (auto _ : state)
        if (PadOnce(src, 32, 8, pad) != 0) state.SkipWithError("padding failed");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    CSystemInitializer::Shutdown();
}

void BM_PadSmooth1024x768(benchmark::State& state) { Pad(state, CMyDeconvEdgePadder::PadSmooth); }
void BM_PadSmoothPoisson1024x768(benchmark::State& state) { Pad(state, CMyDeconvEdgePadder::PadSmoothPoisson); }

BENCHMARK(BM_PadSmoothColourFor31x31Kernel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PadSmoothColourFor31x31KernelPreparedEachPicture)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainDeconvolveOfOnePaddedPlane)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PadSmooth1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PadSmoothPoisson1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
