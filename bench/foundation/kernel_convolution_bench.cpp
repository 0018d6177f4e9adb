// Linear convolution of a 1024 x 1024 plane: the automatic choice, each path forced, and one
// circular FFT convolution of the same size through the FFT processors.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "platform/convolution/convolution.h"

namespace {

// Times convolution calls on one synthetic plane with a Gaussian kernel whose side is the
// benchmark argument. Inputs and output buffers are built before the state loop, so their cost
// stays out of the measurement. The two forced-path benchmarks share one runner and differ just in
// the method passed, while the other two call global functions that take no method.
constexpr int kSize = 1024;

std::vector<double> Plane() {
    std::vector<double> v(static_cast<size_t>(kSize) * kSize);
    // The phase follows the flat index, so values stay within 0 to 1 and each row starts 1024 x
    // 0.013 = 13.312 radians after the one above.
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.5 + 0.5 * std::sin(0.013 * i);
    return v;
}

std::vector<double> Kernel(int k) {
    // The third argument grows with the size and keeps its fraction: k = 7 gives 1.75, where
    // integer division would give 1.
    double* g = BuildGaussianKernel(k, k, k / 4.0);
    std::vector<double> v(g, g + k * k);
    // The returned buffer belongs to this function, so it is freed once its k * k values are
    // copied.
    std::free(g);
    return v;
}

void RunConvolve(benchmark::State& state, convolution::Method method) {
    const int k = static_cast<int>(state.range(0));
    const std::vector<double> image = Plane(), kernel = Kernel(k);
    std::vector<double> output(image.size());
    for (auto _ : state) {
        convolution::Convolve2D(image.data(), kSize, kSize, kernel.data(), k, k, output.data(), method);
        benchmark::DoNotOptimize(output[0]);
    }
    // The label names the automatic choice for this size, whichever method was forced and timed.
    state.SetLabel(convolution::ChooseMethod(kSize, kSize, k, k) == convolution::Method::kDirect ? "auto=direct"
                                                                                                 : "auto=fft");
}

void BM_Convolve2D(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const std::vector<double> image = Plane(), kernel = Kernel(k);
    std::vector<double> output(image.size());
    for (auto _ : state) {
        Convolve2D(image.data(), kSize, kSize, kernel.data(), k, k, output.data());
        benchmark::DoNotOptimize(output[0]);
    }
}

void BM_Convolve2DDirect(benchmark::State& state) { RunConvolve(state, convolution::Method::kDirect); }
void BM_Convolve2DFftPath(benchmark::State& state) { RunConvolve(state, convolution::Method::kFft); }

void BM_ConvolveFft(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const std::vector<double> image = Plane(), kernel = Kernel(k);
    std::vector<double> output(image.size());
    for (auto _ : state) {
        ConvolveFft(image.data(), kSize, kSize, kernel.data(), k, k, output.data());
        benchmark::DoNotOptimize(output[0]);
    }
}

}  // namespace

BENCHMARK(BM_Convolve2D)->Arg(7)->Arg(41)->Unit(benchmark::kMillisecond);
// Both forced paths take the same five sizes, so their times pair up size by size.
BENCHMARK(BM_Convolve2DDirect)->Arg(7)->Arg(15)->Arg(21)->Arg(31)->Arg(41)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convolve2DFftPath)->Arg(7)->Arg(15)->Arg(21)->Arg(31)->Arg(41)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveFft)->Arg(7)->Arg(41)->Unit(benchmark::kMillisecond);
