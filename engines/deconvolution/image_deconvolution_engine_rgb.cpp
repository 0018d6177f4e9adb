/*
 * Keeps three image planes, a result of the same size and a kernel in heap buffers that the
 * destructor frees, around one engine it also owns. Initialize has to come first, because it
 * creates the engine and fixes the sizes SetInput copies by; before it, SetKernel and SetInput
 * return -1. Here only the kernel travels on to the engine, while the planes stay in this object's
 * own buffer.
 */
#include "engines/deconvolution/image_deconvolution_engine_rgb.h"

#include <cstdlib>
#include <cstring>

CImageDeconvolutionEngineRGB::CImageDeconvolutionEngineRGB()
    : input(nullptr), output(nullptr), width(0), height(0), kernel(nullptr), kernelWidth(0), kernelHeight(0),
      engine(nullptr) {}

CImageDeconvolutionEngineRGB::~CImageDeconvolutionEngineRGB() {
    std::free(input);
    std::free(output);
    std::free(kernel);
    delete engine;
}

int CImageDeconvolutionEngineRGB::Initialize(const double* planes, int w, int h, int flag) {
    if (engine) return -1;
    engine = new CImageDeconvolutionEngine();
    const int status = engine->Initialize(nullptr, w, h, flag);
    if (status < 0) {
        delete engine;
        engine = nullptr;
        return status;
    }
    width = w;
    height = h;
    const std::size_t n = 3 * static_cast<std::size_t>(w) * h;
    // Zero-filled, so input without planes and output before any result read as zeros.
    input = static_cast<double*>(std::calloc(n, sizeof(double)));
    output = static_cast<double*>(std::calloc(n, sizeof(double)));
    if (!input || !output) return -3;
    if (planes) std::memcpy(input, planes, n * sizeof(double));
    return 0;
}

int CImageDeconvolutionEngineRGB::SetKernel(const double* k, int kw, int kh) {
    if (!engine || !k || kw < 1 || kh < 1) return -1;
    const std::size_t n = static_cast<std::size_t>(kw) * kh;
    // The new copy is complete before the old kernel is freed, so k may be the stored kernel
    // itself.
    double* copy = static_cast<double*>(std::malloc(n * sizeof(double)));
    if (!copy) return -3;
    std::memcpy(copy, k, n * sizeof(double));
    std::free(kernel);
    kernel = copy;
    kernelWidth = kw;
    kernelHeight = kh;
    return engine->SetKernel(kernel, kernelWidth, kernelHeight);
}

int CImageDeconvolutionEngineRGB::SetInput(const double* planes) {
    if (!input || !planes) return -1;
    std::memcpy(input, planes, 3 * static_cast<std::size_t>(width) * height * sizeof(double));
    return 0;
}

double* CImageDeconvolutionEngineRGB::GetResult() { return output; }

int CImageDeconvolutionEngineRGB::Reconvolve(const double*, double*) { return 0; }
