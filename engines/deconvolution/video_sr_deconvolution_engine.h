// The frequency-domain deconvolution engines of super-resolution: the base engine with a short,
// coarse continuation (beta0 20, factor 16, tolerance 0.005, cap 2^20, iterations 50), so at most
// four stages run (20 ... 81920) and none for a weight above 0.25. The second engine also keeps
// the spectrum of its last result in the full layout (height rows of width values).
#pragma once

#include "engines/deconvolution/image_deconvolution_engine.h"

class CVideoSRDeconvolutionEngine : public CImageDeconvolutionEngine {
public:
    int SetDefaultParameters() override;
    // Set the parameter fields to the video values, respectively to the base engine's values.
    void UseVideoParameters();
    void UseImageParameters();
};

class CVideoSRDeconvolutionEngine2 : public CVideoSRDeconvolutionEngine {
public:
    CVideoSRDeconvolutionEngine2();
    ~CVideoSRDeconvolutionEngine2() override;

    // The base algorithm; afterwards resultSpectrum holds the solution spectrum of the last
    // inner iteration, or the spectrum of the observed plane (the result) when none ran.
    int Deconvolve(double weight) override;
    // Borrowed; null before the first successful Deconvolve; one buffer reused by every call.
    ComplexSpectrum* GetResultSpectrum() override;

    ComplexSpectrum* resultSpectrum;

private:
    ComplexSpectrum* solution_;  // half layout
};
