// Bare FFTW real round trip of an n x n plane with the planner flags the processors use: the
// baseline the FFT processors and the frequency-domain engines are measured against. Each
// round refills the input (the plans may destroy it), runs r2c into the half spectrum and c2r
// back, unnormalised.
#pragma once

#include <fftw3.h>

#include <cstring>

#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"

class BareRealRoundTrip {
public:
    explicit BareRealRoundTrip(int n)
        : count_(static_cast<size_t>(n) * n), in_(FftMallocArray<double>(count_)), out_(FftMallocArray<double>(count_)),
          spectrum_(FftMallocArray<fftw_complex>(static_cast<size_t>(n) * (n / 2 + 1))) {
        FftwPlannerLock lock;
        forward_ = fftw_plan_dft_r2c_2d(n, n, in_, spectrum_, kFftwPlannerFlags);
        backward_ = fftw_plan_dft_c2r_2d(n, n, spectrum_, out_, kFftwPlannerFlags);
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

    // One round on input (n * n doubles); returns the output plane.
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
