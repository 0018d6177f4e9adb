// FFT processors against bare FFTW plans of the same size and planner flags.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/bare_real_fft.h"
#include "foundation/fft_processor.h"
#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"

namespace {

// Times forward and backward transforms of an n x n array, once through plain FFTW plans and once
// through processor objects, for real and for complex data. Plans, processors and buffers are made
// before the timed loop, which refills the input, runs forward, passes the spectrum on and runs
// backward. The variants differ mainly in how the spectrum travels: read in place, copied between
// buffers, or moved through the processors' set and get calls. Compare a processor with the bare
// run that makes the same copies, or the copies are counted as its overhead.
std::vector<double> Input(int n) {
    std::vector<double> v(static_cast<size_t>(n) * n);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.001 * i) + 0.5;
    return v;
}

// Bare real round trip: refill the input, r2c into the spectrum, c2r back.
void BM_FftwBareRealRoundTrip(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> input = Input(n);
    BareRealRoundTrip bare(n);
    for (auto _ : state) benchmark::DoNotOptimize(bare.Run(input.data())[0]);
}

// Bare plans on separate buffers with the same hand-over copy the two processors need: the
// processors' own cost is the difference to this one.
void BM_FftwBareRealRoundTripWithHandOver(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> input = Input(n);
    // The spectrum of real input is Hermitian, so r2c stores only n / 2 + 1 columns per row: for n
    // = 1024 that is 1024 x 513 = 525,312 complex values.
    const size_t half = static_cast<size_t>(n) * (n / 2 + 1);
    // Allocated before planning because a plan is bound to its arrays. Planning may overwrite
    // them, depending on the flags, so the input is filled only in the loop.
    double* in = FftMallocArray<double>(input.size());
    double* out = FftMallocArray<double>(input.size());
    fftw_complex* spectrum = FftMallocArray<fftw_complex>(half);
    fftw_complex* spectrumIn = FftMallocArray<fftw_complex>(half);
    fftw_plan forward, backward;
    {
        // Of FFTW's calls only the execute functions are thread-safe, so planning takes the lock;
        // the scope releases it before the timing starts.
        FftwPlannerLock lock;
        forward = fftw_plan_dft_r2c_2d(n, n, in, spectrum, kFftwPlannerFlags);
        backward = fftw_plan_dft_c2r_2d(n, n, spectrumIn, out, kFftwPlannerFlags);
    }
    for (auto _ : state) {
        std::memcpy(in, input.data(), input.size() * sizeof(double));
        fftw_execute(forward);
        // The backward plan reads spectrumIn, not spectrum, and a two-dimensional c2r transform
        // destroys its input, so this copy is needed in each iteration.
        std::memcpy(spectrumIn, spectrum, half * sizeof(fftw_complex));
        fftw_execute(backward);
        benchmark::DoNotOptimize(out[0]);
    }
    {
        // Destroying a plan touches the planner's shared state too and needs the same lock. The
        // buffers are freed after the plans that point to them.
        FftwPlannerLock lock;
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
    }
    FftFree(in);
    FftFree(out);
    FftFree(spectrum);
    FftFree(spectrumIn);
}

// Processors through their lent buffers: refill, execute, hand the half spectrum on, execute
// (with the division by width * height).
void BM_ProcessorRealRoundTripBuffers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> input = Input(n);
    std::unique_ptr<CFFTProcessor> forward(CFFTProcessorFactory::CreateProcessor(n, n, FftRealToComplex, 1));
    std::unique_ptr<CFFTProcessor> backward(CFFTProcessorFactory::CreateProcessor(n, n, FftComplexToReal, 1));
    // Counted in doubles, two per complex value, because the lent buffers are copied as plain
    // doubles: 2 x 525,312 = 1,050,624 for n = 1024.
    const size_t halfDoubles = 2 * static_cast<size_t>(n) * (n / 2 + 1);
    for (auto _ : state) {
        std::memcpy(forward->GetInputBuffer(), input.data(), input.size() * sizeof(double));
        forward->Execute();
        std::memcpy(backward->GetInputBuffer(), forward->GetOutputBuffer(), halfDoubles * sizeof(double));
        backward->Execute();
        benchmark::DoNotOptimize(backward->GetOutputBuffer()[0]);
    }
}

