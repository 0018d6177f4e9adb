#include "engines/deconvolution/image_sharpening_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/fft_shift.h"
#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "foundation/spectrum_arithmetic.h"
#include "platform/fft/fft_memory.h"

namespace {

// Planes with no sample above this in magnitude are transformed as they are: the transform's
// sums over even 2^31 samples stay finite.
const double kLargestUnscaled = std::ldexp(1.0, 960);

// out = in + amount * (in - blur), in the order of the subtraction, scaling and addition.
void UnsharpMask(const double* in, const double* blur, double* out, std::size_t n, double amount) {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i] + amount * (in[i] - blur[i]);
}

}  // namespace

CImageSharpeningTools::CImageSharpeningTools()
    : gaussianImage(nullptr), width(0), height(0), forwardFft(nullptr), backwardFft(nullptr), gaussianSpectrum(nullptr),
      workSpectrum(nullptr), blurKernelSpectrum(nullptr), blurKernelSet_(false) {}

CImageSharpeningTools::~CImageSharpeningTools() { Release(); }

int CImageSharpeningTools::Release() {
    std::free(gaussianImage);
    std::free(gaussianSpectrum);
    std::free(workSpectrum);
    std::free(blurKernelSpectrum);
    gaussianImage = nullptr;
    gaussianSpectrum = workSpectrum = blurKernelSpectrum = nullptr;
    delete forwardFft;
    delete backwardFft;
    forwardFft = backwardFft = nullptr;
    blurKernelSet_ = false;
    return 0;
}

void CImageSharpeningTools::Transform(const double* plane) {
    forwardFft->SetInputReal(plane, 0);
    forwardFft->Execute();
    forwardFft->GetOutputComplex(reinterpret_cast<double*>(workSpectrum), 1);
}

void CImageSharpeningTools::Filter(const ComplexSpectrum* spectrum, const ComplexSpectrum* factor, double* out) {
    ComplexSpectrum* product = reinterpret_cast<ComplexSpectrum*>(backwardFft->GetInputBuffer());
    MultiplySpectra(spectrum, factor, product, width, height, 1);
    backwardFft->Execute();
    if (out) backwardFft->GetOutputReal(out, 0);
}

int CImageSharpeningTools::Initialize(const SharpeningSetup* setup) {
    Release();
    if (!setup || setup->width < 1 || setup->height < 1 || setup->kernelSize < 1) return -1;
    if (static_cast<std::int64_t>(setup->width) * setup->height > INT32_MAX / 2) return -1;
    const int size = setup->kernelSize + 4;
    if (size > setup->width || size > setup->height) return -2;
    width = setup->width;
    height = setup->height;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    gaussianImage = BuildPaddedGaussianKernel(static_cast<unsigned>(size), static_cast<unsigned>(size),
                                              setup->kernelSize / 6.0, width, height);
    forwardFft = CFFTProcessorFactory::CreateProcessor(width, height, FftRealToComplex, 1);
    backwardFft = CFFTProcessorFactory::CreateProcessor(width, height, FftComplexToReal, 1);
    gaussianSpectrum = FftMallocArray<ComplexSpectrum>(n);
    workSpectrum = FftMallocArray<ComplexSpectrum>(n);
    blurKernelSpectrum = FftMallocArray<ComplexSpectrum>(n);
    if (!gaussianImage || !forwardFft || !backwardFft || !gaussianSpectrum || !workSpectrum || !blurKernelSpectrum) {
        Release();
        return -3;
    }
    std::memset(gaussianSpectrum, 0, n * sizeof(ComplexSpectrum));
    std::memset(workSpectrum, 0, n * sizeof(ComplexSpectrum));
    std::memset(blurKernelSpectrum, 0, n * sizeof(ComplexSpectrum));
    FftShift(gaussianImage, gaussianImage, width, height, 0);
    forwardFft->SetInputReal(gaussianImage, 0);
    forwardFft->Execute();
    forwardFft->GetOutputComplex(reinterpret_cast<double*>(gaussianSpectrum), 1);
    return 0;
}

int CImageSharpeningTools::Sharpen(const double* in, double* out, double amount) {
    if (!forwardFft || !in || !out) return -1;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The transform sums the whole plane: a plane of samples near the doubles' range (a ringing
    // layer of a huge weight) is sharpened scaled down by a power of two, which is exact, and
    // scaled back, where a sample beyond the range keeps the largest finite double of its sign.
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(in[i]));
    if (!(largest > kLargestUnscaled)) {
        Transform(in);
        Filter(workSpectrum, gaussianSpectrum, nullptr);
        // The blur stays in the processor's own buffer, so out may be in.
        UnsharpMask(in, backwardFft->GetOutputBuffer(), out, n, amount);
        return 0;
    }
    const int exponent = std::ilogb(largest) + 1;
    std::vector<double> scaled(n);
    for (std::size_t i = 0; i < n; ++i) scaled[i] = std::ldexp(in[i], -exponent);
    Transform(scaled.data());
    Filter(workSpectrum, gaussianSpectrum, nullptr);
    UnsharpMask(scaled.data(), backwardFft->GetOutputBuffer(), scaled.data(), n, amount);
    const double top = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(std::ldexp(scaled[i], exponent), -top, top);
    return 0;
}

int CImageSharpeningTools::SetBlurKernel(const double* kernel, int kw, int kh) {
    if (!forwardFft || !kernel || kw < 1 || kh < 1) return -1;
    const int status = ComputeKernelHalfSpectrum(forwardFft, kernel, kw, kh, width, height, blurKernelSpectrum);
    if (status < 0) return status;
    blurKernelSet_ = true;
    return 0;
}

int CImageSharpeningTools::Blur(const double* in, double* out) {
    if (!forwardFft || !blurKernelSet_ || !in || !out) return -1;
    Transform(in);
    Filter(workSpectrum, blurKernelSpectrum, out);
    return 0;
}

int CImageSharpeningTools::BlurSpectrum(const ComplexSpectrum* spectrum, double* out) {
    if (!forwardFft || !blurKernelSet_ || !spectrum || !out) return -1;
    Filter(spectrum, blurKernelSpectrum, out);
    return 0;
}

int CImageSharpeningTools::SharpenSpatial(const SharpenSpatialParams* p) {
    if (!p || !p->input || !p->output || p->width < 1 || p->height < 1 || p->kernelSize < 1) return -1;
    const unsigned size = static_cast<unsigned>(p->kernelSize) + 2U;
    double* gaussian = BuildGaussianKernel(size, size, p->kernelSize / 6.0);
    if (!gaussian) return -3;
    const std::size_t n = static_cast<std::size_t>(p->width) * p->height;
    std::vector<double> blur(n);
    const int status = Convolve2D(p->input, p->width, p->height, gaussian, static_cast<int>(size),
                                  static_cast<int>(size), blur.data());
    std::free(gaussian);
    if (status < 0) return status;
    UnsharpMask(p->input, blur.data(), p->output, n, p->amount);
    return 0;
}
