// One Deconvolve of a 1024 x 1024 plane by a 15 x 15 kernel at weight 0.002, per inner
// iteration, at 1 and 8 threads (the argument), beside the transforms of the same size that one
// inner iteration needs: one real-to-complex and one complex-to-real transform, as the engine
// runs them (row batches and column groups over the team, at 1 and 8 threads) and as FFTW's own
// two-dimensional plans run them (one thread); for comparison also two forward and one backward
// complex transforms (the all-complex formulation). The transform loops refill their input each
// round, as input-destroying plans require. On a shared machine read the figures with the load
// average the benchmark prints; OMP_WAIT_POLICY=passive keeps idle threads from spinning.
#include <benchmark/benchmark.h>

#include <fftw3.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/bare_real_fft.h"
#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_deconvolution_engine_high_order.h"
#include "foundation/kernel_convolution.h"
#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"
#include "platform/fft/row_column_real_fft.h"

namespace {

constexpr int kSize = 1024;
constexpr int kKernel = 15;
constexpr double kWeight = 0.002;

std::vector<double> TexturedPlane(int w, int h) {
    std::vector<double> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<size_t>(y) * w + x] = 0.5 + 0.2 * std::sin(0.11 * x + 0.05 * y) +
                                                0.15 * std::cos(0.07 * x * std::sin(0.013 * y)) +
                                                ((x / 37 + y / 29) % 2 ? 0.1 : -0.1);
    return v;
}

std::vector<double> MotionKernel() {
    std::vector<double> k(kKernel * kKernel, 0.0);
    for (int i = 0; i < kKernel; ++i) k[static_cast<size_t>(i / 3 + 5) * kKernel + i] = 1.0;
    double sum = 0.0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    return k;
}

// Milliseconds of wall time per inner iteration (counter ms_per_inner_iteration). With
// fixedPasses every stage runs its whole budget of 25 passes (tolerance 0), so that the cost of
// a pass shows apart from what each stage and each call add; otherwise the default stop test
// ends most stages of this scene after one pass.
template <class Engine>
void RunDeconvolve(benchmark::State& state, bool highOrder, bool fixedPasses) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    std::vector<double> sharp = TexturedPlane(kSize, kSize);
    std::vector<double> kernel = MotionKernel();
    std::vector<double> blurred(sharp.size());
    ConvolveFft(sharp.data(), kSize, kSize, kernel.data(), kKernel, kKernel, blurred.data());
    Engine engine;
    engine.Initialize(nullptr, kSize, kSize, 0);
    engine.SetKernel(kernel.data(), kKernel, kKernel);
    if (highOrder) {
        engine.SetLocalPriorParameters(1000.0, 15, 15, 0.000144, 9);
        engine.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
    }
    engine.SetInput(blurred.data());
    if (highOrder) engine.SetHighOrderMode(129);
    if (fixedPasses) engine.tolerance = 0.0;
    engine.Deconvolve(kWeight);  // first call allocates the work planes
    double inner = 0.0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine.Deconvolve(kWeight);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        inner += static_cast<double>(engine.InnerIterationsRun());
        benchmark::DoNotOptimize(engine.GetResult()[0]);
    }
    state.counters["inner_iterations"] = inner / static_cast<double>(state.iterations());
    state.counters["ms_per_inner_iteration"] = 1e3 * seconds / inner;
}

void BM_Deconvolve(benchmark::State& state) { RunDeconvolve<CImageDeconvolutionEngine>(state, false, false); }

void BM_DeconvolveFixedPasses(benchmark::State& state) { RunDeconvolve<CImageDeconvolutionEngine>(state, false, true); }

void BM_DeconvolveHighOrder(benchmark::State& state) {
    RunDeconvolve<CImageDeconvolutionEngineHighOrder>(state, true, false);
}

// The transforms of one engine iteration as the engine runs them: r2c of the divergence plane,
// c2r of the solution, in row batches and column groups over the team.
void BM_RowColumnTransformsOfOneIteration(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const std::vector<double> source = TexturedPlane(kSize, kSize);
    const size_t n = source.size();
    double* in = FftMallocArray<double>(n);
    double* out = FftMallocArray<double>(n);
    fftw_complex* spectrum = FftMallocArray<fftw_complex>(static_cast<size_t>(kSize) * (kSize / 2 + 1));
    {
        RowColumnRealFft fft;
        fft.Plan(kSize, kSize, in, spectrum);
        for (auto _ : state) {
            std::memcpy(in, source.data(), n * sizeof(double));
            fft.Forward(in, spectrum);
            fft.Backward(spectrum, out, 1.0);
            benchmark::DoNotOptimize(out[0]);
        }
    }
    FftFree(in);
    FftFree(out);
    FftFree(spectrum);
}

// The same two transforms through FFTW's two-dimensional plans (one thread).
void BM_BareRealTransformsOfOneIteration(benchmark::State& state) {
    const std::vector<double> source = TexturedPlane(kSize, kSize);
    BareRealRoundTrip bare(kSize);
    for (auto _ : state) benchmark::DoNotOptimize(bare.Run(source.data())[0]);
}

// The all-complex formulation: FFT(wx), FFT(wy) and one inverse, each width x height complex.
void BM_BareComplexTransformsOfOneIteration(benchmark::State& state) {
    const size_t n = static_cast<size_t>(kSize) * kSize;
    std::vector<double> source = TexturedPlane(kSize, kSize);
    fftw_complex* in = FftMallocArray<fftw_complex>(n);
    fftw_complex* out = FftMallocArray<fftw_complex>(n);
    fftw_plan forward, backward;
    {
        FftwPlannerLock lock;
        forward = fftw_plan_dft_2d(kSize, kSize, in, out, FFTW_FORWARD, kFftwPlannerFlags);
        backward = fftw_plan_dft_2d(kSize, kSize, out, in, FFTW_BACKWARD, kFftwPlannerFlags);
    }
    for (auto _ : state) {
        for (int t = 0; t < 2; ++t) {
            for (size_t i = 0; i < n; ++i) {
                in[i][0] = source[i];
                in[i][1] = 0.0;
            }
            fftw_execute(forward);
        }
        fftw_execute(backward);
        benchmark::DoNotOptimize(in[0][0]);
    }
    {
        FftwPlannerLock lock;
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
    }
    FftFree(in);
    FftFree(out);
}

}  // namespace

BENCHMARK(BM_Deconvolve)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeconvolveFixedPasses)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DeconvolveHighOrder)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RowColumnTransformsOfOneIteration)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRealTransformsOfOneIteration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareComplexTransformsOfOneIteration)->Unit(benchmark::kMillisecond);
