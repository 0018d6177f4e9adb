// The iterative denoiser of a blurred picture: rounds of deconvolution, re-blurring and
// edge-preserving filtering of the residual split the observation into picture and noise.
//
// Run(run, kernel), b = run.observed (channels planes of width x height), K the kernel:
//   y = b, w = 0.00005; ten rounds k = 1 ... 10:
//     x = every channel of y deconvolved (frequency-domain engine, kernel K) with weight w;
//     w = w / 1.2; x written as "dnDeconvImage.png" in the working directory; with a
//     reference, "iter - %03d, psnr - %3.6f\n" (k, PSNR of x against the reference, peak 1,
//     10 pixels cropped on every side); r = b - K x (circular re-blur) into run.output;
//     f = every channel of r + 0.5 cross-bilateral filtered with itself as guide (sigmaSpatial
//     3.0, sigmaRange 0.2); c = r - 2.5 (f - 0.5); y = b - 1.1 c.
//   run.output = 4 r + 0.5 (the last residual, scaled for viewing: 0.5 where the model explains
//   the observation).
// The engine's local and natural prior settings are handed to it as the design does; the plain
// engine ignores them.
//
// Results: 0; -1 (one message) for a null record, image or kernel, a size below 1, an output
// that is the observation, or a kernel larger than the picture (or a picture below 2 x 2);
// -2 when a deconvolution, re-blur or filter fails; -3 no memory; -4 "dnDeconvImage.png" could
// not be written (the rounds stop there).
#pragma once

struct DenoiseRunParams {
    const double* observed;  // channels planes
    const double* unused;    // not read
    int width;
    int height;
    int channels;
    double* output;  // channels planes; receives the scaled noise
};

struct DenoiseKernelParams {
    const double* kernel;
    int kernelWidth;
    int kernelHeight;
    const double* reference;  // the clean picture for the progress lines, or null
};

class CTWNoiseRemoverSimple1 {
public:
    static constexpr int kRounds = 10;

    virtual ~CTWNoiseRemoverSimple1();

    static int Run(DenoiseRunParams* run, DenoiseKernelParams* kernel);
};
