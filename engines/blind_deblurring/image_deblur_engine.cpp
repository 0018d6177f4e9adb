// The coarse-to-fine blind deblurring loop shared by the multi-scale members, the single-scale
// members, and the final sharpening.
#include "engines/blind_deblurring/image_deblur_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engines/deconvolution/deconv_agent.h"
#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_sharpening_tools.h"
#include "engines/kernel_estimation/image_kernel_estimation_engine.h"
#include "foundation/deconv_edge_padder.h"
#include "foundation/dense_matrix_operations.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_image_pyramid_toolkit.h"
#include "kernel_library/filter_bank.h"
#include "kernel_library/transdb.h"
#include "platform/console/elapsed_timer.h"
#include "platform/console/process_memory.h"

namespace {

using TWKernelLib::CTWKernelLibManager;

// Negative results of this file's own checks. Callers pass on whatever is not zero with `if (int
// failed = ...)`, so a new code must not be 0.
const int kCannotRun = -1;
const int kNoKernel = -2;

const int kFirstLatentFilter = 8;  // Gaussian 11 x 11, sigma 1.2
const int kPreSharpenA = 5;        // Gaussian 7 x 7, sigma 1.5
const int kPreSharpenB = 3;        // Gaussian 7 x 7, sigma 1.4
const int kPreSharpenCoarse = 17;  // Gaussian 7 x 7, sigma 1.25
const int kPreSharpenMargin = 14;  // twice entry 5's size
const int kPreSharpenOverlap = 7;

using Planes = std::vector<double>;

// Separate for each thread. RunLevels clears it once its settings are accepted and adds one entry
// per level it enters, coarsest first; a refused run leaves the earlier entries, and the
// single-scale path does not touch it.
thread_local std::vector<BlindDeblurLevelTimes> lastRunTimes;

// How a routine runs its level loop.
struct Variant {
    bool engine;       // non-blind steps through the frequency-domain engine, else the callback
    bool lookup;       // the image-patch lookup at level 0
    bool fromKernel;   // the coarsest level deconvolved by a given kernel, no rounds there
    bool coarseFineB;  // pre-sharpening weight 0.0002 (not 0.002) at the two coarsest levels
};

// The non-blind deconvolution of one plane, by the callback or by an engine of a fixed size.
class NonBlindStep {
public:
    // Keeps a reference to the record, which must outlive the step. usesEngine_ is set even when
    // Initialize fails: Ready then sees an empty engine_ and reports false, instead of the step
    // falling back to a callback that may be null.
    NonBlindStep(const BlindDeblurParams& record, bool engine, int width, int height)
        : record_(record), width_(width), height_(height) {
        if (!engine) return;
        engine_ = std::make_unique<CImageDeconvolutionEngine>();
        if (engine_->Initialize(nullptr, width, height, 0) < 0) engine_.reset();
        usesEngine_ = true;
    }
    // Must be asked before Run, which uses the engine or the callback without a further check.
    bool Ready() const { return usesEngine_ ? static_cast<bool>(engine_) : record_.deconvolve != nullptr; }

