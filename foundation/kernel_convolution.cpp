/*
 * Convolves and deconvolves image planes, either by handing the work to the platform convolution
 * or through Fourier transforms. On the Fourier route the kernel is padded to the image size with
 * its middle at the origin, one forward processor transforms both planes, the spectra are combined
 * in place and a backward processor yields the output. The difference functions build a small
 * kernel, pass it to one of these convolvers and free it. Failures come back as nonzero codes;
 * those of the direct route are also printed.
 */
#include "foundation/kernel_convolution.h"
#include "foundation/malloc_array.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/fft_processor.h"
#include "foundation/fft_shift.h"
#include "foundation/kernel_generation.h"
#include "foundation/line_reader.h"
#include "foundation/spectrum_arithmetic.h"
#include "platform/convolution/convolution.h"

namespace {

constexpr int kBadArgument = -1;
constexpr int kKernelTooLarge = -2;
constexpr int kNoResources = -3;

using Array = std::unique_ptr<double, FreeDeleter>;
using Processor = std::unique_ptr<CFFTProcessor>;

bool ValidPlanes(const void* image, const void* kernel, const void* output, int width, int height, int kW, int kH) {
    return image && kernel && output && width >= 1 && height >= 1 && kW >= 1 && kH >= 1;
}

// Passes the status through unchanged, so a call can be wrapped in it; 0 prints nothing.
int ReportStatus(int status) {
    if (status != 0) PrintFormattedMessage("ERROR: bad status: %d\n", status);
    return status;
}

// The kernel in a zeroed plane of the image size, its middle moved to the origin.
int PlaceKernel(const double* kernel, int kW, int kH, int width, int height, Array* placed) {
    // PlaceKernelAtOrigin answers null for an oversized kernel too. Testing the size first lets a
    // null from it be reported as a lack of resources.
    if (kW > width || kH > height) return kKernelTooLarge;
    placed->reset(PlaceKernelAtOrigin(kernel, kW, kH, width, height));
    return *placed ? 0 : kNoResources;
}

enum class SpectrumStep { kMultiply, kDivide };

// Circular convolution or spectral division through real-input transforms (half layout).
int RealFftProduct(const double* image, int width, int height, const double* kernel, int kW, int kH, double* output,
                   SpectrumStep step) {
    if (!ValidPlanes(image, kernel, output, width, height, kW, kH)) return kBadArgument;
    Array placed;
    // A product of spectra is a circular convolution, so taps that reach past one edge read from
    // the opposite one.
    if (const int status = PlaceKernel(kernel, kW, kH, width, height, &placed)) return status;
    Processor forward(CFFTProcessorFactory::CreateProcessor(width, height, FftRealToComplex, 1));
    Processor backward(CFFTProcessorFactory::CreateProcessor(width, height, FftComplexToReal, 1));
    if (!forward || !backward) return kNoResources;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<ComplexSpectrum> imageSpectrum(count), kernelSpectrum(count);
    forward->SetInputReal(image, 0);
    forward->Execute();
    // Fetched before the same processor runs on the kernel. The 1 asks for the half layout and
    // must agree with the flag given to the combining step and to the backward input.
    forward->GetOutputComplex(&imageSpectrum[0].re, 1);
    forward->SetInputReal(placed.get(), 0);
    forward->Execute();
    forward->GetOutputComplex(&kernelSpectrum[0].re, 1);
    if (step == SpectrumStep::kMultiply)
        MultiplySpectra(imageSpectrum.data(), kernelSpectrum.data(), imageSpectrum.data(), width, height, 1);
    else
        ApplyComplexBinaryOp(imageSpectrum.data(), kernelSpectrum.data(), imageSpectrum.data(),
                             DivideComplexRegularized, width, height, 1);
    backward->SetInputComplex(&imageSpectrum[0].re, 1);
    backward->Execute();
    backward->GetOutputReal(output, 0);
    forward->Release();
    backward->Release();
    return 0;
}

// The same through complex transforms (full layout); the output is the real part.
int ComplexFftProduct(const double* image, int width, int height, const double* kernel, int kW, int kH, double* output,
                      SpectrumStep step) {
    if (!ValidPlanes(image, kernel, output, width, height, kW, kH)) return kBadArgument;
    Array placed;
    if (const int status = PlaceKernel(kernel, kW, kH, width, height, &placed)) return status;
    Processor forward(CFFTProcessorFactory::CreateProcessor(width, height, FftComplexForward, 1));
    Processor backward(CFFTProcessorFactory::CreateProcessor(width, height, FftComplexBackward, 1));
    if (!forward || !backward) return kNoResources;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<ComplexSpectrum> imageSpectrum(count), kernelSpectrum(count);
    forward->SetInputReal(image, 0);
    forward->Execute();
    // The layout arguments in this route are 0, for the full spectrum; mixing the two layouts
    // would pair the wrong frequencies.
    forward->GetOutputComplex(&imageSpectrum[0].re, 0);
    forward->SetInputReal(placed.get(), 0);
    forward->Execute();
    forward->GetOutputComplex(&kernelSpectrum[0].re, 0);
    if (step == SpectrumStep::kMultiply)
        MultiplySpectra(imageSpectrum.data(), kernelSpectrum.data(), imageSpectrum.data(), width, height, 0);
    else
        ApplyComplexBinaryOp(imageSpectrum.data(), kernelSpectrum.data(), imageSpectrum.data(),
                             DivideComplexRegularized, width, height, 0);
    backward->SetInputComplex(&imageSpectrum[0].re, 0);
    backward->Execute();
    backward->GetOutputReal(output, 0);
    forward->Release();
    backward->Release();
    return 0;
}

using KernelMaker = double* (*)();
using Convolver = int (*)(const double*, int, int, const double*, int, int, double*);

// Runs one difference as a convolution. kW and kH must describe the array that make returns, as
// nothing here can check them. Equal input and output are refused before a kernel is made.
int DifferenceBy(const double* input, double* output, int width, int height, KernelMaker make, int kW, int kH,
                 Convolver convolve) {
    if (!input || !output || input == output) return kBadArgument;
    Array kernel(make());
    if (!kernel) return kNoResources;
    return convolve(input, width, height, kernel.get(), kW, kH, output);
}

}  // namespace

