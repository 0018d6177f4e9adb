// How strongly plain inverse filtering by a blur kernel would amplify noise: the mean over the
// frequencies of a padded transform of 1 / (|K^|^2 + 1e-10).
//
// ComputeNoiseGain(kernel, kW, kH, width, height): the kernel placed in a zero width x height
// plane with PadCentered (kept, not freed), shifted to the origin with FftShift, transformed by
// a complex forward FFT (one thread, unscaled), and 1 / (re^2 + im^2 + 1e-10) averaged over all
// width x height frequencies. A kernel of sum 1 gives at least about 1; a delta kernel exactly
// 1 / (1 + 1e-10) at every size.
//
// ComputeNoiseAmplification(kernel, kW, kH): the gain averaged over the square sizes 0, 400,
// ..., 3600 that can hold the kernel (a size of at least 1 and at least kW and kH): 0 x 0 never
// can and is always skipped, and a kernel wider or taller than 400 also skips the sizes below
// it. The mean is taken over the sizes used, which the routine prints in one line ("Noise gain
// averaged over the sizes 400 800 ... 3600 (skipped 0).\n") and, when asked, hands back.
//
// Both return a negative value (-1.0) after one message for a null kernel, a size below 1, a
// kernel that does not fit the size (or fits none of them), a plane too large for the
// transform, or memory or an FFT plan that cannot be had.
#pragma once

#include <vector>

class CDeconvNoise {
public:
    static constexpr int kSizeCount = 10;
    static constexpr int kSizeStep = 400;

    virtual ~CDeconvNoise();

    static double ComputeNoiseGain(const double* kernel, int kernelWidth, int kernelHeight, int width, int height);
    static double ComputeNoiseAmplification(const double* kernel, int kernelWidth, int kernelHeight,
                                            std::vector<int>* sizesUsed = nullptr);
    // The sizes of the averaging that can hold a kernelWidth x kernelHeight kernel, in order.
    static std::vector<int> UsableSizes(int kernelWidth, int kernelHeight);
};
