// Blur-kernel estimation from a blurred picture B and an estimate L of the sharp (latent) one:
// the non-negative least-squares kernel K with B ~ K * L and an L1 penalty on its horizontal and
// vertical differences, solved by an active set that drops clearly negative coefficients.
//
// Orientation: coefficient t = v * kW + u (the solve order) weighs the latent sample at offset
// (u - cx, v - cy) from the predicted pixel, cx = (kW - 1) / 2, cy = (kH - 1) / 2; the kernel
// handed back is that vector turned by 180 degrees, K[n - 1 - t] = x_t (n = kW * kH), which is
// the system's convolution convention.
//
// Only pixels of the fit region enter: mX <= x < width - mX, mY <= y < height - mY with
// mX = ceil(4.5 kW), mY = ceil(4.5 kH) (the narrow-border variant: ceil(2 kW), ceil(2 kH)).
// Products enter the normal equations as absolute values, b[t] = sum |L(p + o_t) B(p)| and
// A[t1][t2] = sum |L(p + o_t1) L(p + o_t2)| (the plain sums for pictures without negative
// samples). The data are scaled by (20000 / (weight * S))^2, S the blurred picture's energy.
//
// The estimators read the derivative entries 7 and 18 of the filter bank: start-up must have run.
// Results: 0 with kernelOut summing to 1; -1 a null pointer, a size below 1, no filter bank or a
// kernel whose dense systems (ten of (kW kH)^2 doubles) cannot fit the machine's memory; -2 a picture that leaves no
// pixel inside the margins; -3 no kernel could be estimated (a blurred picture without signal, a weight that is not a
// positive number, a singular system or an estimate with no positive coefficient). Every failure prints one line;
// kernelOut then holds zeros.
//
// The normal matrix is accumulated per displacement between two kernel positions: each product
// of the latent picture with its displaced copy is formed once, and the window sums of all the
// position pairs sharing that displacement slide from one to the next. Displacements are spread
// over threads; every entry is summed in the same order whatever the thread count. Neighbouring
// rows of a displacement, and neighbouring positions of the right side, are summed side by side
// in vector lanes, each in its own order, so the AVX2 build gives the bits of the plain one.
#pragma once

struct ImageStackRef {
    const double* data;
    int width;
    int height;
    int channels;
};

struct KernelNormalEquationsParams {
    ImageStackRef* latent;
    ImageStackRef* blurred;
    ImageStackRef* mask;    // ones inside the fit region; read by the direct variant only
    double** normalMatrix;  // *normalMatrix: n x n, caller-allocated
    double** rhs;           // *rhs: n, caller-allocated
    int kernelWidth;
    int kernelHeight;
    int marginX;
    int marginY;
};

class CImageKernelEstimationEngine {
public:
    virtual ~CImageKernelEstimationEngine() = default;

    // blurred and latent: planar pictures of width x height x channels. initialKernel is not
    // read; kernelOut (kW x kH) may be the same array.
    static int EstimateBlurKernel(const double* blurred, const double* latent, int width, int height, int channels,
                                  const double* initialKernel, int kW, int kH, double* kernelOut, double weight,
                                  double priorWeight);
    static int EstimateBlurKernelNarrowBorder(const double* blurred, const double* latent, int width, int height,
                                              int channels, const double* initialKernel, int kW, int kH,
                                              double* kernelOut, double weight, double priorWeight);
    // One plane each; the system is built from the patch matrix of the fit region, unscaled.
    static int EstimateBlurKernelFromPatches(const double* blurred, const double* latent, int width, int height,
                                             int reserved, const double* initialKernel, int kW, int kH,
                                             double* kernelOut, double priorWeight);
    // One plane each; solved coarse to fine by the per-location estimator over
    // max(ceil(ln(100 / n) / (2 ln 0.5)) + 2, 1) levels of ratio 0.5.
    static int EstimateBlurKernelMultiScale(const double* blurred, const double* latent, int width, int height,
                                            int reserved, const double* initialKernel, int kW, int kH,
                                            double* kernelOut, double weight, double priorWeight);
    // All channels: the scaled normal equations handed to the coarse-to-fine estimator.
    static int EstimateBlurKernelMultiScaleAllChannels(const double* blurred, const double* latent, int width,
                                                       int height, int channels, const double* initialKernel, int kW,
                                                       int kH, double* kernelOut, double weight, double priorWeight);

    // Fills the normal matrix (symmetric) and the right side; both zero when a margin is below
    // half the kernel size or the fit region is empty. 0; -1 for a bad record.
    static int AccumulateKernelNormalEquations(KernelNormalEquationsParams* params);
    // The same, every entry summed directly with the mask weights; prints "%d, %d, %f\n" (the
    // two positions and the seconds of each entry of the computed triangle).
    static int AccumulateKernelNormalEquationsDirect(KernelNormalEquationsParams* params);

    // sum over the w x h window of |a(ax + i, ay + j) * b(bx + i, by + j)|, planes of the given
    // width (row-major).
    static double SumWindowProducts(const double* a, int ax, int ay, const double* b, int bx, int by, int width, int w,
                                    int h);
    // The same with every product weighted by the square of mask(mx + i, my + j); products
    // whose mask value is below 1e-10 are skipped.
    static double SumMaskedWindowProducts(const double* a, int ax, int ay, const double* b, int bx, int by,
                                          const double* mask, int mx, int my, int width, int w, int h);
};
