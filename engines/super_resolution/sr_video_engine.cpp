/*
 * Enlarges luminance by back-projection and refines it in ten deconvolution rounds over one
 * estimate plane, while chroma takes the back-projection alone. Initialize builds the FFT plans,
 * kernels and deconvolvers for one input size and factor and has to succeed first; the later calls
 * take a non-null largeDeconvolver as the sign of that. ProcessFrameSequence splits a frame into
 * planes and hands the luminance to RefineFrame, which calls Reblur in each round. The resample
 * record, the estimate and the work buffer are members rewritten during a frame, so an engine can
 * work on only one frame at a time.
 */
#include "engines/super_resolution/sr_video_engine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/complex_spectrum.h"
#include "foundation/fft_shift.h"
#include "foundation/finite_samples.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/sample_to_byte.h"
#include "foundation/spectrum_arithmetic.h"
#include "platform/fft/fft_memory.h"
#include "platform/imaging/yuv_conversion.h"

namespace {

// Taking the pointer by reference sets the member itself to null, so Release can run again from
// Initialize, a failed setup or the destructor without a double delete.
template <class T>
void DeleteObject(T*& p) {
    delete p;
    p = nullptr;
}

}  // namespace

CSRVideoEngine::CSRVideoEngine()
    : width(0), height(0), outWidth(0), outHeight(0), factor(0), border(0), paddedForward(nullptr),
      paddedBackward(nullptr), forward(nullptr), backward(nullptr), resample(), smallDeconvolver(nullptr),
      largeDeconvolver(nullptr), work(nullptr), smallSpectrum(nullptr), smallKernel(nullptr), largeKernel(nullptr),
      weight(0.0), estimate_(nullptr) {}

CSRVideoEngine::~CSRVideoEngine() { Release(); }

void CSRVideoEngine::Release() {
    DeleteObject(paddedForward);
    DeleteObject(paddedBackward);
    DeleteObject(forward);
    DeleteObject(backward);
    DeleteObject(smallDeconvolver);
    DeleteObject(largeDeconvolver);
    FreeArray(work);
    FreeArray(smallSpectrum);
    FreeArray(smallKernel);
    FreeArray(largeKernel);
    FreeArray(estimate_);
    // The record points to the padded plans deleted above, so it is reset with them.
    resample = ResampleParams{};
}

// The sizes become doubles before they are multiplied, so large ones cannot overflow an int. A 100
// x 100 input at factor 2 gives 56 x 8 x 200 x 200 = 17,920,000 bytes.
double CSRVideoEngine::BytesNeeded(int w, int h, int f) {
    return 56.0 * sizeof(double) * (static_cast<double>(f) * w) * (static_cast<double>(f) * h);
}

CSRVideoEngine::KernelTable CSRVideoEngine::KernelTableFor(int f) {
    switch (f) {
        case 2:
            return {5, 1.0498, 11, 1.7, 13};
        case 4:
            return {9, 1.465, 21, 3.2, 19};
        case 8:
            return {17, 2.022, 9, 1.465, 39};
        default:
            return {3, 0.8492, 9, 1.465, 3};
    }
}

