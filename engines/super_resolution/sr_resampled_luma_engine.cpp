/*
 * Enlarges a colour picture by resampling it and then refining only its luminance; the two chroma
 * planes pass from the resampled picture to the output unrefined. RunScheme repeats deconvolution,
 * optional pull-back, blur, border reset and correction as its schedule says, and ends on a
 * deconvolved, possibly sharpened plane. Initialize must succeed first, as it allocates the planes
 * and gives one blur kernel to both the deconvolver and the sharpener. Those planes are members,
 * so an engine handles one picture at a time. Upsample and UpsampleFrameBuffer go through the
 * virtual UpsampleImage, which lets a subclass choose the schedule.
 */
#include "engines/super_resolution/sr_resampled_luma_engine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/finite_samples.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/sample_to_byte.h"
#include "platform/console/elapsed_timer.h"
#include "platform/imaging/frame_buffer.h"
#include "platform/imaging/yuv_conversion.h"

CSRResampledLumaEngine::CSRResampledLumaEngine()
    : width(0), height(0), outWidth(0), outHeight(0), factor(0), weight(0.0), border(12), deconvolver(nullptr),
      resampled(nullptr), estimate(nullptr), scratch(nullptr), sharpener(nullptr), referenceLuma_(nullptr) {}

CSRResampledLumaEngine::~CSRResampledLumaEngine() { Release(); }

int CSRResampledLumaEngine::Release() {
    delete deconvolver;
    deconvolver = nullptr;
    delete sharpener;
    sharpener = nullptr;
    FreeArray(resampled);
    FreeArray(estimate);
    FreeArray(scratch);
    FreeArray(referenceLuma_);
    return 0;
}

std::size_t CSRResampledLumaEngine::PlaneCount() const {
    return static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight);
}

// Thirty doubles for each output pixel, worked out in floating point so that big sizes cannot
// overflow an integer: 100 x 100 at factor 2 gives 240 * 40000 = 9.6 million bytes.
double CSRResampledLumaEngine::BytesNeeded(int w, int h, int f) {
    return 30.0 * sizeof(double) * (static_cast<double>(f) * w) * (static_cast<double>(f) * h);
}

int CSRResampledLumaEngine::Initialize(int w, int h, int f, double sigma, double deconvolutionWeight) {
    // Releasing first means that a refused call leaves deconvolver null, the state RunScheme and
    // UpsampleFrameBuffer answer with kSRNotReady.
    Release();
    if (w < 1 || h < 1 || f < 1 || !(sigma > 0.0) || !std::isfinite(sigma)) return kSRBadSetup;
    const std::int64_t ow = static_cast<std::int64_t>(f) * w;
    const std::int64_t oh = static_cast<std::int64_t>(f) * h;
    if (ow > imaging::kMaxPixels || oh > imaging::kMaxPixels || ow * oh > imaging::kMaxPixels) return kSRBadSetup;
    // The blur model must fit in the output plane.
    const double size = 6.0 * sigma + 6.0;
    // The test is made on the double, before the cast to int, so a huge sigma is refused rather
    // than overflowing. Sigma 1 needs 12 pixels on each output side, sigma 2 needs 18.
    if (size > static_cast<double>(ow) || size > static_cast<double>(oh)) return kSRBadSetup;
    width = w;
    height = h;
    factor = f;
    weight = deconvolutionWeight;
    outWidth = static_cast<int>(ow);
    outHeight = static_cast<int>(oh);

    const int s = static_cast<int>(size);
    MallocArray<double> kernel(BuildGaussianKernel(static_cast<unsigned>(s), static_cast<unsigned>(s), sigma));
    if (!kernel) return kSRNoMemory;
    deconvolver = new (std::nothrow) CVideoSRDeconvolutionEngine;
    sharpener = new (std::nothrow) CImageSharpeningTools;
    const std::size_t n = PlaneCount();
    // Three planes one after another: luminance at 0, then the chroma planes at n and 2n.
    resampled = static_cast<double*>(std::malloc(3 * n * sizeof(double)));
    estimate = static_cast<double*>(std::malloc(n * sizeof(double)));
    scratch = static_cast<double*>(std::malloc(n * sizeof(double)));
    referenceLuma_ = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (!deconvolver || !sharpener || !resampled || !estimate || !scratch || !referenceLuma_) {
        Release();
        return kSRNoMemory;
    }
    int status = deconvolver->Initialize(nullptr, outWidth, outHeight, 0);
    if (status == 0) status = deconvolver->SetKernel(kernel.get(), s, s);
    SharpeningSetup setup{0, 0, outWidth, outHeight, factor < 4 ? 31 : 41, 3};
    if (status == 0) status = sharpener->Initialize(&setup);
    if (status == 0) status = sharpener->SetBlurKernel(kernel.get(), s, s);
    if (status < 0) {
        Release();
        return status == -3 ? kSRNoMemory : kSRBadSetup;
    }
    return kSROk;
}

