/*
 * Denoises a planar picture by a surface fit under random weights, followed by deconvolution and
 * sharpening, either once or averaged over several draws. Initialize must succeed first: it fixes
 * the plane size and channel count and builds the two engines that Ready looks for.
 * DenoiseBySampling repeats DenoiseOnce, which draws weights through FillRandomWeights, fits every
 * channel and hands each one to DeconvolveAndSharpen. The engines, the fit and the draw counter
 * are members that these calls change, so calls on one object must not overlap. FitWeightedPlane
 * alone works without Initialize.
 */
#include "engines/noise/noise_remover.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "foundation/forward_filtering_surface_fitter.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"
#include "platform/random_stream/random_stream.h"

namespace {

using Remover = CTWNoiseRemover;

// int(8 sigma + 2), truncated; 0 for a sigma that is not positive and finite or too large.
unsigned GaussianSize(double sigma) {
    // Writing the test as !(sigma > 0.0) also rejects a NaN. The upper limit keeps the size at
    // 8000002 or less, well within an int.
    if (!(sigma > 0.0) || !std::isfinite(sigma) || sigma > 1e6) return 0;
    // A sigma of 1.5 gives 14 and one of 0.3 gives 4 (from 4.4). The result is at least 2, so 0
    // can stand for a refusal.
    return static_cast<unsigned>(8.0 * sigma + 2.0);
}

// A Gaussian kernel of GaussianSize(sigma) samples on each side, or null after a message.
MallocArray<double> GaussianOf(const char* what, double sigma, int* size) {
    const unsigned s = GaussianSize(sigma);
    if (s == 0) {
        std::printf("%s refused: the sigma %g is not a positive number.\n", what, sigma);
        return nullptr;
    }
    MallocArray<double> kernel(BuildGaussianKernel(s, s, sigma));
    if (!kernel) std::printf("%s failed: not enough memory for a %u x %u Gaussian.\n", what, s, s);
    *size = static_cast<int>(s);
    return kernel;
}

bool SaveDiagnostic(const double* image, int width, int height, int channels, const char* name) {
    // The save prints its own message when it fails.
    return CMySimpleImageIO::SaveImagePlanesA(image, width, height, channels, name) == 0;
}

}  // namespace

CTWNoiseRemover::CTWNoiseRemover() : channels(1), width(0), height(0), seeded_(false), seed_(0), draws_(0) {}

CTWNoiseRemover::~CTWNoiseRemover() = default;

// Restarting the counter makes the same seed replay the same sequence of weight maps.
void CTWNoiseRemover::SetSeed(std::uint64_t seed) {
    seeded_ = true;
    seed_ = seed;
    draws_ = 0;
}

std::uint64_t CTWNoiseRemover::NextSeed() {
    if (!seeded_) return random_stream::ClockSeed();
    // The counter is raised before use, so the first draw adds the constant once and the second
    // adds it twice, wrapping modulo 2^64. The constant is odd, so different counter values give
    // different seeds.
    return seed_ + 0x9E3779B97F4A7C15ULL * ++draws_;
}

bool CTWNoiseRemover::Ready(const char* what) const {
    if (sharpener && deconvolver) return true;
    std::printf("%s refused: the noise remover has not been initialised.\n", what);
    return false;
}

bool CTWNoiseRemover::SizeMatches(const char* what, int planeWidth, int planeHeight) const {
    if (planeWidth == width && planeHeight == height) return true;
    std::printf("%s refused: the plane is %d x %d, the noise remover was initialised for %d x %d.\n", what, planeWidth,
                planeHeight, width, height);
    return false;
}

int CTWNoiseRemover::Initialize(int w, int h, int c, double deconvSigma, double sharpenSigma) {
    const char* what = "Noise remover set-up";
    // Dropping the old engines first means that a failed second set-up leaves an object that Ready
    // refuses, not old engines paired with a new width and height.
    sharpener.reset();
    deconvolver.reset();
    if (w < 1 || h < 1 || c < 1) {
        std::printf("%s refused: a size below 1.\n", what);
        return kRefused;
    }
    channels = c;
    width = w;
    height = h;

    int blurSize = 0, deconvSize = 0;
    // The sigmas are used in the opposite order to the parameters: sharpenSigma shapes the
    // sharpener's blur kernel, deconvSigma the deconvolver's kernel.
    MallocArray<double> blurKernel = GaussianOf(what, sharpenSigma, &blurSize);
    if (!blurKernel) return kRefused;
    MallocArray<double> deconvKernel = GaussianOf(what, deconvSigma, &deconvSize);
    if (!deconvKernel) return kRefused;

    // Both engines are built in locals and moved into the members only when every step has
    // succeeded. The two Gaussians are freed on return, so SetBlurKernel and SetKernel must be
    // finished with them by then.
    auto tools = std::make_unique<CImageSharpeningTools>();
    const SharpeningSetup setup{0, 0, w, h, kSharpenKernelSize, 3};
    if (tools->Initialize(&setup) != 0 || tools->SetBlurKernel(blurKernel.get(), blurSize, blurSize) != 0) {
        std::printf(
            "%s failed: cannot sharpen or blur %d x %d planes (at least %d x %d, and no smaller than the "
            "%d x %d blur kernel).\n",
            what, w, h, kSharpenKernelSize + 4, kSharpenKernelSize + 4, blurSize, blurSize);
        return kStepFailed;
    }
    auto engine = std::make_unique<CImageDeconvolutionEngine>();
    if (engine->Initialize(nullptr, w, h, 0) != 0 ||
        engine->SetKernel(deconvKernel.get(), deconvSize, deconvSize) != 0) {
        std::printf("%s failed: cannot deconvolve %d x %d planes by a %d x %d Gaussian.\n", what, w, h, deconvSize,
                    deconvSize);
        return kStepFailed;
    }
    sharpener = std::move(tools);
    deconvolver = std::move(engine);
    return kOk;
}

