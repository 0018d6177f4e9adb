/*
 * Chains deconvolution, forward blurring and cross-bilateral filtering over ten rounds and reports
 * only a status. DenoiseDeblur allocates all its work planes up front, makes one deconvolution
 * call on the plain difference, and then in each round rebuilds a residual from the observed
 * picture and passes observed minus residual to the agent again. Any failing step ends the run at
 * once.
 */
#include "engines/noise/denoise_blur_engine.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engines/deconvolution/bilateral_filtering_agent.h"
#include "engines/deconvolution/deconv_agent.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/malloc_array.h"

namespace {

const char kWhat[] = "Denoise-deblur";

}  // namespace

CDeNoiseBlurEngine::~CDeNoiseBlurEngine() = default;

int CDeNoiseBlurEngine::DenoiseDeblur(const double* observed, const double* subtrahend, const double* blendImage,
                                      int width, int height, int channels, const double* kernel, int kW, int kH,
                                      double noiseStr) {
    if (!observed || !subtrahend || !blendImage || !kernel || width < 1 || height < 1 || channels < 1 || kW < 1 ||
        kH < 1 || kW > width || kH > height) {
        std::printf("%s refused: a null image or kernel, a size below 1 or a kernel larger than the picture.\n", kWhat);
        return -1;
    }
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const std::size_t n = plane * channels;
    MallocArray<double> difference = AllocateMallocArray<double>(n);
    MallocArray<double> deblurred = AllocateMallocArray<double>(n);
    MallocArray<double> blurred = AllocateMallocArray<double>(n);
    MallocArray<double> residual = AllocateMallocArray<double>(n);
    MallocArray<double> filterInput = AllocateMallocArray<double>(n);
    MallocArray<double> filtered = AllocateMallocArray<double>(n);
    // One test covers all six buffers: when some were obtained and others not, the owning arrays
    // free what they hold on return.
    if (!difference || !deblurred || !blurred || !residual || !filterInput || !filtered) {
        std::printf("%s failed: out of memory.\n", kWhat);
        return -3;
    }
    for (std::size_t i = 0; i < n; ++i) difference[i] = observed[i] - subtrahend[i];
    // The agent is handed this buffer before anything else has written to it, so it must start
    // from defined values.
    std::memset(deblurred.get(), 0, n * sizeof(double));
    if (CDeconvAgent::DeconvolveMode3(difference.get(), deblurred.get(), width, height, channels, kernel, kW, kH,
                                      noiseStr, 0.1) != 0)
        return -2;

    for (int round = 0; round < 10; ++round) {
        std::printf("\t Iter - %02d\n", round);
        // The forward filter takes one plane at a time, so each channel is blurred separately at
        // offset c * plane. The bilateral filter below takes all channels in one call.
        for (int c = 0; c < channels; ++c) {
            ForwardFilterParams blur{
                observed + c * plane, blurred.get() + c * plane, width, height, 1.0, kernel, kW, kH, 2, 1};
            if (CTWForwardFilteringEngine::Filter(&blur) != 0) return -2;
        }
        // The residual must be taken before the filter runs, while the 0.5 added to the filter
        // input is taken off again after it. With observed 0.6 and blurred 0.4, residual is 0.1
        // and filterInput is 1.1.
        for (std::size_t i = 0; i < n; ++i) {
            residual[i] = 0.5 * (observed[i] - blurred[i]);
            filterInput[i] = observed[i] + 0.5;
        }
        if (CBilateralFilteringAgent::Filter(filterInput.get(), blurred.get(), filtered.get(), width, height, channels,
                                             9, 3, 7, 0.05) != 0) {
            std::printf("%s failed: the bilateral filter failed.\n", kWhat);
            return -2;
        }
        // Continuing those numbers with a filtered value of 1.1 and a blend value of 0, residual
        // becomes 0.92 * (0.1 - 0.5 * 0.6) = -0.184 and difference 0.6 + 0.184 = 0.784.
        for (std::size_t i = 0; i < n; ++i) {
            residual[i] = 0.92 * (residual[i] - 0.5 * (filtered[i] - 0.5)) + 0.08 * blendImage[i];
            difference[i] = observed[i] - residual[i];
        }
        if (CDeconvAgent::DeconvolveMode3(difference.get(), deblurred.get(), width, height, channels, kernel, kW, kH,
                                          noiseStr, 0.1) != 0)
            return -2;
    }
    return 0;
}

// The parameters are unnamed because none is read, so null pointers and any sizes give 0.
int CDeNoiseBlurEngine::Prepare(const void*, const void*, const void*, int, int, int) { return 0; }