int CSRVideoEngine::Initialize(int w, int h, int f, double deconvolutionWeight) {
    Release();
    if (w < 1 || h < 1 || f < 1) return kSRBadSetup;
    // The products are formed in 64 bits so that they cannot wrap before the limit check; the
    // narrowing to int comes only after it.
    const std::int64_t ow = static_cast<std::int64_t>(f) * w;
    const std::int64_t oh = static_cast<std::int64_t>(f) * h;
    // The padded grid of the back-projection must stay within the picture limit as well.
    if (ow > imaging::kMaxPixels || oh > imaging::kMaxPixels || (ow + 2 * f) * (oh + 2 * f) > imaging::kMaxPixels)
        return kSRBadSetup;
    const KernelTable table = KernelTableFor(f);
    // Both kernels have to fit inside the output plane. At factor 4 the 21-sample kernel needs an
    // input side of at least 6 (output 24); a side of 5 gives 20 and is refused.
    if (table.smallSize > ow || table.smallSize > oh || table.largeSize > ow || table.largeSize > oh)
        return kSRBadSetup;
    width = w;
    height = h;
    factor = f;
    weight = deconvolutionWeight;
    outWidth = static_cast<int>(ow);
    outHeight = static_cast<int>(oh);
    border = table.border;
    const int paddedWidth = outWidth + 2 * f;
    const int paddedHeight = outHeight + 2 * f;
    const std::size_t n = static_cast<std::size_t>(outWidth) * outHeight;

    paddedForward = CFFTProcessorFactory::CreateProcessor(paddedWidth, paddedHeight, FftComplexForward, 1);
    paddedBackward = CFFTProcessorFactory::CreateProcessor(paddedWidth, paddedHeight, FftComplexBackward, 1);
    forward = CFFTProcessorFactory::CreateProcessor(outWidth, outHeight, FftComplexForward, 1);
    backward = CFFTProcessorFactory::CreateProcessor(outWidth, outHeight, FftComplexBackward, 1);
    work = FftMallocArray<double>(2 * n);
    smallSpectrum = FftMallocArray<double>(2 * n);
    estimate_ = FftMallocArray<double>(n);
    smallKernel =
        BuildPaddedGaussianKernel(static_cast<unsigned>(table.smallSize), static_cast<unsigned>(table.smallSize),
                                  table.smallSigma, outWidth, outHeight);
    largeKernel =
        BuildPaddedGaussianKernel(static_cast<unsigned>(table.largeSize), static_cast<unsigned>(table.largeSize),
                                  table.largeSigma, outWidth, outHeight);
    largeDeconvolver = new (std::nothrow) CVideoSRDeconvolutionEngine;
    smallDeconvolver = new (std::nothrow) CVideoSRDeconvolutionEngine;
    // The allocations are tested together because Release copes with any mix of made and null
    // members.
    if (!paddedForward || !paddedBackward || !forward || !backward || !work || !smallSpectrum || !estimate_ ||
        !smallKernel || !largeKernel || !largeDeconvolver || !smallDeconvolver) {
        Release();
        return kSRNoMemory;
    }

    resample.srcWidth = width;
    resample.srcHeight = height;
    resample.dstWidth = outWidth;
    resample.dstHeight = outHeight;
    resample.factor = factor;
    // The border matches the padded plans, which are 2 x factor larger than the output in each
    // direction.
    resample.border = factor;
    resample.forward = paddedForward;
    resample.backward = paddedBackward;

    int status = largeDeconvolver->Initialize(nullptr, outWidth, outHeight, 0);
    if (status == 0) status = largeDeconvolver->SetKernel(largeKernel, outWidth, outHeight);
    if (status == 0) status = smallDeconvolver->Initialize(nullptr, outWidth, outHeight, 0);
    if (status == 0) status = smallDeconvolver->SetKernel(smallKernel, outWidth, outHeight);
    if (status < 0) {
        Release();
        return status == -3 ? kSRNoMemory : kSRBadSetup;
    }
    // The deconvolvers keep copies of the kernels, so the small one may now move to the origin.
    FftShift(smallKernel, smallKernel, outWidth, outHeight, 0);
    // The spectrum has to come from the shifted kernel: one still centred in the plane would move
    // every blurred picture by about half its size. The shift overwrites smallKernel, so it must
    // follow SetKernel.
    forward->SetInputReal(smallKernel, 0);
    forward->Execute();
    forward->GetOutputComplex(smallSpectrum, 0);
    return kSROk;
}

void CSRVideoEngine::Reblur(double* x) {
    forward->SetInputReal(x, 0);
    forward->Execute();
    forward->GetOutputComplex(work, 0);
    ComplexSpectrum* product = reinterpret_cast<ComplexSpectrum*>(work);
    // The product replaces the picture's spectrum in work, leaving smallSpectrum intact for later
    // rounds. Multiplying spectra makes the blur circular, so samples near one edge mix with those
    // at the opposite edge.
    MultiplySpectra(product, reinterpret_cast<const ComplexSpectrum*>(smallSpectrum), product, outWidth, outHeight, 0);
    backward->SetInputComplex(work, 0);
    backward->Execute();
    backward->GetOutputReal(x, 0);
}