int CTWNoiseRemover::FillRandomWeights(RandomWeightsParams* p) {
    const char* what = "Random weights";
    if (!p || !p->weights) {
        std::printf("%s refused: a null record or plane.\n", what);
        return kRefused;
    }
    // The fill below uses the member sizes, so the record's plane has to match them exactly.
    if (!Ready(what) || !SizeMatches(what, p->width, p->height)) return kRefused;
    // Each call takes a new seed, so successive weight maps differ even after SetSeed.
    random_stream::Stream stream(NextSeed());
    stream.FillUniform(p->weights, static_cast<std::size_t>(width) * height, 0.0, kMaxWeight);
    return kOk;
}

// A second name for the same draw; it also advances the seed sequence.
int CTWNoiseRemover::GenerateSampleWeights(RandomWeightsParams* p) { return FillRandomWeights(p); }

int CTWNoiseRemover::SmoothWithWeights(WeightedSmoothParams* p) {
    const char* what = "Weighted smoothing";
    if (!p || !p->data || !p->weights || !p->output) {
        std::printf("%s refused: a null record or plane.\n", what);
        return kRefused;
    }
    if (!Ready(what) || !SizeMatches(what, p->width, p->height)) return kRefused;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // All work happens in s, and output is written only after the last read of data and weights.
    // Output may therefore be one of those planes, and a failed blur leaves it untouched.
    MallocArray<double> s = AllocateMallocArray<double>(n);
    if (!s) {
        std::printf("%s failed: out of memory.\n", what);
        return kNoMemory;
    }
    if (sharpener->Blur(p->data, s.get()) != 0) return kStepFailed;
    // Counting starts at 1 because the blur above is the first one.
    for (int round = 1; round < kSmoothingBlurs; ++round) {
        // The weight pulls the blurred value back towards the data: with weight 0.25, s = 0.4 and
        // data 0.8 the result is 0.75 * 0.4 + 0.25 * 0.8 = 0.5. Weight 0 keeps the blur and weight
        // 1 restores the data.
        for (std::size_t i = 0; i < n; ++i) s[i] = (1.0 - p->weights[i]) * s[i] + p->weights[i] * p->data[i];
        if (sharpener->Blur(s.get(), s.get()) != 0) return kStepFailed;
    }
    std::memcpy(p->output, s.get(), n * sizeof(double));
    return kOk;
}

int CTWNoiseRemover::FitWeightedPlane(WeightedFitRequest* r) {
    if (!r) {
        std::printf("Weighted surface fit refused: a null record or plane.\n");
        return kRefused;
    }
    // Only the record itself is checked here; its planes and sizes go to FitWeighted as they are,
    // and that routine's result is returned unchanged.
    WeightedFitParams fit{r->data, r->result, r->weights, r->width, r->height};
    return CTWForwardFilteringSurfaceFitter::FitWeighted(&fit);
}

int CTWNoiseRemover::DeconvolveAndSharpen(DeconvSharpenParams* p) {
    const char* what = "Deconvolution and sharpening";
    if (!p || !p->input || !p->output) {
        std::printf("%s refused: a null record or plane.\n", what);
        return kRefused;
    }
    if (!Ready(what) || !SizeMatches(what, p->width, p->height)) return kRefused;
    // When SetInput fails, Deconvolve is skipped and -1 stands in for its result. The test waits
    // until the input has been detached, so that happens on failure too.
    const int deconvolved = deconvolver->SetInput(p->input) == 0 ? deconvolver->Deconvolve(p->weight) : -1;
    deconvolver->SetInput(nullptr);  // the engine keeps no pointer to the caller's plane
    if (deconvolved != 0) {
        std::printf("%s failed: the deconvolution gave %d.\n", what, deconvolved);
        return kStepFailed;
    }
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The result is copied out because the same engine is used again for the next channel.
    std::memcpy(p->output, deconvolver->GetResult(), n * sizeof(double));
    // An amount within 1e-10 of zero skips the sharpening; a negative amount beyond that is still
    // passed on. Sharpening works in place, so if it fails, output already holds the deconvolved
    // plane.
    if (std::fabs(p->amount) > 1e-10 && sharpener->Sharpen(p->output, p->output, p->amount) != 0) {
        std::printf("%s failed: the sharpening failed.\n", what);
        return kStepFailed;
    }
    return kOk;
}

