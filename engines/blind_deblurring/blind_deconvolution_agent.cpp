/*
 * Adapts callers' pictures to the blind deblurring engine, which needs even sizes. The three blind
 * entry points all go through Run, which checks the request, fills the engine's parameters, pads
 * odd sizes, calls the chosen routine on working buffers and copies the results back cropped. The
 * caller's output and kernel are written only after success, so a failed call leaves them as they
 * were. Single-channel deconvolution and sharpening bypass Run and forward straight to their
 * engines.
 */
#include "engines/blind_deblurring/blind_deconvolution_agent.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engines/deconvolution/deconv_agent.h"
#include "foundation/deconv_edge_padder.h"

namespace {

// Selects the engine call in Run, and with it whether the request's deconvolve callback is passed
// on and how the level count is found.
enum class Routine { kEngine, kCallback, kRefine };

// Copies every channel's w x h values out of planes of pw x ph (the even-sized working copy).
void CopyBack(const double* from, int pw, int ph, double* to, int w, int h, int channels) {
    // Source and target differ in row length and plane height, so each row is located with its own
    // strides. For a 101 x 64 picture worked on as 102 x 64, row 1 starts at 102 in the source and
    // at 101 in the target.
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
            std::memcpy(to + (static_cast<size_t>(c) * h + y) * w, from + (static_cast<size_t>(c) * ph + y) * pw,
                        sizeof(double) * w);
}

// Returns 0 on success and a negative value on failure. initialKernel and iterations are read only
// for kRefine; the other routines pass nullptr and 0.
int Run(const BlindDeblurRequest& r, Routine routine, const double* initialKernel, int iterations) {
    if (!r.image) return -1;
    if (!r.output || !r.kernel || r.width < 1 || r.height < 1 || (r.channels != 1 && r.channels != 3)) {
        std::printf("Cannot deblur: a result buffer is missing or the picture has no size.\n");
        return -1;
    }
    BlindDeblurParams p{};
    p.channels = r.channels;
    p.kernelWidth = r.kernelWidth;
    p.kernelHeight = r.kernelHeight;
    p.noiseStrength = r.noiseStr * 0.5;
    p.modelUnfitStrength = 7.0;
    p.multiScaleRatio = r.multiScaleRatio;
    p.deblurStrength = r.deblurStrength;
    p.kernelCutRatio = r.kernelCutRatio;
    // Left null for kEngine even if the request carries a callback.
    p.deconvolve = routine == Routine::kEngine ? nullptr : r.deconvolve;
    if (routine == Routine::kRefine) {
        // Refinement works at a single level, so the level ratio is not checked on this path.
        p.levels = 1;
    } else {
        p.levels = BlindDeblurLevelCount(r.kernelWidth, r.kernelHeight, r.multiScaleRatio);
        // The level count has already printed the reason for its refusal.
        if (p.levels < 1) return -1;
    }

    // The routines need even sizes: the last column and row are repeated where needed.
    const int right = r.width % 2, bottom = r.height % 2;
    // An odd side grows by one: 101 x 64 gives right = 1, bottom = 0 and a working size of 102 x
    // 64.
    const int pw = r.width + right, ph = r.height + bottom;
    const size_t plane = static_cast<size_t>(pw) * ph, source = static_cast<size_t>(r.width) * r.height;
    // Declared outside the block below because p.image may point into it until the engine returns.
    // It stays empty for even sizes, where the engine reads the caller's picture directly.
    std::vector<double> even;
    p.image = r.image;
    if (right || bottom) {
        even.resize(plane * r.channels);
        for (int c = 0; c < r.channels; ++c) {
            ReplicatePadParams pad{
                r.image + c * source, even.data() + c * plane, r.width, r.height, 0, right, 0, bottom};
            if (CMyDeconvEdgePadder::PadReplicate(&pad) != 0) return -1;
        }
        p.image = even.data();
    }
    p.width = pw;
    p.height = ph;
    // The engine writes at the padded size, 6528 values per channel for 101 x 64 against the
    // caller's 6464, so it cannot write straight into r.output.
    std::vector<double> output(plane * r.channels), kernel(static_cast<size_t>(r.kernelWidth) * r.kernelHeight);
    p.output = output.data();
    p.kernel = kernel.data();
    int result = 0;
    switch (routine) {
        case Routine::kEngine:
            result = CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(&p);
            break;
        case Routine::kCallback:
            result = CImageDeblurEngine::RunMultiScaleBlindDeblur(&p);
            break;
        case Routine::kRefine:
            result = CImageDeblurEngine::RunSingleScaleBlindDeblur(&p, initialKernel, iterations);
            break;
    }
    if (result < 0) return result;
    CopyBack(output.data(), pw, ph, r.output, r.width, r.height, r.channels);
    std::memcpy(r.kernel, kernel.data(), sizeof(double) * kernel.size());
    return 0;
}

}  // namespace