// Returns a new width x height array that the caller must free, or null. In a row of 5, taps a, b,
// c end up as b, c, 0, 0, a: the middle tap sits at column 0 and the left one wraps to the end.
// Without the shift the convolved image would be displaced.
double* PlaceKernelAtOrigin(const double* kernel, int kW, int kH, int width, int height) {
    if (!kernel || kW > width || kH > height) return nullptr;
    double* placed = PadCentered(kernel, kW, kH, width, height, 0);
    if (placed) FftShift(placed, placed, width, height, 0);
    return placed;
}

// Works on the caller's processor, which is neither created nor released here, so one can serve
// many kernels. It must be a real-to-complex one for width x height. Those sizes need no check of
// their own: PlaceKernel requires them to be at least kW and kH, which are at least 1.
int ComputeKernelHalfSpectrum(CFFTProcessor* forward, const double* kernel, int kW, int kH, int width, int height,
                              ComplexSpectrum* spectrum) {
    if (!forward || !kernel || !spectrum || kW < 1 || kH < 1) return kBadArgument;
    Array placed;
    if (const int status = PlaceKernel(kernel, kW, kH, width, height, &placed)) return status;
    forward->SetInputReal(placed.get(), 0);
    forward->Execute();
    forward->GetOutputComplex(&spectrum->re, 1);
    return 0;
}

int Convolve2D(const double* image, int width, int height, const double* kernel, int kW, int kH, double* output) {
    return ReportStatus(convolution::Convolve2D(image, width, height, kernel, kW, kH, output));
}

int Convolve2DFloat(const float* image, int width, int height, const float* kernel, int kW, int kH, float* output) {
    return ReportStatus(convolution::Convolve2DFloat(image, width, height, kernel, kW, kH, output));
}

int Convolve2DOutOfPlace(const double* image, int width, int height, const double* kernel, int kW, int kH,
                         double* output) {
    // A null image skips this test and is left to the platform call. Equal pointers get the
    // platform's own code, so both paths report from one set of codes.
    if (image && image == output) return ReportStatus(convolution::kBadArgument);
    return Convolve2D(image, width, height, kernel, kW, kH, output);
}

int ConvolveFft(const double* image, int width, int height, const double* kernel, int kW, int kH, double* output) {
    return RealFftProduct(image, width, height, kernel, kW, kH, output, SpectrumStep::kMultiply);
}

int ConvolveFftComplex(const double* image, int width, int height, const double* kernel, int kW, int kH,
                       double* output) {
    return ComplexFftProduct(image, width, height, kernel, kW, kH, output, SpectrumStep::kMultiply);
}

// Follows the path of ConvolveFft, kernel placement and size limit included, with only the
// spectral step changed.
int DeconvolveFftDivide(const double* image, int width, int height, const double* kernel, int kW, int kH,
                        double* output) {
    return RealFftProduct(image, width, height, kernel, kW, kH, output, SpectrumStep::kDivide);
}

int DeconvolveFftDivideComplex(const double* image, int width, int height, const double* kernel, int kW, int kH,
                               double* output) {
    return ComplexFftProduct(image, width, height, kernel, kW, kH, output, SpectrumStep::kDivide);
}

// Goes through the transforms, so the difference wraps around in x, and a width of 1 gives
// kKernelTooLarge.
int ConvolveDiffXFft(const double* input, double* output, int width, int height) {
    return DifferenceBy(input, output, width, height, NewDiffKernelX, 2, 1, ConvolveFftComplex);
}

// The direct route prints its failures, but a null pointer or equal arrays are refused earlier,
// without a message.
int ConvolveForwardDiffX(const double* input, double* output, int width, int height) {
    return DifferenceBy(input, output, width, height, NewForwardDiffKernelX, 3, 1, Convolve2DOutOfPlace);
}

int ConvolveBackwardDiffX(const double* input, double* output, int width, int height) {
    return DifferenceBy(input, output, width, height, NewBackwardDiffKernelX, 3, 1, Convolve2DOutOfPlace);
}

int ConvolveDiffY(const double* input, double* output, int width, int height) {
    return DifferenceBy(input, output, width, height, NewDiffKernelY, 1, 2, Convolve2DOutOfPlace);
}

int ConvolveForwardDiffY(const double* input, double* output, int width, int height) {
    return DifferenceBy(input, output, width, height, NewForwardDiffKernelY, 1, 3, Convolve2DOutOfPlace);
}

// Unlike the forward version above, this one is circular: the difference wraps between the first
// and last rows, and fewer than 3 rows give kKernelTooLarge.
int ConvolveBackwardDiffYFft(const double* input, double* output, int width, int height) {
    return DifferenceBy(input, output, width, height, NewBackwardDiffKernelY, 1, 3, ConvolveFftComplex);
}
