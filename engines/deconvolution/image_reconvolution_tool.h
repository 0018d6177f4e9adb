// Re-blurs a stack of channel planes circularly with one kernel: the kernel is transformed once
// (SetKernel), the planes once (TransformChannels), and each Reconvolve then costs one inverse
// real transform per plane. The kernel is placed with PadCentered and FftShift, so for even
// plane sizes its sample (kernelWidth/2, kernelHeight/2) lands at the origin.
//
// Spectra are half-layout (height rows of width/2 + 1 values), each at the start of a buffer of
// width * height complex values. Results: 0; -1 a null argument, a size below 1 or a call before
// Initialize; -2 a kernel larger than the plane; -3 no memory or no FFT plan.
#pragma once

#include "foundation/complex_spectrum.h"
#include "foundation/fft_processor.h"

class CImageReconvolutionTool {
public:
    CImageReconvolutionTool();
    virtual ~CImageReconvolutionTool();
    CImageReconvolutionTool(const CImageReconvolutionTool&) = delete;
    CImageReconvolutionTool& operator=(const CImageReconvolutionTool&) = delete;

    // Sizes the tool, replacing the processors and buffers of a previous call.
    int Initialize(int width, int height, int channels);
    int SetKernel(const double* kernel, int kernelWidth, int kernelHeight);
    // Transforms `channels` planes of width * height values, one after another.
    int TransformChannels(const double* planes);
    // out (channels planes) = kernel circularly convolved with the planes last transformed.
    int Reconvolve(double* out);
    int Release();

    int width;
    int height;
    int channels;
    ComplexSpectrum* kernelSpectrum;
    ComplexSpectrum* channelSpectra;
    CFFTProcessor* forwardFft;   // real-to-complex
    CFFTProcessor* backwardFft;  // complex-to-real, divides by width * height
};
