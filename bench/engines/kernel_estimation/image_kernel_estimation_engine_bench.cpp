// Kernel estimation: the normal-equation accumulator of a 25 x 25 kernel on a 1024 x 768 picture
// (multiply-adds per second beside a plain dot-product loop of the same count), one whole
// estimate of a 25 x 25 kernel on 512 x 512, and reading a 64 MB .sgt grid beside reading its
// bytes.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engines/kernel_estimation/image_kernel_estimation_engine.h"
#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "kernel_library/system_initializer.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"

namespace {

// Serves as both width and height, so a kernel has 625 unknowns and its normal matrix 625 x 625
// entries.
constexpr int kKernel = 25;

// The phase shifts only the sine factor, so two phases give two different planes of the same
// range, 0.1 to 0.9. Neither is a blurred copy of the other, which is enough where only the speed
// counts.
std::vector<double> Picture(int w, int h, double phase) {
    std::vector<double> v(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.5 + 0.4 * std::sin(0.013 * i + phase) * std::cos(0.0007 * i);
    return v;
}

// Multiply-adds of one accumulation: every upper displacement's products over the union of its
// windows, and the right side's products over the fit region.
double AccumulatorMultiplyAdds(int w, int h, int margin) {
    double total = 0.0;
    // The margins must leave a positive width and height: 1024 x 768 with margin 113 leaves 798 x
    // 542 = 432516 pixels.
    const int region = (w - 2 * margin) * (h - 2 * margin);
    // Half of the displacements suffice because the normal matrix is symmetric: row dy = 0 takes
    // dx from 0 to 24, and the 24 rows below take -24 to 24, together 25 + 24 * 49 = 1201. At
    // displacement (0, 0) the union of windows is 822 x 566 pixels, and it shrinks by one column
    // or row per step of dx or dy.
    for (int dy = 0; dy < kKernel; ++dy)
        for (int dx = dy == 0 ? 0 : -(kKernel - 1); dx < kKernel; ++dx)
            total +=
                static_cast<double>(w - 2 * margin + kKernel - 1 - std::abs(dx)) * (h - 2 * margin + kKernel - 1 - dy);
    return total + static_cast<double>(kKernel) * kKernel * region;
}

void BM_KernelNormalEquations(benchmark::State& state) {
    // 4.5 * 25 = 112.5 rounds up to 113. The dot-product benchmark repeats this expression and
    // must keep the same value for the two counts to match.
    const int w = 1024, h = 768, margin = static_cast<int>(std::ceil(4.5 * kKernel));
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const std::vector<double> latent = Picture(w, h, 0.1), blurred = Picture(w, h, 0.7);
    const int n = kKernel * kKernel;
    std::vector<double> a(static_cast<size_t>(n) * n), b(n);
    ImageStackRef l{latent.data(), w, h, 1}, bl{blurred.data(), w, h, 1};
    double *pa = a.data(), *pb = b.data();
    // The parameters hold addresses of these locals, the matrix and right side through one more
    // level of pointer, so all of them must outlive the loop.
    KernelNormalEquationsParams p{&l, &bl, nullptr, &pa, &pb, kKernel, kKernel, margin, margin};
    for (auto _ : state) {
        CImageKernelEstimationEngine::AccumulateKernelNormalEquations(&p);
        benchmark::DoNotOptimize(a[0]);
    }
    const double count = AccumulatorMultiplyAdds(w, h, margin);
    state.counters["multiply_adds"] = count;
    // The count is for one round; the flag multiplies it by the iterations and divides by the
    // elapsed time.
    state.counters["multiply_adds_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    // The thread count is global to the process, so it is reset here for the benchmarks that run
    // later without a thread argument.
    omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_KernelNormalEquations)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same number of multiply-adds as a plain dot product over a 1024 x 768 pair, repeated.
void BM_PlainDotProductOfTheSameCount(benchmark::State& state) {
    const int w = 1024, h = 768, margin = static_cast<int>(std::ceil(4.5 * kKernel));
    const std::vector<double> x = Picture(w, h, 0.1), y = Picture(w, h, 0.7);
    const double count = AccumulatorMultiplyAdds(w, h, margin);
    // Rounds down to whole passes: about 808.9 million multiply-adds over 786432 pixels give 1028
    // passes.
    const long repeats = static_cast<long>(count / x.size());
    for (auto _ : state) {
        double sum = 0.0;
        for (long r = 0; r < repeats; ++r)
            for (size_t i = 0; i < x.size(); ++i) sum += std::fabs(x[i] * y[i]);
        benchmark::DoNotOptimize(sum);
    }
    // Uses the products really computed, 1028 * 786432, and not the slightly larger count, so the
    // rounding does not distort the rate.
    state.counters["multiply_adds_per_s"] =
        benchmark::Counter(static_cast<double>(repeats) * x.size(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainDotProductOfTheSameCount)->Unit(benchmark::kMillisecond);

void BM_EstimateBlurKernel(benchmark::State& state) {
    CSystemInitializer::Startup();
    const int w = 512, h = 512;
    const std::vector<double> truth = kernel_test::AsymmetricKernel(kKernel, kKernel);
    const std::vector<double> sharp = kernel_test::SceneTexture(w, h);
    // Blurring the sharp picture with a known kernel gives the estimate a true answer to be
    // compared with.
    const std::vector<double> blurred = kernel_test::Blur(sharp, w, h, 1, truth, kKernel, kKernel);
    std::vector<double> kernel(truth.size());
    for (auto _ : state) {
        CImageKernelEstimationEngine::EstimateBlurKernel(blurred.data(), sharp.data(), w, h, 1, nullptr, kKernel,
                                                         kKernel, kernel.data(), 0.2, 0.7);
        benchmark::DoNotOptimize(kernel[0]);
    }
    // Taken after the loop from the last estimate, so it costs no measured time and shows whether
    // the timed work recovered the kernel.
    state.counters["relative_error"] = kernel_test::RelativeError(kernel.data(), truth);
    CSystemInitializer::Shutdown();
}
BENCHMARK(BM_EstimateBlurKernel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A 64 MB grid: 128 x 128 cells of 22 x 22 kernels.
const std::string& SgtFile() {
    // Written once, on the first call, so both reading benchmarks read the same file.
    static const std::string path = [] {
        const std::string name = (std::filesystem::temp_directory_path() / "kernel_grid_bench.sgt").string();
        CRidededEroro_01 grid;
        grid.Init(128, 128);
        grid.SetKernelSize(22, 22);
        // 7929856 values, which at 8 bytes each make about 63.4 million bytes.
        const size_t count = 128ULL * 128 * 22 * 22;
        // 484 = 22 * 22, so each kernel sums to 1.
        for (size_t i = 0; i < count; ++i) grid.kernels[i] = 1.0 / 484;
        grid.SaveSgtFile(name.c_str());
        return name;
    }();
    return path;
}

void BM_LoadSgtFile(benchmark::State& state) {
    const std::string& path = SgtFile();
    for (auto _ : state) {
        // A fresh grid each round keeps a load from reusing the previous round's storage; its
        // construction and destruction are timed too.
        CRidededEroro_01 grid;
        grid.LoadSgtFile(path.c_str());
        benchmark::DoNotOptimize(grid.kernels);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadSgtFile)->Unit(benchmark::kMillisecond);

void BM_ReadTheSameBytes(benchmark::State& state) {
    const std::string& path = SgtFile();
    const size_t size = std::filesystem::file_size(path);
    // Allocated and zero-filled before the loop, so the timed part holds only opening, reading and
    // closing the file.
    std::vector<char> bytes(size);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, size, f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ReadTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