// Counts the levels at which the longer kernel side, shrunk by the ratio each time, is still at
// least 2. Side 9 at ratio 0.55 goes 9, 4.95, 2.72 and then 1.50, so there are 3 levels; the
// formula gives floor(1.504 / 0.598 + 1) = floor(3.52) = 3. Returns -1 after a message when no
// count can be given.
int BlindDeblurLevelCount(int kernelWidth, int kernelHeight, double multiScaleRatio) {
    const int side = kernelWidth > kernelHeight ? kernelWidth : kernelHeight;
    // Written as a negated range so that a NaN ratio is refused too, since every comparison with
    // NaN is false.
    if (!(multiScaleRatio > 0.0 && multiScaleRatio < 1.0)) {
        std::printf("Cannot deblur: the level ratio %g is not within (0, 1).\n", multiScaleRatio);
        return -1;
    }
    // Below 2 the logarithm of side / 2 would be negative or undefined.
    if (side < 2) {
        std::printf("Cannot deblur: a %d x %d kernel is too small to estimate.\n", kernelWidth, kernelHeight);
        return -1;
    }
    // Near 1 the count passes what an int holds: it is compared as a double before it is converted.
    const double count = std::floor(std::log(side * 0.5) / std::log(1.0 / multiScaleRatio) + 1.0);
    if (!(count <= static_cast<double>(INT_MAX))) {
        std::printf("Cannot deblur: a %d x %d kernel and ratio %.17g give more than %d levels.\n", kernelWidth,
                    kernelHeight, multiScaleRatio, INT_MAX);
        return -1;
    }
    const int levels = static_cast<int>(count);
    if (levels < 1) {
        std::printf("Cannot deblur: a %d x %d kernel and ratio %g give no level.\n", kernelWidth, kernelHeight,
                    multiScaleRatio);
        return -1;
    }
    return levels;
}

// The request is filled by position, so the arguments must follow the field order of
// BlindDeblurRequest. The last field, the callback, is null.
int CBlindDeconvolutionAgent::Deblur(const double* image, int width, int height, int channels, double* output,
                                     double* kernelOut, int kernelWidth, int kernelHeight, double noiseStr,
                                     double multiScaleRatio, double deblurStrength, double kernelCutRatio) {
    const BlindDeblurRequest r{image,          width,          height,       channels, output,
                               kernelOut,      kernelWidth,    kernelHeight, noiseStr, multiScaleRatio,
                               deblurStrength, kernelCutRatio, nullptr};
    return Run(r, Routine::kEngine, nullptr, 0);
}

// Unlike Deblur, this takes the multi-scale routine that receives the request's own deconvolve
// callback.
int CBlindDeconvolutionAgent::DeblurWithRequest(BlindDeblurRequest* request) {
    if (!request) return -1;
    return Run(*request, Routine::kCallback, nullptr, 0);
}

int CBlindDeconvolutionAgent::RefineKernel(BlindDeblurRequest* request, const double* initialKernel, int iterations) {
    if (!request) return -1;
    return Run(*request, Routine::kRefine, initialKernel, iterations);
}

int CBlindDeconvolutionAgent::DeconvolveChannel(const double* blurred, double* latent, int width, int height,
                                                const double* kernel, int kernelWidth, int kernelHeight,
                                                double weight) {
    // The weight is rescaled for the deconvolution engine: 0.001 here becomes 2 there. The channel
    // count is fixed at 1, so a colour picture needs one call per plane.
    return CDeconvAgent::Deconvolve(blurred, latent, width, height, 1, kernel, kernelWidth, kernelHeight,
                                    weight * 2000.0, 0.001, 0);
}

int CBlindDeconvolutionAgent::Sharpen(const double* input, double* output, int width, int height, int channels) {
    // Apart from the picture and its size, the settings are fixed here. The size is passed as
    // given, without the padding to even sides that Run applies.
    SharpenParams p{input, output, width, height, channels, 33, 1, 0.15};
    return CImageDeblurEngine::SharpenDeblurredImage(&p);
}