int CSRResampledLumaEngine::Initialize(int w, int h, int f, double sigma) {
    return Initialize(w, h, f, sigma, 0.00004);
}

// The default sigma also sets the smallest input: at factor 4 the 18-pixel kernel needs 5 pixels a
// side (20 after enlargement), at factor 2 the 12-pixel kernel needs 6.
int CSRResampledLumaEngine::Initialize(int w, int h, int f) { return Initialize(w, h, f, f == 4 ? 2.0 : 1.0); }

int CSRResampledLumaEngine::Upsample(const imaging::Picture* input, imaging::Picture* output) {
    return UpsampleImage(input, output, 'C', nullptr, 0);
}

int CSRResampledLumaEngine::UpsampleFrameBuffer(const char* frame, char* output, int type) {
    if (!deconvolver || !frame || !output) return kSRNotReady;
    imaging::Picture in, out;
    if (!imaging::PictureFromFrameBuffer(reinterpret_cast<const std::uint8_t*>(frame), width, height, &in) ||
        !out.Create24(outWidth, outHeight))
        return kSRNoMemory;
    // Type 2 picks bilinear resampling, every other type Lanczos. A failure returns before the
    // conversion below, so the caller's buffer is not filled from an unfinished picture.
    const int status = UpsampleImage(&in, &out, type == 2 ? 'B' : 'C', nullptr, 0);
    if (status < 0) return status;
    imaging::PictureToFrameBuffer(out, reinterpret_cast<std::uint8_t*>(output));
    return kSROk;
}

imaging::ResampleFilter CSRResampledLumaEngine::ResampleFilterForLetter(int letter) {
    switch (letter) {
        case 'A':
            return imaging::ResampleFilter::kBicubic;
        case 'C':
            return imaging::ResampleFilter::kLanczos;
        case 'D':
            return imaging::ResampleFilter::kBSpline;
        case 'E':
            return imaging::ResampleFilter::kSinc;
        case 'F':
            return imaging::ResampleFilter::kHamming;
        case 'G':
            return imaging::ResampleFilter::kMitchell;
        // 'B' arrives here together with every letter not listed.
        default:
            return imaging::ResampleFilter::kBilinear;
    }
}

double CSRResampledLumaEngine::SharpeningAmount(int f) {
    if (f == 2) return 0.25;
    if (f == 4) return 0.35;
    return 0.0;
}

// Copies a frame of border pixels from r into x: whole rows at top and bottom, and columns at both
// sides of the rows between. With border 12, a plane of 24 rows or fewer is copied entirely; on
// narrow planes the two column loops overlap harmlessly, the second starting no lower than 0.
void CSRResampledLumaEngine::ResetBorder(double* x, const double* r) const {
    const int b = border;
    for (int y = 0; y < outHeight; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * outWidth;
        if (y < b || y >= outHeight - b) {
            std::memcpy(x + row, r + row, sizeof(double) * outWidth);
            continue;
        }
        for (int i = 0; i < outWidth && i < b; ++i) x[row + i] = r[row + i];
        for (int i = outWidth - b > 0 ? outWidth - b : 0; i < outWidth; ++i) x[row + i] = r[row + i];
    }
}

