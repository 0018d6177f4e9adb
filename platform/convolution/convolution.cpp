#include "platform/convolution/convolution.h"

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"

namespace convolution {
namespace {

using std::size_t;

// Direct sum for one output row: accumulates kernel row by kernel row, column by column, so
// every output value is summed in the same order whatever thread computes its row.
template <class T>
void DirectRow(const T* image, int width, int height, const T* kernel, int kw, int kh, int y, T* acc) {
    std::fill(acc, acc + width, T(0));
    const int cx = kw / 2, cy = kh / 2;
    for (int j = 0; j < kh; ++j) {
        const int sy = y + cy - j;
        if (sy < 0 || sy >= height) continue;
        const T* in = image + static_cast<size_t>(sy) * width;
        const T* krow = kernel + static_cast<size_t>(j) * kw;
        for (int i = 0; i < kw; ++i) {
            const T k = krow[i];
            const int offset = cx - i;  // output x reads input x + offset
            const int x0 = std::max(0, -offset);
            const int x1 = std::min(width, width - offset);
            const T* src = in + offset;
            for (int x = x0; x < x1; ++x) acc[x] += k * src[x];
        }
    }
}

template <class T>
int ConvolveDirect(const T* image, int width, int height, const T* kernel, int kw, int kh, T* output) {
    const size_t count = static_cast<size_t>(width) * height;
    const bool parallel = static_cast<double>(count) * kw * kh > 1e6;
    const int threads = parallel ? std::max(1, omp_get_max_threads()) : 1;
    std::vector<T> aliased, rows;  // rows: one accumulator row per thread, made before the region
    T* target = output;
    try {
        if (output == image) {
            aliased.resize(count);
            target = aliased.data();
        }
        rows.resize(static_cast<size_t>(threads) * width);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
#pragma omp parallel num_threads(threads) if (parallel)
    {
        T* acc = rows.data() + static_cast<size_t>(omp_get_thread_num()) * width;
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            DirectRow(image, width, height, kernel, kw, kh, y, acc);
            std::memcpy(target + static_cast<size_t>(y) * width, acc, sizeof(T) * width);
        }
    }
    if (target != output) std::memcpy(output, target, sizeof(T) * count);
    return 0;
}

// Smallest n >= target whose only prime factors are 2, 3, 5 and 7 (fast FFTW sizes).
int FastFftSize(int target) {
    for (int n = std::max(target, 1);; ++n) {
        int m = n;
        for (int p : {2, 3, 5, 7})
            while (m % p == 0) m /= p;
        if (m == 1) return n;
    }
}

struct PaddedSize {
    int width, height;
};

// The kernel is wrapped so that its sample (kw/2, kh/2) sits at the origin; then a circular
// product over a grid of at least width + kw/2 columns (height + kh/2 rows) reads only zeros
// where the linear convolution reads outside the plane.
PaddedSize FftGrid(int width, int height, int kw, int kh) {
    return {FastFftSize(width + kw / 2), FastFftSize(height + kh / 2)};
}

class FftWork {
public:
    ~FftWork() {
        FftFree(real_);
        FftFree(spectrum_);
        FftFree(kernelSpectrum_);
        if (forward_ || backward_) {
            FftwPlannerLock lock;
            if (forward_) fftw_destroy_plan(forward_);
            if (backward_) fftw_destroy_plan(backward_);
        }
    }
    bool Allocate(int pw, int ph) {
        const size_t realCount = static_cast<size_t>(pw) * ph;
        const size_t halfCount = static_cast<size_t>(ph) * (pw / 2 + 1);
        real_ = FftMallocArray<double>(realCount);
        spectrum_ = FftMallocArray<fftw_complex>(halfCount);
        kernelSpectrum_ = FftMallocArray<fftw_complex>(halfCount);
        if (!real_ || !spectrum_ || !kernelSpectrum_) return false;
        FftwPlannerLock lock;
        forward_ = fftw_plan_dft_r2c_2d(ph, pw, real_, spectrum_, kFftwPlannerFlags);
        backward_ = fftw_plan_dft_c2r_2d(ph, pw, spectrum_, real_, kFftwPlannerFlags);
        return forward_ && backward_;
    }
    double* real_ = nullptr;
    fftw_complex* spectrum_ = nullptr;
    fftw_complex* kernelSpectrum_ = nullptr;
    fftw_plan forward_ = nullptr;
    fftw_plan backward_ = nullptr;
};

int ConvolveFft(const double* image, int width, int height, const double* kernel, int kw, int kh, double* output) {
    const PaddedSize grid = FftGrid(width, height, kw, kh);
    const int pw = grid.width, ph = grid.height;
    const size_t realCount = static_cast<size_t>(pw) * ph;
    const size_t halfCount = static_cast<size_t>(ph) * (pw / 2 + 1);
    FftWork work;
    if (!work.Allocate(pw, ph)) return kNoMemory;

    // Kernel, wrapped around the origin; kernels longer than the grid fold onto themselves,
    // which the grid size rules out for every tap that reaches the plane.
    std::memset(work.real_, 0, realCount * sizeof(double));
    const int cx = kw / 2, cy = kh / 2;
    for (int j = 0; j < kh; ++j) {
        const int py = ((j - cy) % ph + ph) % ph;
        for (int i = 0; i < kw; ++i) {
            const int px = ((i - cx) % pw + pw) % pw;
            work.real_[static_cast<size_t>(py) * pw + px] += kernel[static_cast<size_t>(j) * kw + i];
        }
    }
    fftw_execute_dft_r2c(work.forward_, work.real_, work.kernelSpectrum_);

    std::memset(work.real_, 0, realCount * sizeof(double));
    for (int y = 0; y < height; ++y)
        std::memcpy(work.real_ + static_cast<size_t>(y) * pw, image + static_cast<size_t>(y) * width,
                    sizeof(double) * width);
    fftw_execute_dft_r2c(work.forward_, work.real_, work.spectrum_);

    const double scale = static_cast<double>(realCount);
    for (size_t i = 0; i < halfCount; ++i) {
        const double ar = work.spectrum_[i][0], ai = work.spectrum_[i][1];
        const double br = work.kernelSpectrum_[i][0], bi = work.kernelSpectrum_[i][1];
        work.spectrum_[i][0] = (ar * br - ai * bi) / scale;
        work.spectrum_[i][1] = (ai * br + ar * bi) / scale;
    }
    fftw_execute_dft_c2r(work.backward_, work.spectrum_, work.real_);
    for (int y = 0; y < height; ++y)
        std::memcpy(output + static_cast<size_t>(y) * width, work.real_ + static_cast<size_t>(y) * pw,
                    sizeof(double) * width);
    return 0;
}

}  // namespace

// The FFT grid stays far below the int range FFTW takes.
static bool FitsFftGrid(int width, int height, int kw, int kh) {
    constexpr long long kLimit = 1LL << 26;
    return width + static_cast<long long>(kw / 2) < kLimit && height + static_cast<long long>(kh / 2) < kLimit;
}

Method ChooseMethod(int width, int height, int kernelWidth, int kernelHeight) {
    if (!FitsFftGrid(width, height, kernelWidth, kernelHeight)) return Method::kDirect;
    // Costs in units of one multiply-add of the direct sum, measured on x86-64: an FFT product
    // costs about three transforms of the padded grid, and a transform of N points about
    // N log2 N such units.
    const double direct = static_cast<double>(width) * height * kernelWidth * kernelHeight;
    const PaddedSize grid = FftGrid(width, height, kernelWidth, kernelHeight);
    const double n = static_cast<double>(grid.width) * grid.height;
    const double fft = 3.0 * 1.5 * n * std::log2(std::max(n, 2.0)) + 8.0 * n;
    return direct <= fft ? Method::kDirect : Method::kFft;
}

int Convolve2D(const double* image, int width, int height, const double* kernel, int kernelWidth, int kernelHeight,
               double* output, Method method) {
    if (!image || !kernel || !output) return kBadArgument;
    if (width < 1 || height < 1 || kernelWidth < 1 || kernelHeight < 1) return kBadSize;
    if (method == Method::kAutomatic) method = ChooseMethod(width, height, kernelWidth, kernelHeight);
    if (method == Method::kFft && !FitsFftGrid(width, height, kernelWidth, kernelHeight)) return kNoMemory;
    if (method == Method::kFft) return ConvolveFft(image, width, height, kernel, kernelWidth, kernelHeight, output);
    return ConvolveDirect(image, width, height, kernel, kernelWidth, kernelHeight, output);
}

int Convolve2DFloat(const float* image, int width, int height, const float* kernel, int kernelWidth, int kernelHeight,
                    float* output) {
    if (!image || !kernel || !output) return kBadArgument;
    if (width < 1 || height < 1 || kernelWidth < 1 || kernelHeight < 1) return kBadSize;
    return ConvolveDirect(image, width, height, kernel, kernelWidth, kernelHeight, output);
}

}  // namespace convolution