int CTWNoiseRemover::DenoiseOnce(DenoiseSamplingParams* p) {
    const char* what = "Denoising";
    // Output must not be the input, because the input is read once more for its diagnostic picture
    // after output has been filled.
    if (!p || !p->input || !p->output || p->input == p->output) {
        std::printf("%s refused: a null record or plane, or an output that is the input.\n", what);
        return kRefused;
    }
    if (!Ready(what)) return kRefused;
    // The caller's planes are taken to have the size and channel count given to Initialize.
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    MallocArray<double> weights = AllocateMallocArray<double>(plane);
    MallocArray<double> fitted = AllocateMallocArray<double>(plane * channels);
    if (!weights || !fitted) {
        std::printf("%s failed: out of memory.\n", what);
        return kNoMemory;
    }
    RandomWeightsParams draw{weights.get(), width, height, 3, 3};
    if (const int drawn = FillRandomWeights(&draw)) return drawn;

    // One weight map for every channel: the system is factorised once.
    console::ElapsedTimer timer;
    if (fit_.Prepare(weights.get(), width, height) != 0) return kStepFailed;
    // Every channel is fitted into a buffer of its own before output is touched, so a failed fit
    // leaves output as it was. A failure in the later loop leaves the channels before it already
    // written.
    for (int c = 0; c < channels; ++c)
        if (fit_.Fit(p->input + c * plane, fitted.get() + c * plane) != 0) return kStepFailed;
    std::printf("time cost (s1) - %f\n", timer.Seconds());

    for (int c = 0; c < channels; ++c) {
        DeconvSharpenParams step{fitted.get() + c * plane, p->output + c * plane, width, height,
                                 p->deconvolutionWeight,   p->sharpenAmount};
        if (const int done = DeconvolveAndSharpen(&step)) return done;
    }
    // Each save has its own variable so that all three are attempted; chained directly with &&,
    // one failure would skip the rest. The names are fixed, so every run replaces the pictures of
    // the run before.
    const bool inSaved = SaveDiagnostic(p->input, width, height, channels, "noisyIn.png");
    const bool fitSaved = SaveDiagnostic(fitted.get(), width, height, channels, "noisyOut1.png");
    const bool outSaved = SaveDiagnostic(p->output, width, height, channels, "noisyOut2.png");
    // A failed save is reported by a code of its own, and output is complete in that case.
    return inSaved && fitSaved && outSaved ? kOk : kDiagnosticSaveFailed;
}

int CTWNoiseRemover::DenoiseBySampling(DenoiseSamplingParams* p) {
    const char* what = "Denoising by sampling";
    if (!p || !p->input || !p->output || p->input == p->output) {
        std::printf("%s refused: a null record or plane, or an output that is the input.\n", what);
        return kRefused;
    }
    // This also protects the division by sampleCount at the end.
    if (p->sampleCount < 1) {
        std::printf("%s refused: the sample count %d is below 1.\n", what, p->sampleCount);
        return kRefused;
    }
    if (!Ready(what)) return kRefused;
    const std::size_t n = static_cast<std::size_t>(width) * height * channels;
    MallocArray<double> sample = AllocateMallocArray<double>(n);
    MallocArray<double> sum = AllocateMallocArray<double>(n);
    if (!sample || !sum) {
        std::printf("%s failed: out of memory.\n", what);
        return kNoMemory;
    }
    std::memset(sum.get(), 0, n * sizeof(double));
    bool allSaved = true;
    for (int i = 1; i <= p->sampleCount; ++i) {
        std::printf("Sampling %02d...\n", i);
        // Only the output of the copied record is redirected, so the caller's picture is not
        // written until the mean is ready.
        DenoiseSamplingParams one = *p;
        one.output = sample.get();
        const int done = DenoiseOnce(&one);
        // A sample whose diagnostic pictures could not be saved still counts towards the mean; any
        // other failure abandons the run.
        if (done != kOk && done != kDiagnosticSaveFailed) return done;
        // The longest name, with a ten-digit sample number, has 19 characters and fits with its
        // terminator.
        char name[32];
        std::snprintf(name, sizeof name, "dnOut%02d.png", i);
        // Saved in a statement of its own, so an earlier failure held in allSaved cannot skip this
        // sample's picture.
        const bool sampleSaved = SaveDiagnostic(sample.get(), width, height, channels, name);
        allSaved = allSaved && done == kOk && sampleSaved;
        for (std::size_t k = 0; k < n; ++k) sum[k] += sample[k];
    }
    const double scale = 1.0 / p->sampleCount;
    // Three samples of 0.2, 0.4 and 0.6 add up to 1.2, and scaled by 1/3 they give 0.4.
    for (std::size_t k = 0; k < n; ++k) p->output[k] = sum[k] * scale;
    return allSaved ? kOk : kDiagnosticSaveFailed;
}
