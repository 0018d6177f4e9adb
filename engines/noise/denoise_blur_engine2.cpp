/*
 * Deconvolves the difference of two pictures by either of two routes and returns only a status.
 * Both routes begin with Difference, which checks the arguments, allocates the buffer and
 * subtracts. DeblurNaturalPrior then drives an engine of its own channel by channel, while
 * DeblurWithAgent passes all channels to the agent in one call. The buffers and the engine are
 * locals, so nothing outlives a call.
 */
#include "engines/noise/denoise_blur_engine2.h"

#include <cstddef>
#include <cstdio>

#include "engines/deconvolution/deconv_agent.h"
#include "engines/deconvolution/image_deconvolution_engine_natural_prior.h"
#include "foundation/malloc_array.h"

namespace {

const char kWhat[] = "Difference deblurring";

// d = observed - subtrahend into a new buffer; null after a message when the call is refused or
// memory is short (*status says which).
MallocArray<double> Difference(const double* observed, const double* subtrahend, int width, int height, int channels,
                               const double* kernel, int kW, int kH, int* status) {
    if (!observed || !subtrahend || !kernel || width < 1 || height < 1 || channels < 1 || kW < 1 || kH < 1 ||
        kW > width || kH > height) {
        std::printf("%s refused: a null image or kernel, a size below 1 or a kernel larger than the picture.\n", kWhat);
        *status = -1;
        return nullptr;
    }
    // The cast comes first, so the whole product is computed in std::size_t and not in int.
    const std::size_t n = static_cast<std::size_t>(width) * height * channels;
    MallocArray<double> d = AllocateMallocArray<double>(n);
    if (!d) {
        std::printf("%s failed: out of memory.\n", kWhat);
        *status = -3;
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) d[i] = observed[i] - subtrahend[i];
    *status = 0;
    return d;
}

}  // namespace

CDeNoiseBlurEngine2::~CDeNoiseBlurEngine2() = default;

int CDeNoiseBlurEngine2::DeblurNaturalPrior(const double* observed, const double* subtrahend, const void*, int width,
                                            int height, int channels, const double* kernel, int kW, int kH, double) {
    int status = 0;
    MallocArray<double> d = Difference(observed, subtrahend, width, height, channels, kernel, kW, kH, &status);
    // Difference sets a nonzero status whenever it returns null, so this return cannot report
    // success.
    if (!d) return status;
    CImageDeconvolutionEngineNaturalPrior engine;
    // The engine is set up without a picture; the planes follow through SetInput. The short
    // circuit means SetKernel is reached only after Initialize has succeeded.
    if (engine.Initialize(nullptr, width, height, 0) != 0 || engine.SetKernel(kernel, kW, kH) != 0) {
        std::printf("%s failed: the natural-prior engine cannot be set up for %d x %d.\n", kWhat, width, height);
        return -2;
    }
    // Both sets of parameters are given once, before the loop, and serve every channel.
    engine.SetLocalPriorParameters(10, 15, 15, 0.000144, 9);
    engine.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    // One engine handles the channels in turn, each starting at c * plane: for 640 x 480 planes,
    // channel 2 starts at sample 614400. The first failure skips the channels after it.
    for (int c = 0; c < channels; ++c)
        if (engine.SetInput(d.get() + c * plane) != 0 || engine.Deconvolve(0.00001) != 0) {
            std::printf("%s failed: channel %d cannot be deconvolved.\n", kWhat, c);
            return -2;
        }
    // Detaches the engine from the last plane of d. On the early returns the order of destruction
    // matters instead: engine is declared after d and so is destroyed before the buffer is freed.
    engine.SetInput(nullptr);
    return 0;
}

int CDeNoiseBlurEngine2::DeblurWithAgent(const double* observed, const double* subtrahend, const void*, int width,
                                         int height, int channels, const double* kernel, int kW, int kH,
                                         double noiseStr) {
    int status = 0;
    MallocArray<double> d = Difference(observed, subtrahend, width, height, channels, kernel, kW, kH, &status);
    if (!d) return status;
    MallocArray<double> deblurred = AllocateMallocArray<double>(static_cast<std::size_t>(width) * height * channels);
    // When this second buffer cannot be had, d is freed on return and the result is the same -3
    // that Difference gives for its own buffer.
    if (!deblurred) {
        std::printf("%s failed: out of memory.\n", kWhat);
        return -3;
    }
    // The agent prints its own message when it fails.
    return CDeconvAgent::Deconvolve(d.get(), deblurred.get(), width, height, channels, kernel, kW, kH, noiseStr, 20,
                                    1) == 0
               ? 0
               : -2;
}
