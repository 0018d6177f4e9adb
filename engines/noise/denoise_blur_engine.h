// Experimental denoise-deblur combinations. Their routines run their steps and deliver no
// image: no argument buffer is written; their work buffers are their own.
//
// DenoiseDeblur(observed, subtrahend, blendImage, width, height, channels, kernel, kW, kH,
// noiseStr), images of channels planes, the kernel normalised by the caller:
//   d = observed - subtrahend; CDeconvAgent::DeconvolveMode3 of d (local-prior weight 0.1) into
//   a zeroed buffer (mode 3 deconvolves nothing, so the buffer stays zero); then ten rounds,
//   each printing "\t Iter - %02d\n" (0 ... 9): B = observed convolved with the kernel (forward
//   filter, clamped edges); f = 0.5 (observed - B); G = observed + 0.5, the filter input;
//   F = the cross-bilateral filter of G guided by B (sigmaSpatial 3, sigmaRange 0.05);
//   f = 0.92 (f - 0.5 (F - 0.5)) + 0.08 blendImage; DeconvolveMode3 of observed - f.
// Prepare does nothing.
//
// Results: 0; -1 (one message) for a null image or kernel, a size below 1 or a kernel larger
// than the picture; -2 when a step fails; -3 no memory.
#pragma once

class CDeNoiseBlurEngine {
public:
    virtual ~CDeNoiseBlurEngine();

    static int DenoiseDeblur(const double* observed, const double* subtrahend, const double* blendImage, int width,
                             int height, int channels, const double* kernel, int kernelWidth, int kernelHeight,
                             double noiseStr);
    static int Prepare(const void* unused0, const void* unused1, const void* unused2, int width, int height,
                       int channels);
};
