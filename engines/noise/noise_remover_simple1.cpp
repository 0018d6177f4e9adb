/*
 * Splits a blurred picture into a sharp estimate and a leftover by feeding the correction from one
 * round into the next. Run checks both records, gives one deconvolution engine and one re-blurring
 * tool the same kernel, then alternates between them. The working picture y is deconvolved into x,
 * and x is blurred again and compared with the untouched observation. The filtered difference then
 * decides the next y. The caller's output buffer holds the residual during the rounds, so a
 * failure inside the loop can leave an unscaled residual there.
 */
#include "engines/noise/noise_remover_simple1.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_reconvolution_tool.h"
#include "foundation/image_statistics.h"
#include "foundation/malloc_array.h"
#include "foundation/my_bilateral_filtering.h"
#include "foundation/my_simple_image_io.h"

namespace {

const int kRefused = -1;
const int kStepFailed = -2;
const int kNoMemory = -3;
const int kSaveFailed = -4;
const char kWhat[] = "Iterative denoising";

int Refuse(const char* reason) {
    std::printf("%s refused: %s.\n", kWhat, reason);
    return kRefused;
}

int Fail(const char* step) {
    std::printf("%s failed: %s.\n", kWhat, step);
    return kStepFailed;
}

}  // namespace

CTWNoiseRemoverSimple1::~CTWNoiseRemoverSimple1() = default;

int CTWNoiseRemoverSimple1::Run(DenoiseRunParams* run, DenoiseKernelParams* k) {
    if (!run || !k || !run->observed || !run->output || !k->kernel) return Refuse("a null record, image or kernel");
    const int w = run->width, h = run->height, channels = run->channels;
    if (w < 1 || h < 1 || channels < 1 || k->kernelWidth < 1 || k->kernelHeight < 1) return Refuse("a size below 1");
    // The observation is read again in each round after output has been written, so a shared
    // buffer would replace b by the residual.
    if (run->output == run->observed) return Refuse("the output is the observation");
    if (k->kernelWidth > w || k->kernelHeight > h || w < 2 || h < 2)
        return Refuse("the kernel is larger than the picture, or the picture is smaller than 2 x 2");

    auto engine = std::make_unique<CImageDeconvolutionEngine>();
    if (engine->Initialize(nullptr, w, h, 0) != 0 || engine->SetKernel(k->kernel, k->kernelWidth, k->kernelHeight) != 0)
        return Fail("the deconvolution engine cannot be set up");
    engine->SetLocalPriorParameters(100000, 15, 15, 0.000144, 9);
    engine->SetNaturalPriorParameters(0.0001, 0.5, 1.0);
    CImageReconvolutionTool reblur;
    if (reblur.Initialize(w, h, channels) != 0 || reblur.SetKernel(k->kernel, k->kernelWidth, k->kernelHeight) != 0)
        return Fail("the re-blurring cannot be set up");

    const std::size_t plane = static_cast<std::size_t>(w) * h;
    const std::size_t n = plane * channels;
    const double* b = run->observed;
    double* r = run->output;
    MallocArray<double> y = AllocateMallocArray<double>(n);
    MallocArray<double> x = AllocateMallocArray<double>(n);
    MallocArray<double> blurred = AllocateMallocArray<double>(n);
    MallocArray<double> shifted = AllocateMallocArray<double>(n);
    MallocArray<double> filtered = AllocateMallocArray<double>(n);
    if (!y || !x || !blurred || !shifted || !filtered) {
        std::printf("%s failed: out of memory.\n", kWhat);
        return kNoMemory;
    }
    std::memcpy(y.get(), b, n * sizeof(double));
    // The weight shrinks after each round's channels are done, so all channels of a round share
    // one value: 0.00005 in round 1, about 0.0000417 in round 2 and about 0.0000097 in round 10.
    double weight = 0.00005;
    for (int round = 1; round <= kRounds; ++round) {
        for (int c = 0; c < channels; ++c) {
            if (engine->SetInput(y.get() + c * plane) != 0 || engine->Deconvolve(weight) != 0)
                return Fail("a deconvolution failed");
            std::memcpy(x.get() + c * plane, engine->GetResult(), plane * sizeof(double));
        }
        engine->SetInput(nullptr);
        weight /= 1.2;
        // The save prints its own message when it fails.
        if (CMySimpleImageIO::SaveImagePlanesA(x.get(), w, h, channels, "dnDeconvImage.png") != 0) return kSaveFailed;
        if (k->reference)
            std::printf("iter - %03d, psnr - %3.6f\n", round,
                        ComputeStackPsnr(x.get(), k->reference, w, h, channels, 1.0, 10, 10, 10, 10));

        if (reblur.TransformChannels(x.get()) != 0 || reblur.Reconvolve(blurred.get()) != 0)
            return Fail("the re-blurring failed");
        for (std::size_t i = 0; i < n; ++i) {
            // The residual is signed. It stays unshifted in r for the correction below, while the
            // filter gets a copy centred on 0.5, which is subtracted again afterwards.
            r[i] = b[i] - blurred[i];
            shifted[i] = r[i] + 0.5;
        }
        for (int c = 0; c < channels; ++c) {
            BilateralFilterParams f{};
            f.input = shifted.get() + c * plane;
            f.guide = shifted.get() + c * plane;
            f.output = filtered.get() + c * plane;
            f.width = w;
            f.height = h;
            f.unitScale = 1.0;
            f.sigmaSpatial = 3.0;
            f.sigmaRange = 0.2;
            f.spare1 = 11.0;
            f.spare2 = 9.0;
            if (CMyBilateralFiltering::FilterCrossFast(&f) != 0) return Fail("the residual filter failed");
        }
        for (std::size_t i = 0; i < n; ++i) {
            // What the filter keeps counts as picture detail and is put back amplified. With r =
            // 0.04 and filtered = 0.54, noise is 0.04 - 0.1 = -0.06 and y = b + 0.066; with
            // filtered = 0.5, noise is 0.04 and y = b - 0.044.
            const double noise = r[i] - 2.5 * (filtered[i] - 0.5);
            y[i] = b[i] - 1.1 * noise;
        }
    }
    // Scaling waits until the rounds are over because they need the raw residual. A residual of
    // 0.05 becomes 0.7 and -0.125 becomes 0; nothing is clamped.
    for (std::size_t i = 0; i < n; ++i) r[i] = 4.0 * r[i] + 0.5;
    return 0;
}