int CSRVideoEngine::RefineFrame(const double* inputLuma, double* outputLuma, const double* reference) {
    if (!largeDeconvolver || !inputLuma || !outputLuma) return kSRNotReady;
    const std::size_t n = static_cast<std::size_t>(outWidth) * outHeight;
    resample.src = inputLuma;
    resample.dst = outputLuma;
    // The back-projected plane serves twice: as input to the first deconvolution and as the border
    // values that the final copy leaves in place. A failure after this point therefore leaves
    // outputLuma holding the unrefined enlargement.
    if (CMyImagePyramidToolkit::Upsample(&resample, 2) < 0) return kSRNoMemory;

    double* x = estimate_;
    if (largeDeconvolver->SetInput(outputLuma) < 0 || largeDeconvolver->Deconvolve(2.0 * weight) < 0)
        return kSRNoMemory;
    std::memcpy(x, largeDeconvolver->GetResult(), n * sizeof(double));

    double w = weight;
    // The weight falls from round to round: the first uses weight, the second weight / 1.1 and the
    // tenth weight / 1.1^9, about 0.42 x weight.
    for (int k = 0; k < 10; ++k) {
        Reblur(x);
        const int shift = reference ? 0 : k % 2;  // odd rounds place the samples one row lower
        // With factor 2, input row 3, column 5 lands on output row 6 in even rounds and row 7 in
        // odd ones, always in column 10. The highest row written, factor x (height - 2) + 1, stays
        // inside the plane even at factor 1. Inputs with a side below 3 have no interior, so
        // nothing is re-imposed.
        for (int i = 1; i <= height - 2; ++i) {
            double* row = x + static_cast<std::size_t>(factor * i + shift) * outWidth;
            const double* source = inputLuma + static_cast<std::size_t>(i) * width;
            for (int j = 1; j <= width - 2; ++j) row[factor * j] = source[j];
        }
        if (smallDeconvolver->SetInput(x) < 0 || smallDeconvolver->Deconvolve(w) < 0) return kSRNoMemory;
        std::memcpy(x, smallDeconvolver->GetResult(), n * sizeof(double));
        w /= 1.1;
        // Dividing by 1.08 keeps the weights' sum at one, so a sample equal to its reference does
        // not change; 0.5 with a reference of 0.608 becomes 0.508. At other factors a reference
        // only fixes the row shift at 0.
        if (reference && factor == 2) {
            for (int y = 2; y <= outHeight - 3; ++y)
                for (int i = 2; i <= outWidth - 3; ++i) {
                    const std::size_t p = static_cast<std::size_t>(y) * outWidth + i;
                    x[p] = (x[p] + 0.08 * reference[p]) / 1.08;
                }
        }
    }
    // When an output side is no more than twice the border, nothing is copied and the result is
    // the plain back-projection. For example, an input 13 wide at factor 2 gives 26 columns, and
    // the loop from 13 to below 13 is empty.
    for (int y = border; y < outHeight - border; ++y)
        for (int i = border; i < outWidth - border; ++i) {
            const std::size_t p = static_cast<std::size_t>(y) * outWidth + i;
            outputLuma[p] = x[p];
        }
    return kSROk;
}

int CSRVideoEngine::ProcessFrameSequence(FrameSequenceParams* params) {
    if (!largeDeconvolver) return kSRNotReady;
    const std::size_t in = static_cast<std::size_t>(width) * height;
    const std::size_t n = static_cast<std::size_t>(outWidth) * outHeight;
    // Input Y, U, V; enlarged U and V; output Y; reference Y.
    MallocArray<double> planes = AllocateMallocArray<double>(3 * in + 4 * n);
    // The block is allocated once before the frame loop, and each frame overwrites its planes.
    if (!planes) return kSRNoMemory;
    double* inputY = planes.get();
    double* inputU = inputY + in;
    double* inputV = inputU + in;
    double* enlargedU = inputV + in;
    double* enlargedV = enlargedU + n;
    double* outputY = enlargedV + n;
    double* referenceY = outputY + n;

    // The frame loop calls this with a picture pair and stops being able to use it once this
    // method returns, since it captures the local plane pointers by reference.
    auto enlarge = [&](const imaging::Picture& input, const imaging::Picture* reference, imaging::Picture* output) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                // The converted colour carries Y in red, U in green and V in blue; YuvToRgb below
                // takes the same order.
                const imaging::Colour yuv = imaging::RgbToYuv(input.GetPixel(x, y));
                inputY[i] = yuv.red / 255.0;
                inputU[i] = yuv.green / 255.0;
                inputV[i] = yuv.blue / 255.0;
            }
        if (reference)
            for (int y = 0; y < outHeight; ++y)
                for (int x = 0; x < outWidth; ++x)
                    referenceY[static_cast<std::size_t>(y) * outWidth + x] =
                        imaging::RgbToYuv(reference->GetPixel(x, y)).red / 255.0;
        // Chroma borrows the record that RefineFrame also uses, so src and dst have to be set
        // before each Upsample call.
        resample.src = inputU;
        resample.dst = enlargedU;
        if (CMyImagePyramidToolkit::Upsample(&resample, 2) < 0) return kSRNoMemory;
        resample.src = inputV;
        resample.dst = enlargedV;
        if (CMyImagePyramidToolkit::Upsample(&resample, 2) < 0) return kSRNoMemory;
        const int status = RefineFrame(inputY, outputY, reference ? referenceY : nullptr);
        if (status < 0) return status;
        // The three enlarged planes lie one after another from enlargedU.
        if (FirstNonFiniteSample(enlargedU, static_cast<int64_t>(3 * n)) >= 0) {
            std::printf("The enlarged frame holds a sample that is not a finite number.\n");
            return kSRNotFinite;
        }
        for (int y = 0; y < outHeight; ++y)
            for (int x = 0; x < outWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * outWidth + x;
                output->SetPixel(x, y,
                                 imaging::YuvToRgb({SampleToByte(outputY[i]), SampleToByte(enlargedU[i]),
                                                    SampleToByte(enlargedV[i])}));
            }
        return kSROk;
    };
    return RunFrameSequence(params, width, height, outWidth, outHeight, enlarge);
}