    // latent = blurred deconvolved by the kernel. ringing: the layer weights of the last
    // deconvolution of level 0 (engine only), or null.
    int Run(const double* blurred, double* latent, const double* kernel, int kw, int kh, double weight,
            const double* ringing = nullptr) {
        if (!usesEngine_) {
            record_.deconvolve(blurred, latent, width_, height_, kernel, kw, kh, weight);  // its result is not read
            return 0;
        }
        // The engine takes the kernel, then the plane, then the request to deconvolve. A nonzero
        // result of the first two stops the step, while for the deconvolution itself only a
        // negative result counts as failure.
        if (int failed = engine_->SetKernel(kernel, kw, kh)) return failed;
        if (int failed = engine_->SetInput(blurred)) return failed;
        const int result = ringing ? engine_->DeconvolveWithRingingLayers(weight, 0, 0, -1, ringing, 0, nullptr,
                                                                          nullptr, nullptr, nullptr)
                                   : engine_->Deconvolve(weight);
        if (result < 0) return result;
        // The result stays in the engine, so a full width_ x height_ plane is copied out; latent
        // must have room for the margins too when the step was made for a padded size.
        std::memcpy(latent, engine_->GetResult(), sizeof(double) * static_cast<size_t>(width_) * height_);
        return 0;
    }

private:
    const BlindDeblurParams& record_;
    int width_;
    int height_;
    bool usesEngine_ = false;
    std::unique_ptr<CImageDeconvolutionEngine> engine_;
};

// One progress line, flushed at once so that a long run shows each step as it ends, also when
// standard output is a pipe.
void Progress(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// Decides whether the five layer weights ask for the ringing-layer deconvolution. Magnitudes up to
// 1e-10 count as zero, so an all-zero set keeps the plain one.
bool LayerWeightsSet(const double* weights) {
    for (int i = 0; i < 5; ++i)
        if (std::fabs(weights[i]) > 1e-10) return true;
    return false;
}

// Prints the first problem found and returns false. The null tests come first because the later
// ones read through p. Even sides are required here because the level sizes depend on them. The
// ratio test is written as a negated range so that a NaN is refused as well.
bool RecordUsable(const BlindDeblurParams* p, bool needsCallback, int minimumLevels) {
    const char* problem = nullptr;
    if (!p || !p->image || !p->output || !p->kernel) problem = "a picture or result buffer is missing";
    else if (p->width < 2 || p->height < 2 || p->width % 2 || p->height % 2)
        problem = "the picture's sizes are not even";
    else if (p->channels != 1 && p->channels != 3) problem = "the picture has neither one nor three channels";
    else if (p->kernelWidth < 1 || p->kernelHeight < 1) problem = "the kernel has no size";
    else if (!(p->multiScaleRatio > 0.0 && p->multiScaleRatio < 1.0)) problem = "the level ratio is not within (0, 1)";
    else if (p->levels < minimumLevels) problem = "there are too few levels";
    else if (needsCallback && !p->deconvolve) problem = "no deconvolution callback was given";
    if (!problem) return true;
    std::printf("Cannot deblur: %s.\n", problem);
    return false;
}

// Gives null both for an entry that does not exist and for one without data, so callers need a
// single test before reading the sizes.
const KernelRecord* BankEntry(int entry) {
    const KernelRecord* k = CTWKernelLibManager::Entry(entry);
    return k && k->data ? k : nullptr;
}

// Every channel padded smoothly by the margins with the given overlap into one buffer; -1 (and
// the message) when the buffer cannot be allocated or a plane cannot be padded.
int PadChannels(const double* planes, int w, int h, int channels, int marginX, int marginY, int overlapX, int overlapY,
                MallocArray<double>* padded, int* pw, int* ph) {
    *pw = w + 2 * marginX;
    *ph = h + 2 * marginY;
    // The products are formed in size_t, since padding can make a plane much larger than the
    // picture: 640 x 480 with margins of 75 becomes 790 x 630.
    const size_t plane = static_cast<size_t>(*pw) * *ph, source = static_cast<size_t>(w) * h;
    *padded = AllocateMallocArray<double>(plane * channels);
    if (!*padded) {
        std::printf("error in malloc. a. Size %d \n", static_cast<int>(plane * channels));
        return kCannotRun;
    }
    for (int c = 0; c < channels; ++c) {
        EdgePadParams pad{};
        pad.src = planes + c * source;
        pad.width = w;
        pad.height = h;
        pad.padX = marginX;
        pad.padY = marginY;
        // The overlap may not exceed the plane. This matters for the fixed overlap of 7 in
        // pre-sharpening: a level 6 pixels wide uses 6.
        pad.overlapX = std::min(overlapX, w);
        pad.overlapY = std::min(overlapY, h);
        if (CMyDeconvEdgePadder::PadSmooth(&pad) != 0) return kCannotRun;  // the padder says why
        // Takes over the buffer the padder handed back, so it is freed at the end of each pass,
        // after its plane has been copied into the shared buffer.
        MallocArray<double> channel(pad.dst);
        std::memcpy(padded->get() + c * plane, channel.get(), plane * sizeof(double));
    }
    return 0;
}

// The side of the next smaller level: ceil(side x ratio), rounded up to even.
int NextLevelSide(int side, double ratio) {
    // With ratio 0.75, 100 gives 75 and so 76, 76 gives 57 and so 58, and 58 gives 43.5, 44. An
    // even side never grows, because rounding up to even cannot pass it, and 2 stays 2 at every
    // ratio within (0, 1).
    const int n = static_cast<int>(std::ceil(side * ratio));
    return n + n % 2;
}

// Every level keeps its own copy of the picture for the whole run, and a ratio near 1 makes
// thousands of levels of one size: a pyramid that cannot fit the memory available is refused,
// with a line, before any of it is made.
bool PyramidFitsTheMachine(const BlindDeblurParams& p) {
    const int64_t machine = console::MachineMemoryBytes();
    // A negative answer means the memory size is not known; the run is then allowed rather than
    // refused.
    if (machine < 0) return true;
    const double perLevel = sizeof(BlindDeblurLevel) + sizeof(BlindDeblurLevelTimes);
    // Summed in floating point, as sides, channels and thousands of levels multiplied together
    // could overflow an integer.
    double bytes = 0.0;
    int w = p.width, h = p.height;
    for (int k = 0; k < p.levels; ++k) {
        const double level = perLevel + sizeof(double) * p.channels * static_cast<double>(w) * h;
        const int nextW = NextLevelSide(w, p.multiScaleRatio), nextH = NextLevelSide(h, p.multiScaleRatio);
        // The next size depends only on the current one, so once both sides repeat they repeat for
        // good and the rest is one multiplication. At ratio 0.999 a 640 x 480 picture keeps its
        // size at once (639.36 gives 640, 479.52 gives 480); 1000 levels of one channel are then
        // counted as about 2.46 billion bytes without looping.
        if (nextW == w && nextH == h) {  // every later level has this size
            bytes += level * (p.levels - k);
            break;
        }
        bytes += level;
        w = nextW;
        h = nextH;
    }
    // Only the stored pictures and the per-level records are counted; padded planes and engine
    // buffers come on top, so passing this test does not promise that every later allocation
    // succeeds.
    if (bytes <= static_cast<double>(machine)) return true;
    std::printf(
        "Cannot deblur: %d levels of ratio %g would keep %.1f GiB of pictures; %.1f GiB of memory is available.\n",
        p.levels, p.multiScaleRatio, bytes / 1073741824.0, static_cast<double>(machine) / 1073741824.0);
    return false;
}

// The centre w x h window of padded planes (offset x0, y0).
void CopyCentre(const double* padded, int pw, int ph, int x0, int y0, double* out, int w, int h, int channels) {
    // Planes lie one after another, so row y of channel c starts at (c x height + y) x width in
    // either buffer. The window must lie inside the padded plane; nothing here checks it.
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
            std::memcpy(out + (static_cast<size_t>(c) * h + y) * w,
                        padded + (static_cast<size_t>(c) * ph + y0 + y) * pw + x0, sizeof(double) * w);
}

// Two Gaussian deconvolutions of the smoothly padded latent planes sharpen them in place.
int PreSharpen(const BlindDeblurParams& record, const Variant& v, int levelsFromCoarsest, Planes* latent, int w,
               int h) {
    // levelsFromCoarsest is L - l, which is 1 at the coarsest level, so below 3 means the two
    // coarsest. A run from a given kernel enters the loop at L - 2, where the value is already 2,
    // and so has only one such level.
    const bool coarse = levelsFromCoarsest < 3;
    const KernelRecord* a = BankEntry(coarse ? kPreSharpenCoarse : kPreSharpenA);
    const KernelRecord* b = BankEntry(coarse ? kPreSharpenCoarse : kPreSharpenB);
    if (!a || !b) {
        std::printf("Cannot deblur: the filter bank is not built.\n");
        return kCannotRun;
    }
    // The first deconvolution has the fixed weight 0.001; this is the weight of the second. The
    // variants differ only at the coarse levels, the finer ones using 0.0002 in both.
    const double weightB = coarse ? (v.coarseFineB ? 0.0002 : 0.002) : 0.0002;
    MallocArray<double> padded;
    int pw = 0, ph = 0;
    if (int failed = PadChannels(latent->data(), w, h, record.channels, kPreSharpenMargin, kPreSharpenMargin,
                                 kPreSharpenOverlap, kPreSharpenOverlap, &padded, &pw, &ph))
        return failed;
    const size_t plane = static_cast<size_t>(pw) * ph;
    Planes first(plane), second(plane);
    NonBlindStep step(record, v.engine, pw, ph);
    if (!step.Ready()) return kCannotRun;
    // Each channel goes from the padded buffer through kernel a into first, through kernel b into
    // second, and back to its place. The latent planes are written only after all channels have
    // succeeded, so a failure leaves them as they were.
    for (int c = 0; c < record.channels; ++c) {
        double* channel = padded.get() + c * plane;
        if (int failed = step.Run(channel, first.data(), a->data, a->width, a->height, 0.001)) return failed;
        if (int failed = step.Run(first.data(), second.data(), b->data, b->width, b->height, weightB)) return failed;
        std::memcpy(channel, second.data(), plane * sizeof(double));
    }
    CopyCentre(padded.get(), pw, ph, kPreSharpenMargin, kPreSharpenMargin, latent->data(), w, h, record.channels);
    return 0;
}

// Bilinear resizing of every channel.
Planes ResizeChannels(const double* planes, int w, int h, int channels, int toW, int toH) {
    Planes out(static_cast<size_t>(toW) * toH * channels);
    for (int c = 0; c < channels; ++c) {
        ResampleParams p{};
        p.src = planes + static_cast<size_t>(c) * w * h;
        p.srcWidth = w;
        p.srcHeight = h;
        p.dst = out.data() + static_cast<size_t>(c) * toW * toH;
        p.dstWidth = toW;
        p.dstHeight = toH;
        CMyImagePyramidToolkit::ResizeBilinear(&p);
    }
    return out;
}

// The kernel estimate of a round, cut, centred and normalised; -2 when none could be estimated.
int EstimateRoundKernel(const BlindDeblurParams& p, const double* blurred, const double* latent, int pw, int ph,
                        double* kernel, int kw, int kh, const double* lookup) {
    // The unfit strength is handed on divided by ten: the value 7 becomes 0.7. The kernel buffer
    // is passed twice, so its contents on entry, zeros or the last round's kernel, are visible to
    // the estimator.
    if (int failed =
            CImageKernelEstimationEngine::EstimateBlurKernel(blurred, latent, pw, ph, p.channels, kernel, kw, kh,
                                                             kernel, p.deblurStrength, p.modelUnfitStrength / 10.0)) {
        std::printf("Cannot deblur: no kernel could be estimated at a %d x %d level (result %d).\n", pw, ph, failed);
        return kNoKernel;
    }
    const int n = kw * kh;
    // Entries below a share of the largest one are dropped: with a largest entry of 0.2 and a cut
    // ratio of 0.05, all below 0.01 become 0. The floor of 0 keeps the threshold from going
    // negative when no entry is positive.
    const double cut = std::max(0.0, *std::max_element(kernel, kernel + n)) * p.kernelCutRatio;
    for (int i = 0; i < n; ++i)
        if (kernel[i] < cut) kernel[i] = 0.0;
    // Small kernels, with both sides at most 6, are left where the estimate put them.
    if (kw > 6 || kh > 6) CenterKernel(kernel, kernel, kw, kh);
    // The stored kernel replaces the estimate after the cut and the centring, so neither touches
    // it. It must come before the normalisation, because a stored kernel cut to size need not sum
    // to 1.
    if (lookup) std::memcpy(kernel, lookup, sizeof(double) * n);
    if (CTWDenseMatrix::NormalizeToUnitSum(kernel, n, kernel) < 0) return kNoKernel;
    return 0;
}

// The mild sharpening that ends a run (size 33, amount 0.15), in place. Its Gaussian needs a picture
// of at least 37 x 37: a smaller one is left as deblurred, with a line saying so.
int FinalSharpening(double* output, int w, int h, int channels) {
    const int size = 33;
    if (w < size + 4 || h < size + 4) {
        std::printf("The %d x %d result is too small for the final sharpening; it is left unsharpened.\n", w, h);
        return 0;
    }
    // Input and output are the same buffer, so the sharpening has to work in place.
    SharpenParams sharpen{output, output, w, h, channels, size, 1, 0.15};
    return CImageDeblurEngine::SharpenDeblurredImage(&sharpen);
}

// Finer levels get more rounds up to a cap of 7, and level 0 has a fixed count. With 8 levels and
// no given kernel, level 7 runs 5 rounds (5.5 cut down), level 4 runs 7, level 1 would reach 8 and
// is held at 7, and level 0 runs 6. From a given kernel, level 6 runs 4, level 1 runs 6 and level
// 0 runs 4.
int RoundCount(const Variant& v, int level, int levels) {
    if (v.fromKernel) return level == 0 ? 4 : std::min(static_cast<int>((levels - level) * 0.5 + 3), 7);
    return level == 0 ? 6 : std::min(static_cast<int>((levels - level) * 0.5 + 5), 7);
}

// The whole multi-scale loop. record is the routine's copy; callbackSource supplies the callback.
int RunLevels(BlindDeblurParams record, const Variant& v, const double* initialKernel) {
    // The record check must come first, as the memory estimate relies on a valid ratio and valid
    // sizes. A run from a given kernel needs two levels because its coarsest one only makes the
    // first latent image and has no rounds.
    if (!RecordUsable(&record, !v.engine, v.fromKernel ? 2 : 1) || !PyramidFitsTheMachine(record)) return kCannotRun;
    const int L = record.levels;
    std::vector<BlindDeblurLevel> levels(static_cast<size_t>(L));
    if (!CImageDeblurEngine::PyramidLevels(&record, levels.data())) return kCannotRun;
    // All levels are checked before any work starts, so a pyramid that would fail at some level is
    // refused at once and not after the coarser levels have run.
    for (int l = 0; l <= (v.fromKernel ? L - 2 : L - 1); ++l)  // the levels that estimate a kernel
        if (!CImageDeblurEngine::LevelFitsItsKernel(l, levels[l].width, levels[l].height, levels[l].kernelWidth,
                                                    levels[l].kernelHeight))
            return kCannotRun;
    const int C = record.channels, W = record.width, H = record.height;
    const int kW = record.kernelWidth, kH = record.kernelHeight;

    // A stored kernel of a known picture.
    std::vector<double> lookup;
    if (v.lookup) {
        double* stored = nullptr;
        int fw = -1, fh = -1;
        QueryKernelByImage(record.image, W, H, C, &stored, &fw, &fh);
        lookup.resize(static_cast<size_t>(kW) * kH);
        // An empty vector stands for no usable stored kernel, whether none was found or its size
        // could not be fitted; the rounds then keep their own estimates.
        if (!stored ||
            !CImageDeblurEngine::FitStoredKernel(stored, fw, fh, kW, kH, record.multiScaleRatio, lookup.data()))
            lookup.clear();
    }

    lastRunTimes.clear();
    console::ElapsedTimer pyramidTimer;

    // Image pyramid.
    std::vector<Planes> images(static_cast<size_t>(L));
    // The picture is copied and the caller's output is written only at the end, so the levels
    // never read a picture that the run has already changed.
    images[0].assign(record.image, record.image + static_cast<size_t>(W) * H * C);
    // Each level is reduced from the one before it, not from the full picture, so the levels must
    // be made in this order.
    for (int k = 1; k < L; ++k) {
        const BlindDeblurLevel &from = levels[k - 1], &to = levels[k];
        images[k].resize(static_cast<size_t>(to.width) * to.height * C);
        for (int c = 0; c < C; ++c) {
            ResampleParams p{};
            p.src = images[k - 1].data() + static_cast<size_t>(c) * from.width * from.height;
            p.srcWidth = from.width;
            p.srcHeight = from.height;
            p.dst = images[k].data() + static_cast<size_t>(c) * to.width * to.height;
            p.dstWidth = to.width;
            p.dstHeight = to.height;
            CMyImagePyramidToolkit::DownsampleBox(&p);
        }
    }

    // The first latent image.
    int top = L - 1;
    Planes latent;
    // Either branch must leave latent at the size of level top, the first one the loop below
    // visits.
    if (v.fromKernel) {
        const BlindDeblurLevel& coarsest = levels[top];
        Planes kernel(static_cast<size_t>(coarsest.kernelWidth) * coarsest.kernelHeight);
        ResampleParams p{};
        // The given kernel has the full size kW x kH and is reduced to the coarsest level's kernel
        // size, so that it describes the same blur on the smaller picture.
        p.src = initialKernel;
        p.srcWidth = kW;
        p.srcHeight = kH;
        p.dst = kernel.data();
        p.dstWidth = coarsest.kernelWidth;
        p.dstHeight = coarsest.kernelHeight;
        CMyImagePyramidToolkit::DownsampleBox(&p);
        Planes restored(images[top].size());
        if (int failed = CDeconvAgent::Deconvolve(images[top].data(), restored.data(), coarsest.width, coarsest.height,
                                                  C, kernel.data(), coarsest.kernelWidth, coarsest.kernelHeight,
                                                  record.noiseStrength, 0.1, 1))
            return failed;
        // The coarsest level is finished here. The loop starts one level finer, and the minimum of
        // two levels keeps top at 0 or above.
        --top;
        latent =
            ResizeChannels(restored.data(), coarsest.width, coarsest.height, C, levels[top].width, levels[top].height);
    } else {
        // Without a kernel, the coarsest picture smoothed by a Gaussian from the bank serves as
        // the first latent image.
        const KernelRecord* gauss = BankEntry(kFirstLatentFilter);
        if (!gauss) {
            std::printf("Cannot deblur: the filter bank is not built.\n");
            return kCannotRun;
        }
        const BlindDeblurLevel& coarsest = levels[top];
        latent.resize(images[top].size());
        const size_t plane = static_cast<size_t>(coarsest.width) * coarsest.height;
        for (int c = 0; c < C; ++c) {
            ForwardFilterParams f{images[top].data() + c * plane,
                                  latent.data() + c * plane,
                                  coarsest.width,
                                  coarsest.height,
                                  1.0,
                                  gauss->data,
                                  gauss->width,
                                  gauss->height,
                                  2,
                                  2};
            if (CTWForwardFilteringEngine::Filter(&f) != 0) return kCannotRun;
        }
    }

    const double pyramidSeconds = pyramidTimer.Seconds();
    Planes finalKernel;
    // On entry to each pass, latent holds w x h planes without margins, the result of the level
    // before. The pass sharpens them, alternates kernel estimation and deconvolution on padded
    // planes, and hands the centre on to the next finer level.
    for (int l = top; l >= 0; --l) {
        const BlindDeblurLevel& level = levels[l];
        const int w = level.width, h = level.height, kw = level.kernelWidth, kh = level.kernelHeight;
        const console::ElapsedTimer levelTimer;
        Progress("level %d\n", l);
        // The time for the pyramid and the first latent image is charged to the first level run;
        // the others show 0.
        lastRunTimes.push_back(BlindDeblurLevelTimes{l, l == top ? pyramidSeconds : 0.0, 0.0, 0.0, 0.0, 0.0});
        // A later push_back may move the entries, so this reference may be used only within its
        // own pass, where nothing else is added.
        BlindDeblurLevelTimes& times = lastRunTimes.back();
        console::ElapsedTimer stepTimer;
        if (int failed = PreSharpen(record, v, L - l, &latent, w, h)) return failed;
        times.preSharpening = stepTimer.Seconds();
        Progress("\t pre-sharpening time cost : %f\n", times.preSharpening);
        const int rounds = RoundCount(v, l, L);

        stepTimer.Restart();
        MallocArray<double> blurred;
        int pw = 0, ph = 0;
        // Three kernel sides are added on each edge, 75 pixels for a kernel of 25.
        // LevelFitsItsKernel counts on this same margin, so the two must change together.
        if (int failed = PadChannels(images[l].data(), w, h, C, 3 * kw, 3 * kh, kw, kh, &blurred, &pw, &ph))
            return failed;
        times.padding = stepTimer.Seconds();
        Progress("\t padding time cost : %f\n", times.padding);
        const size_t plane = static_cast<size_t>(pw) * ph;
        // The latent margins start at zero, and the first kernel estimate sees them so. Each
        // deconvolution then fills whole planes, margins included, for the later rounds.
        Planes paddedLatent(plane * C, 0.0);
        for (int c = 0; c < C; ++c)
            for (int y = 0; y < h; ++y)
                std::memcpy(paddedLatent.data() + c * plane + static_cast<size_t>(3 * kh + y) * pw + 3 * kw,
                            latent.data() + (static_cast<size_t>(c) * h + y) * w, sizeof(double) * w);

        Planes kernel(static_cast<size_t>(kw) * kh, 0.0);
        // One step serves all rounds and channels of the level, since the padded size is fixed
        // until the next level.
        NonBlindStep step(record, v.engine, pw, ph);
        if (!step.Ready()) return kCannotRun;
        // The weight starts high and falls by a factor of 1.2 a round, ending at 1.2 x
        // noiseStrength / 1000. For a strength of 5 and 6 rounds it goes from about 0.0149 to
        // 0.006, so early rounds, with a rough kernel, are regularised more strongly.
        double weight = record.noiseStrength / 1000.0 * std::pow(1.2, rounds);
        for (int j = 0; j < rounds; ++j) {
            Progress("\t iteration %d / %d \n", j + 1, rounds);
            // The stored kernel is put in once, in the third round at full size. The remaining
            // rounds estimate again, from a latent image that was deconvolved with it.
            const bool useLookup = l == 0 && j == 2 && !lookup.empty();
            stepTimer.Restart();
            if (int failed = EstimateRoundKernel(record, blurred.get(), paddedLatent.data(), pw, ph, kernel.data(), kw,
                                                 kh, useLookup ? lookup.data() : nullptr))
                return failed;
            const double estimation = stepTimer.Seconds();
            // The layer weights act only on the deconvolution that makes the final picture; in
            // earlier rounds they would also change the input of the next kernel estimate.
            const bool ringing = v.engine && l == 0 && j == rounds - 1 && LayerWeightsSet(record.layerWeights);
            stepTimer.Restart();
            for (int c = 0; c < C; ++c)
                if (int failed = step.Run(blurred.get() + c * plane, paddedLatent.data() + c * plane, kernel.data(), kw,
                                          kh, weight, ringing ? record.layerWeights : nullptr))
                    return failed;
            const double deconvolution = stepTimer.Seconds();
            Progress("\t\t kernel estimate time cost : %f, deconvolution time cost : %f\n", estimation, deconvolution);
            times.kernelEstimation += estimation;
            times.deconvolution += deconvolution;
            weight /= 1.2;
        }
        Planes centre(static_cast<size_t>(w) * h * C);
        CopyCentre(paddedLatent.data(), pw, ph, 3 * kw, 3 * kh, centre.data(), w, h, C);
        // The centre is enlarged to the size of the next finer level, which is what that pass
        // expects. The kernel is not carried over: each level starts from zeros and estimates its
        // own.
        if (l > 0) {
            latent = ResizeChannels(centre.data(), w, h, C, levels[l - 1].width, levels[l - 1].height);
        } else {
            latent.swap(centre);
            finalKernel.swap(kernel);
        }
        Progress("\t level %d time cost : %f\n", l, levelTimer.Seconds());
    }
    // The first write to the caller's buffers. Any failure in the levels returns before this
    // point, and level 0 has the caller's sizes, so both copies fit exactly.
    std::memcpy(record.output, latent.data(), sizeof(double) * latent.size());
    std::memcpy(record.kernel, finalKernel.data(), sizeof(double) * finalKernel.size());
    return FinalSharpening(record.output, W, H, C);
}

// One level at full size from a given kernel: deconvolve, then estimate, every round.
int RunSingleScale(const BlindDeblurParams& record, const double* initialKernel, int iterations, bool engine) {
    // The minimum level count is 0 because no pyramid is made, yet the record still needs a ratio
    // within (0, 1) to pass the shared check.
    if (!RecordUsable(&record, !engine, 0) || !initialKernel) return kCannotRun;
    const int C = record.channels, W = record.width, H = record.height;
    const int kW = record.kernelWidth, kH = record.kernelHeight;
    if (!CImageDeblurEngine::LevelFitsItsKernel(0, W, H, kW, kH)) return kCannotRun;
    // Works on a copy, so the rounds do not change the initial kernel.
    Planes kernel(initialKernel, initialKernel + static_cast<size_t>(kW) * kH);
    MallocArray<double> blurred;
    int pw = 0, ph = 0;
    if (int failed = PadChannels(record.image, W, H, C, 3 * kW, 3 * kH, kW, kH, &blurred, &pw, &ph)) return failed;
    const size_t plane = static_cast<size_t>(pw) * ph;
    Planes latent(plane * C, 0.0);
    NonBlindStep step(record, engine, pw, ph);
    if (!step.Ready()) return kCannotRun;
    double weight = record.noiseStrength / 1000.0 * std::pow(1.2, iterations);
    // The order is the reverse of the multi-scale loop, as here a kernel is known and a latent
    // image is not. The picture returned was therefore made with the kernel its last round began
    // with, while the kernel returned is the estimate that followed from that picture.
    for (int j = 0; j < iterations; ++j) {
        Progress("\t iteration %d / %d \n", j + 1, iterations);
        console::ElapsedTimer stepTimer;
        for (int c = 0; c < C; ++c)
            if (int failed =
                    step.Run(blurred.get() + c * plane, latent.data() + c * plane, kernel.data(), kW, kH, weight))
                return failed;
        const double deconvolution = stepTimer.Seconds();
        stepTimer.Restart();
        if (int failed =
                EstimateRoundKernel(record, blurred.get(), latent.data(), pw, ph, kernel.data(), kW, kH, nullptr))
            return failed;
        Progress("\t\t kernel estimate time cost : %f, deconvolution time cost : %f\n", stepTimer.Seconds(),
                 deconvolution);
        weight /= 1.2;
    }
    CopyCentre(latent.data(), pw, ph, 3 * kW, 3 * kH, record.output, W, H, C);
    std::memcpy(record.kernel, kernel.data(), sizeof(double) * kernel.size());
    // Only the engine variant ends with the sharpening; the callback variant returns the
    // deconvolved picture itself.
    return engine ? FinalSharpening(record.output, W, H, C) : 0;
}

}  // namespace

// The reference is to the calling thread's own list, and the next multi-scale run on that thread
// replaces the contents; copy them to keep them.
const std::vector<BlindDeblurLevelTimes>& CImageDeblurEngine::LastRunTimes() { return lastRunTimes; }

// At least one pixel must remain after ceil(4.5 k) is taken from each side of a plane of w + 6 k,
// hence w >= 2 ceil(4.5 k) - 6 k + 1. A kernel of 25 needs 2 x 113 - 150 + 1 = 77 pixels, one of
// 24 needs 73 and one of 1 needs 5.
bool CImageDeblurEngine::LevelFitsItsKernel(int level, int width, int height, int kernelWidth, int kernelHeight) {
    // The estimate fits the pixels more than ceil(4.5 k) inside the planes padded by 3 k on each
    // side; counted in 64 bits, as kernel sides may be any int.
    const int64_t needW = 2 * static_cast<int64_t>(std::ceil(4.5 * kernelWidth)) - 6 * int64_t{kernelWidth} + 1;
    const int64_t needH = 2 * static_cast<int64_t>(std::ceil(4.5 * kernelHeight)) - 6 * int64_t{kernelHeight} + 1;
    if (width >= needW && height >= needH) return true;
    std::printf(
        "Cannot deblur: level %d (%d x %d) is too small for its %d x %d kernel; it needs at least %lld x %lld.\n",
        level, width, height, kernelWidth, kernelHeight, static_cast<long long>(needW), static_cast<long long>(needH));
    return false;
}

// Fills p->levels entries, which the caller must have allocated, from full size at index 0 to the
// coarsest. Even sides are not checked here, though the sizes only surely never grow when the
// first ones are even.
bool CImageDeblurEngine::PyramidLevels(const BlindDeblurParams* p, BlindDeblurLevel* levels) {
    if (!p || !levels || p->levels < 1 || !(p->multiScaleRatio > 0.0 && p->multiScaleRatio < 1.0)) return false;
    levels[0] = {p->width, p->height, p->kernelWidth, p->kernelHeight};
    for (int k = 1; k < p->levels; ++k) {
        const BlindDeblurLevel& from = levels[k - 1];
        BlindDeblurLevel& to = levels[k];
        // A ratio below 1 never makes a level larger than the one before; near 1, or on small
        // pictures, it can leave one the same size, which then simply runs again at that size.
        to.width = NextLevelSide(from.width, p->multiScaleRatio);
        to.height = NextLevelSide(from.height, p->multiScaleRatio);
        // The kernel side is scaled from full size, not from the level before, so rounding does
        // not build up. Subtracting 0.49 before ceil rounds nearly to nearest: a kernel of 25 on a
        // width of 640 gives 18.75 and so 19 at 480, and 14.06 and so 14 at 360. It is held at 1
        // or more and never above the finer level's side.
        to.kernelWidth = std::max(
            1, std::min(from.kernelWidth,
                        static_cast<int>(std::ceil(p->kernelWidth * static_cast<double>(to.width) / p->width - 0.49))));
        to.kernelHeight = std::max(
            1,
            std::min(from.kernelHeight,
                     static_cast<int>(std::ceil(p->kernelHeight * static_cast<double>(to.height) / p->height - 0.49))));
    }
    return true;
}

// Brings a stored fw x fh kernel to the requested kW x kH without rescaling it, and returns false
// where it should not be used. out must hold kW x kH values.
bool CImageDeblurEngine::FitStoredKernel(const double* stored, int fw, int fh, int kW, int kH, double ratio,
                                         double* out) {
    if (!stored || !out || fw < 1 || fh < 1 || kW < 1 || kH < 1) return false;
    // Refuses a request much larger than the stored kernel: for a stored side of 25 the limit is
    // 36 in either direction. Requested sides of 10 or less are not refused for this reason. A
    // level ratio above 0.9 is refused whatever the sizes.
    if ((kH >= static_cast<int>(fh * 1.46) && kH > 10) || (kW >= static_cast<int>(fw * 1.442) && kW > 10) ||
        ratio > 0.9)
        return false;
    if (kW >= fw && kH >= fh) {
        MallocArray<double> padded(PadCentered(stored, fw, fh, kW, kH, 0));
        if (!padded) return false;
        std::memcpy(out, padded.get(), sizeof(double) * static_cast<size_t>(kW) * kH);
        return true;
    }
    // At least one requested side is smaller than the stored one. The kernel is padded to the
    // larger side in each direction, centred, and the middle window is cut out. A stored 31 x 31
    // kernel asked for at 25 x 35 is padded to 31 x 35 and cut from x0 = 3, y0 = 0.
    const int mw = std::max(kW, fw), mh = std::max(kH, fh);
    MallocArray<double> padded(PadCentered(stored, fw, fh, mw, mh, 0));
    if (!padded) return false;
    // Centring comes before the cut, so that the window is taken around the kernel's weight. What
    // lies outside it is lost, and the normalisation in EstimateRoundKernel restores the sum.
    CenterKernel(padded.get(), padded.get(), mw, mh);
    const int x0 = (mw - kW) / 2, y0 = (mh - kH) / 2;
    for (int y = 0; y < kH; ++y)
        std::memcpy(out + static_cast<size_t>(y) * kW, padded.get() + static_cast<size_t>(y0 + y) * mw + x0,
                    sizeof(double) * kW);
    return true;
}

int CImageDeblurEngine::RunMultiScaleBlindDeblur(BlindDeblurParams* params) {
    if (!params) return kCannotRun;
    // Callback steps with the stored-kernel lookup; the record is passed by value, so the caller's
    // copy is not changed.
    return RunLevels(*params, Variant{false, true, false, false}, nullptr);
}

int CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(BlindDeblurParams* params) {
    if (!params) return kCannotRun;
    return RunLevels(*params, Variant{true, true, false, true}, nullptr);
}

int CImageDeblurEngine::RunMultiScaleBlindDeblurFromKernel(BlindDeblurParams* params, const double* initialKernel) {
    // The initial kernel has to be tested here, because RunLevels reads it without a check of its
    // own.
    if (!params || !initialKernel) return kCannotRun;
    return RunLevels(*params, Variant{true, false, true, true}, initialKernel);
}

int CImageDeblurEngine::RunSingleScaleBlindDeblur(BlindDeblurParams* params, const double* initialKernel,
                                                  int iterations) {
    if (!params) return kCannotRun;
    // A null initial kernel is refused inside RunSingleScale, so only the record is tested before
    // it is dereferenced.
    return RunSingleScale(*params, initialKernel, iterations, false);
}

int CImageDeblurEngine::RunSingleScaleBlindDeblurWithEngine(BlindDeblurParams* params, const double* initialKernel,
                                                            int iterations) {
    if (!params) return kCannotRun;
    return RunSingleScale(*params, initialKernel, iterations, true);
}

// The tools are set up once for the plane size and used for each channel in turn. A failure
// partway leaves the earlier channels already sharpened in the output.
int CImageDeblurEngine::SharpenDeblurredImage(SharpenParams* p) {
    if (!p || !p->input || !p->output || p->channels < 1) return kCannotRun;
    CImageSharpeningTools tools;
    const SharpeningSetup setup{0, 0, p->width, p->height, p->kernelSize, 1};
    if (int failed = tools.Initialize(&setup)) return failed;
    const size_t plane = static_cast<size_t>(p->width) * p->height;
    for (int c = 0; c < p->channels; ++c)
        if (int failed = tools.Sharpen(p->input + c * plane, p->output + c * plane, p->amount)) return failed;
    return 0;
}

int CImageDeblurEngine::Reserved1() { return 0; }

int CImageDeblurEngine::Reserved2() { return 0; }

int CImageDeblurEngine::Reserved3(int, int, int, int) { return 0; }