// Processors through the copy operations, as the convolution helpers use them.
void BM_ProcessorRealRoundTripCopies(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> input = Input(n);
    // Room for a full n x n complex spectrum, 2,097,152 doubles for n = 1024, about twice what the
    // half spectrum takes.
    std::vector<double> spectrum(2 * input.size()), output(input.size());
    std::unique_ptr<CFFTProcessor> forward(CFFTProcessorFactory::CreateProcessor(n, n, FftRealToComplex, 1));
    std::unique_ptr<CFFTProcessor> backward(CFFTProcessorFactory::CreateProcessor(n, n, FftComplexToReal, 1));
    for (auto _ : state) {
        // Each processor has to be given its input before Execute and read after it; the spectrum
        // passes through the caller's array, so it is copied twice on its way.
        forward->SetInputReal(input.data(), 0);
        forward->Execute();
        forward->GetOutputComplex(spectrum.data(), 1);
        backward->SetInputComplex(spectrum.data(), 1);
        backward->Execute();
        backward->GetOutputReal(output.data(), 0);
        benchmark::DoNotOptimize(output[0]);
    }
}

void BM_FftwBareComplexRoundTrip(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t count = static_cast<size_t>(n) * n;
    // Real and imaginary parts alternate, the layout of fftw_complex, which lets the loop copy the
    // doubles straight into in: 16,777,216 bytes for n = 1024.
    std::vector<double> input(2 * count);
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::cos(0.001 * i);
    fftw_complex* in = FftMallocArray<fftw_complex>(count);
    fftw_complex* spectrum = FftMallocArray<fftw_complex>(count);
    fftw_complex* out = FftMallocArray<fftw_complex>(count);
    fftw_plan forward, backward;
    {
        FftwPlannerLock lock;
        forward = fftw_plan_dft_2d(n, n, in, spectrum, FFTW_FORWARD, kFftwPlannerFlags);
        // The backward plan takes the forward plan's output array as its input, so no hand-over
        // copy is made. FFTW does not scale, so out holds the input times n * n, 1,048,576 for n =
        // 1024.
        backward = fftw_plan_dft_2d(n, n, spectrum, out, FFTW_BACKWARD, kFftwPlannerFlags);
    }
    for (auto _ : state) {
        std::memcpy(in, input.data(), input.size() * sizeof(double));
        fftw_execute(forward);
        fftw_execute(backward);
        benchmark::DoNotOptimize(out[0][0]);
    }
    {
        FftwPlannerLock lock;
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
    }
    FftFree(in);
    FftFree(spectrum);
    FftFree(out);
}

void BM_ProcessorComplexRoundTripBuffers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t count = static_cast<size_t>(n) * n;
    std::vector<double> input(2 * count);
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::cos(0.001 * i);
    std::unique_ptr<CFFTProcessor> forward(CFFTProcessorFactory::CreateProcessor(n, n, FftComplexForward, 1));
    std::unique_ptr<CFFTProcessor> backward(CFFTProcessorFactory::CreateProcessor(n, n, FftComplexBackward, 1));
    for (auto _ : state) {
        std::memcpy(forward->GetInputBuffer(), input.data(), input.size() * sizeof(double));
        forward->Execute();
        // The two processors own separate buffers, so the whole spectrum is copied across. That is
        // one 16 MiB copy per iteration more than the bare complex round trip makes, and part of
        // any difference between them.
        std::memcpy(backward->GetInputBuffer(), forward->GetOutputBuffer(), input.size() * sizeof(double));
        backward->Execute();
        benchmark::DoNotOptimize(backward->GetOutputBuffer()[0]);
    }
}

}  // namespace

// The argument is the side n; the buffer sizes all follow from it, so another size needs only
// another Arg. Give it to the bare and the processor benchmarks alike, or their times cannot be
// compared.
BENCHMARK(BM_FftwBareRealRoundTrip)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftwBareRealRoundTripWithHandOver)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessorRealRoundTripBuffers)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessorRealRoundTripCopies)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftwBareComplexRoundTrip)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessorComplexRoundTripBuffers)->Arg(1024)->Unit(benchmark::kMillisecond);
