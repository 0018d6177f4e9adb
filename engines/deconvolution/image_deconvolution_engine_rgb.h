// A three-plane holder around a plain frequency-domain engine: it keeps copies of three
// width x height planes (R, G, B one after another) and of a kernel and hands the kernel to its
// engine. It declares no deconvolution of its own: the class is abstract, and a subclass that
// wants one defines Deconvolve over `input`, `engine` and `output`.
#pragma once

#include "engines/deconvolution/deconv_engine.h"
#include "engines/deconvolution/image_deconvolution_engine.h"

class CImageDeconvolutionEngineRGB : public CIVirDeconvEngine {
public:
    CImageDeconvolutionEngineRGB();
    ~CImageDeconvolutionEngineRGB() override;
    CImageDeconvolutionEngineRGB(const CImageDeconvolutionEngineRGB&) = delete;
    CImageDeconvolutionEngineRGB& operator=(const CImageDeconvolutionEngineRGB&) = delete;

    // Creates the engine (initialised with no plane), copies the planes when given, allocates
    // output. -1 for a second call or an engine that cannot be initialised; -3 no memory.
    int Initialize(const double* planes, int width, int height, int flag);
    // Keeps a copy and hands it to the engine; the engine's result.
    int SetKernel(const double* kernel, int kernelWidth, int kernelHeight);

    // Copies 3 * width * height values; -1 for a null argument or before Initialize.
    int SetInput(const double* planes) override;
    double* GetResult() override;
    // Does nothing.
    int Reconvolve(const double* in, double* out) override;

    double* input;
    double* output;
    int width;
    int height;
    double* kernel;
    int kernelWidth;
    int kernelHeight;
    CImageDeconvolutionEngine* engine;
};
