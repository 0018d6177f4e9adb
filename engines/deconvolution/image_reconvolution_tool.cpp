#include "engines/deconvolution/image_reconvolution_tool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/fft_shift.h"
#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "foundation/spectrum_arithmetic.h"
#include "platform/fft/fft_memory.h"

CImageReconvolutionTool::CImageReconvolutionTool()
    : width(0), height(0), channels(0), kernelSpectrum(nullptr), channelSpectra(nullptr), forwardFft(nullptr),
      backwardFft(nullptr) {}

CImageReconvolutionTool::~CImageReconvolutionTool() { Release(); }

int CImageReconvolutionTool::Release() {
    std::free(kernelSpectrum);
    std::free(channelSpectra);
    kernelSpectrum = channelSpectra = nullptr;
    delete forwardFft;
    delete backwardFft;
    forwardFft = backwardFft = nullptr;
    return 0;
}

int CImageReconvolutionTool::Initialize(int w, int h, int c) {
    Release();
    if (w < 1 || h < 1 || c < 1 || static_cast<std::int64_t>(w) * h > INT32_MAX / 2) return -1;
    width = w;
    height = h;
    channels = c;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    forwardFft = CFFTProcessorFactory::CreateProcessor(w, h, FftRealToComplex, 1);
    backwardFft = CFFTProcessorFactory::CreateProcessor(w, h, FftComplexToReal, 1);
    kernelSpectrum = FftMallocArray<ComplexSpectrum>(n);
    channelSpectra = FftMallocArray<ComplexSpectrum>(n * static_cast<std::size_t>(c));
    if (!forwardFft || !backwardFft || !kernelSpectrum || !channelSpectra) {
        Release();
        return -3;
    }
    std::memset(kernelSpectrum, 0, n * sizeof(ComplexSpectrum));
    std::memset(channelSpectra, 0, n * static_cast<std::size_t>(c) * sizeof(ComplexSpectrum));
    return 0;
}

int CImageReconvolutionTool::SetKernel(const double* kernel, int kw, int kh) {
    if (!forwardFft || !kernel || kw < 1 || kh < 1) return -1;
    return ComputeKernelHalfSpectrum(forwardFft, kernel, kw, kh, width, height, kernelSpectrum);
}

int CImageReconvolutionTool::TransformChannels(const double* planes) {
    if (!forwardFft || !planes) return -1;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    for (int c = 0; c < channels; ++c) {
        forwardFft->SetInputReal(planes + c * n, 0);
        forwardFft->Execute();
        forwardFft->GetOutputComplex(reinterpret_cast<double*>(channelSpectra + c * n), 1);
    }
    return 0;
}

int CImageReconvolutionTool::Reconvolve(double* out) {
    if (!backwardFft || !out) return -1;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    ComplexSpectrum* product = reinterpret_cast<ComplexSpectrum*>(backwardFft->GetInputBuffer());
    for (int c = 0; c < channels; ++c) {
        MultiplySpectra(channelSpectra + c * n, kernelSpectrum, product, width, height, 1);
        backwardFft->Execute();
        backwardFft->GetOutputReal(out + c * n, 0);
    }
    return 0;
}
