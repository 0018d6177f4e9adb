// Library entry points of blind deblurring: a blurred planar image and the size of the kernel to
// estimate in, the deblurred image and the kernel out, at the caller's size (odd sizes are worked
// on with the last column or row repeated and cut back).
//
// The record for the routines: levels from BlindDeblurLevelCount, noiseStrength = noiseStr x 0.5,
// modelUnfitStrength 7, the layer weights 0. Deblur runs the engine variant; DeblurWithRequest the
// callback variant with the request's callback; RefineKernel the single-scale variant from an
// initial kernel. DeconvolveChannel is a callback for the loop: the whole-image deconvolution of
// one channel with the weight itself and local prior 0.02, no border padding.
//
// Results: 0; -1 a null image (no message), or refused settings (a message: ratio outside
// (0, 1), kernel side below 2, no level or more than an int counts, no callback); the routine's failure otherwise, with
// the caller's output and kernel left as they were.
#pragma once

#include "engines/blind_deblurring/image_deblur_engine.h"

struct BlindDeblurRequest {
    const double* image;
    int width;
    int height;
    int channels;
    double* output;
    double* kernel;
    int kernelWidth;
    int kernelHeight;
    double noiseStr;
    double multiScaleRatio;
    double deblurStrength;
    double kernelCutRatio;
    DeconvCallback deconvolve;
};

// floor(ln(max(kW, kH) x 0.5) / ln(1 / ratio) + 1), or -1 with a message when the ratio is not
// within (0, 1), the larger kernel side is below 2, or the count would be below 1 or above the
// largest int (a ratio within about 1e-10 of 1).
int BlindDeblurLevelCount(int kernelWidth, int kernelHeight, double multiScaleRatio);

class CBlindDeconvolutionAgent {
public:
    virtual ~CBlindDeconvolutionAgent() = default;

    static int Deblur(const double* image, int width, int height, int channels, double* output, double* kernelOut,
                      int kernelWidth, int kernelHeight, double noiseStr, double multiScaleRatio, double deblurStrength,
                      double kernelCutRatio);
    static int DeblurWithRequest(BlindDeblurRequest* request);
    static int RefineKernel(BlindDeblurRequest* request, const double* initialKernel, int iterations);
    static int DeconvolveChannel(const double* blurred, double* latent, int width, int height, const double* kernel,
                                 int kernelWidth, int kernelHeight, double weight);
    static int Sharpen(const double* input, double* output, int width, int height, int channels);
};