int CSRResampledLumaEngine::RunScheme(const imaging::Picture* input, imaging::Picture* output, int interpolation,
                                      const imaging::Picture* reference, const LumaSchedule& schedule) {
    if (!deconvolver || !input || !output) return kSRNotReady;
    // Sizes are checked before any plane is touched, and output receives pixels only after the
    // last failure test, so a failed run writes none.
    if (input->Width() != width || input->Height() != height) {
        std::printf("The input picture is %d x %d, not the %d x %d the engine was set up for.\n", input->Width(),
                    input->Height(), width, height);
        return kSRWrongSize;
    }
    if (output->Width() != outWidth || output->Height() != outHeight) {
        std::printf("The output picture is %d x %d, not the output size %d x %d.\n", output->Width(), output->Height(),
                    outWidth, outHeight);
        return kSRWrongSize;
    }
    if (reference && (reference->Width() != outWidth || reference->Height() != outHeight)) {
        std::printf("The reference picture is %d x %d, not the output size %d x %d.\n", reference->Width(),
                    reference->Height(), outWidth, outHeight);
        return kSRWrongSize;
    }
    const std::size_t n = PlaneCount();
    if (reference)
        for (int y = 0; y < outHeight; ++y)
            for (int x = 0; x < outWidth; ++x)
                referenceLuma_[static_cast<std::size_t>(y) * outWidth + x] =
                    imaging::RgbToYuv(reference->GetPixel(x, y)).red / 255.0;

    // Resampling replaces the picture's contents, so it works on a copy and leaves input as it
    // was.
    imaging::Picture picture(*input);
    if (!picture.Resample(outWidth, outHeight, ResampleFilterForLetter(interpolation))) return kSRNoMemory;
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * outWidth + x;
            const imaging::Colour yuv = imaging::RgbToYuv(picture.GetPixel(x, y));
            // The colour type carries YUV here: red holds the luminance, green and blue the
            // chroma, scaled from 0 ... 255 to 0 ... 1.
            resampled[i] = yuv.red / 255.0;
            resampled[n + i] = yuv.green / 255.0;
            resampled[2 * n + i] = yuv.blue / 255.0;
        }
    const double* r = resampled;
    const double* q = reference ? referenceLuma_ : r;
    double* x = estimate;
    std::memcpy(x, r, n * sizeof(double));
    console::ElapsedTimer timer;

    for (int round = 0; round < schedule.rounds; ++round) {
        if (deconvolver->SetInput(x) < 0 || deconvolver->Deconvolve(schedule.deconvolutionWeight) < 0) {
            std::printf("The deconvolution of round %d failed.\n", round + 1);
            return kSRNoMemory;
        }
        std::memcpy(x, deconvolver->GetResult(), n * sizeof(double));
        // The last round leaves out the pull-back, blur and correction, which would soften the
        // plane just deconvolved; it restores the border and sharpens if the factor has an amount.
        if (round == schedule.rounds - 1) {
            ResetBorder(x, r);
            const double amount = SharpeningAmount(factor);
            if (amount > 0.0) sharpener->Sharpen(x, x, amount);
            break;
        }
        if (schedule.diagnosticImages) {
            // A diagnostic picture; the save reports its own failure and the enlargement goes on.
            char name[32];
            std::snprintf(name, sizeof name, "output_itry_%d.png", round + 1);
            CMySimpleImageIO::SaveGrayImageA(x, outWidth, outHeight, name, kGraySavePlain);
        }
        if (schedule.pullBack) {
            for (std::size_t i = 0; i < n; ++i) scratch[i] = x[i] - r[i];
            // Keeps 0.9 of the distance from the resampled plane: r = 0.5 and x = 0.7 give 0.68.
            for (std::size_t i = 0; i < n; ++i) x[i] = r[i] + 0.9 * scratch[i];
        }
        // The next round deconvolves with this same kernel, so the estimate is blurred with it
        // first; the border is reset afterwards because the blur reworks the plane.
        sharpener->Blur(x, x);
        ResetBorder(x, r);
        // Without a reference q is r, so the two loops give 0.3 r + 0.7 x: r = 0.5 and a blurred x
        // of 0.6 become 0.57, and the border just reset stays at r.
        for (std::size_t i = 0; i < n; ++i) scratch[i] = x[i] - q[i];
        for (std::size_t i = 0; i < n; ++i) x[i] = r[i] + 0.7 * scratch[i];
    }

    // Only the luminance needs this test, as the chroma comes straight from pixel values; it
    // precedes the byte conversion so that no pixel is made from such a sample.
    if (FirstNonFiniteSample(x, static_cast<int64_t>(n)) >= 0) {
        std::printf("The enlarged picture holds a sample that is not a finite number.\n");
        return kSRNotFinite;
    }
    for (int y = 0; y < outHeight; ++y)
        for (int px = 0; px < outWidth; ++px) {
            const std::size_t i = static_cast<std::size_t>(y) * outWidth + px;
            const imaging::Colour yuv{SampleToByte(x[i]), SampleToByte(resampled[n + i]),
                                      SampleToByte(resampled[2 * n + i])};
            output->SetPixel(px, y, imaging::YuvToRgb(yuv));
        }
    // The timer started after the resampling and colour conversion, so the figure covers the
    // rounds and the writing of the pixels.
    std::printf("time cost: %f\n", timer.Seconds());
    return kSROk;
}
