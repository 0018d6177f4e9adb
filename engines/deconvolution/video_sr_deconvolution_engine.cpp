/*
 * Sets the continuation parameters for video frames and, in the second engine, keeps the spectrum
 * of the result. That engine runs the base deconvolution into a half-width spectrum and then
 * expands it to full width by symmetry. Both buffers are allocated on the first call, reused
 * afterwards and freed by the destructor.
 */
#include "engines/deconvolution/video_sr_deconvolution_engine.h"

#include <cstdlib>

#include "foundation/continuation_schedule.h"
#include "platform/fft/fft_memory.h"

int CVideoSRDeconvolutionEngine::SetDefaultParameters() {
    UseVideoParameters();
    return 0;
}

void CVideoSRDeconvolutionEngine::UseVideoParameters() {
    // The video frames need fewer, coarser stages: beta from 20 by factors of 16.
    ApplyContinuationDefaults(ContinuationDefaults{50, 0.005, 1048576.0, 20.0, 16.0}, this);
}

// The qualified call reaches the base version directly; an unqualified one would dispatch to the
// override and set the video values again.
void CVideoSRDeconvolutionEngine::UseImageParameters() { CImageDeconvolutionEngine::SetDefaultParameters(); }

CVideoSRDeconvolutionEngine2::CVideoSRDeconvolutionEngine2() : resultSpectrum(nullptr), solution_(nullptr) {}

CVideoSRDeconvolutionEngine2::~CVideoSRDeconvolutionEngine2() {
    std::free(resultSpectrum);
    std::free(solution_);
}

int CVideoSRDeconvolutionEngine2::Deconvolve(double weight) {
    if (!Ready()) return -1;
    if (!solution_) solution_ = FftMallocArray<ComplexSpectrum>(HalfCount());
    if (!resultSpectrum) resultSpectrum = FftMallocArray<ComplexSpectrum>(PlaneCount());
    // A buffer that was obtained stays in its member, so a later call retries only the missing
    // one.
    if (!solution_ || !resultSpectrum) return -3;
    bool solved = false;
    const int status = RunDeconvolution(weight, dataTerm, kernelPower, solution_, &solved);
    if (status < 0) return status;
    // Full layout from the half one by Hermitian symmetry: S(kx, ky) = conj(S(w - kx, h - ky)).
    const ComplexSpectrum* half = solved ? solution_ : observedSpectrum;
    const int halfWidth = width / 2 + 1;
    for (int ky = 0; ky < height; ++ky) {
        ComplexSpectrum* row = resultSpectrum + static_cast<std::size_t>(ky) * width;
        const ComplexSpectrum* source = half + static_cast<std::size_t>(ky) * halfWidth;
        // The modulo sends row 0 to itself instead of to row height. For width 8 and height 6 the
        // half rows have 5 values, and the full entry at kx 5, ky 2 is the conjugate of column 3
        // in row 4.
        const ComplexSpectrum* mirror = half + static_cast<std::size_t>((height - ky) % height) * halfWidth;
        for (int kx = 0; kx < halfWidth; ++kx) row[kx] = source[kx];
        for (int kx = halfWidth; kx < width; ++kx)
            row[kx] = ComplexSpectrum{mirror[width - kx].re, -mirror[width - kx].im};
    }
    return 0;
}

ComplexSpectrum* CVideoSRDeconvolutionEngine2::GetResultSpectrum() { return resultSpectrum; }
