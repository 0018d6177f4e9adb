// Experimental deblurring of a difference picture. Both routines compute d = observed -
// subtrahend (images of channels planes of width x height) and deconvolve it by the kernel
// (normalised by the caller), then discard the result: no argument buffer is written.
//   DeblurNaturalPrior  the natural-prior engine, local prior (10, 15, 15, 0.000144, 9),
//                       natural prior (0.0001, 0.5, 1.0), every channel at weight 0.00001
//   DeblurWithAgent     CDeconvAgent::Deconvolve with noiseStr, local-prior weight 20 and
//                       smooth edge padding (boundary type 1)
// Results: 0; -1 (one message) for a null image or kernel, a size below 1 or a kernel larger
// than the picture; -2 when the deconvolution fails; -3 no memory.
#pragma once

class CDeNoiseBlurEngine2 {
public:
    virtual ~CDeNoiseBlurEngine2();

    static int DeblurNaturalPrior(const double* observed, const double* subtrahend, const void* unused, int width,
                                  int height, int channels, const double* kernel, int kernelWidth, int kernelHeight,
                                  double unusedStrength);
    static int DeblurWithAgent(const double* observed, const double* subtrahend, const void* unused, int width,
                               int height, int channels, const double* kernel, int kernelWidth, int kernelHeight,
                               double noiseStr);
};
