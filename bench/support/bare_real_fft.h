// Bare FFTW round trips with the planner flags the processors use: the baselines the FFT
// processors and the frequency-domain engines are measured against. Each round refills the input
// (the plans may destroy it) and runs the forward transform and the backward one, unnormalised.
// BareRealRoundTrip: r2c into the half spectrum and c2r back, over height rows of width values.
// BareComplexRoundTrip: the complex forward and backward transforms of a real plane (imaginary
// parts 0), as the all-complex code paths run them.
#pragma once

#include <fftw3.h>

#include <cstring>

#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"

class BareRealRoundTrip {
public:
    explicit BareRealRoundTrip(int n) : BareRealRoundTrip(n, n) {}
    BareRealRoundTrip(int width, int height)
        : count_(static_cast<size_t>(width) * height), in_(FftMallocArray<double>(count_)),
          out_(FftMallocArray<double>(count_)),
          spectrum_(FftMallocArray<fftw_complex>(static_cast<size_t>(height) * (width / 2 + 1))) {
        FftwPlannerLock lock;
        forward_ = fftw_plan_dft_r2c_2d(height, width, in_, spectrum_, kFftwPlannerFlags);
        backward_ = fftw_plan_dft_c2r_2d(height, width, spectrum_, out_, kFftwPlannerFlags);
    }
    ~BareRealRoundTrip() {
        {
            FftwPlannerLock lock;
            fftw_destroy_plan(forward_);
            fftw_destroy_plan(backward_);
        }
        FftFree(in_);
        FftFree(out_);
        FftFree(spectrum_);
    }
    BareRealRoundTrip(const BareRealRoundTrip&) = delete;
    BareRealRoundTrip& operator=(const BareRealRoundTrip&) = delete;

    // One round on input (width * height doubles); returns the output plane.
    const double* Run(const double* input) {
        std::memcpy(in_, input, count_ * sizeof(double));
        fftw_execute(forward_);
        fftw_execute(backward_);
        return out_;
    }

private:
    size_t count_;
    double* in_;
    double* out_;
    fftw_complex* spectrum_;
    fftw_plan forward_;
    fftw_plan backward_;
};

class BareComplexRoundTrip {
public:
    BareComplexRoundTrip(int width, int height)
        : count_(static_cast<size_t>(width) * height), in_(FftMallocArray<fftw_complex>(count_)),
          spectrum_(FftMallocArray<fftw_complex>(count_)) {
        FftwPlannerLock lock;
        forward_ = fftw_plan_dft_2d(height, width, in_, spectrum_, FFTW_FORWARD, kFftwPlannerFlags);
        backward_ = fftw_plan_dft_2d(height, width, spectrum_, in_, FFTW_BACKWARD, kFftwPlannerFlags);
    }
    ~BareComplexRoundTrip() {
        {
            FftwPlannerLock lock;
            fftw_destroy_plan(forward_);
            fftw_destroy_plan(backward_);
        }
        FftFree(in_);
        FftFree(spectrum_);
    }
    BareComplexRoundTrip(const BareComplexRoundTrip&) = delete;
    BareComplexRoundTrip& operator=(const BareComplexRoundTrip&) = delete;

    // One round on a real input (width * height doubles); returns the real part of the first value.
    double Run(const double* input) {
        for (size_t i = 0; i < count_; ++i) {
            in_[i][0] = input[i];
            in_[i][1] = 0.0;
        }
        fftw_execute(forward_);
        fftw_execute(backward_);
        return in_[0][0];
    }

private:
    size_t count_;
    fftw_complex* in_;
    fftw_complex* spectrum_;
    fftw_plan forward_;
    fftw_plan backward_;
};
