// Unsharp masking of planes with a fixed Gaussian, and circular blurring with a second,
// caller-given kernel, through real-input transforms (half-layout spectra, each at the start of
// a width * height complex buffer). Kernels are placed with PadCentered and FftShift, so for even
// plane sizes they do not shift the image.
//
// Initialize builds the Gaussian of (kernelSize + 4) x (kernelSize + 4) samples with sigma
// kernelSize / 6 (unit sum). Sharpen gives out = in + amount * (in - blur). SharpenSpatial does the
// same with a linear convolution by a (kernelSize + 2)-sample Gaussian and needs no setup.
// Every in/out pair may be one buffer. Results: 0; -1 a null argument, a size below 1 or a call
// before the setup it needs; -2 a kernel larger than the plane; -3 no memory or no FFT plan.
#pragma once

#include "foundation/complex_spectrum.h"
#include "foundation/fft_processor.h"

struct SharpeningSetup {
    int unused0;  // callers set 0; not read
    int unused1;  // callers set 0; not read
    int width;
    int height;
    int kernelSize;
    int mode;  // callers pass 1 or 3; not read
};

struct SharpenSpatialParams {
    const double* input;
    double* output;
    int width;
    int height;
    int kernelSize;
    double amount;
};

class CImageSharpeningTools {
public:
    CImageSharpeningTools();
    virtual ~CImageSharpeningTools();
    CImageSharpeningTools(const CImageSharpeningTools&) = delete;
    CImageSharpeningTools& operator=(const CImageSharpeningTools&) = delete;

    // Replaces the state of a previous call.
    int Initialize(const SharpeningSetup* setup);
    int Sharpen(const double* in, double* out, double amount);
    int SetBlurKernel(const double* kernel, int kernelWidth, int kernelHeight);
    int Blur(const double* in, double* out);
    // out = inverse transform of (half spectrum * blur kernel spectrum).
    int BlurSpectrum(const ComplexSpectrum* spectrum, double* out);
    static int SharpenSpatial(const SharpenSpatialParams* params);
    int Release();

    double* gaussianImage;
    int width;
    int height;
    CFFTProcessor* forwardFft;   // real-to-complex
    CFFTProcessor* backwardFft;  // complex-to-real, divides by width * height
    ComplexSpectrum* gaussianSpectrum;
    ComplexSpectrum* workSpectrum;
    ComplexSpectrum* blurKernelSpectrum;

private:
    // out = inverse transform of (spectrum * factor) over the half layout.
    void Filter(const ComplexSpectrum* spectrum, const ComplexSpectrum* factor, double* out);
    void Transform(const double* plane);  // into workSpectrum
    bool blurKernelSet_;
};
