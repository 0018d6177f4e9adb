// The natural-prior engine with per-frequency weights on the data term: the denominator uses
// weights * |K|^2 and the numerator weights * conj(K) FFT(observed). SetHighOrderMode sets the
// weights (all 1.0, so the result is the natural-prior engine's) and forms the weighted terms;
// Deconvolve forms them again whenever the kernel or the plane changed since, so the data term
// always follows the current input. Weights and weighted terms are in the half layout.
#pragma once

#include "engines/deconvolution/image_deconvolution_engine_natural_prior.h"

class CImageDeconvolutionEngineHighOrder : public CImageDeconvolutionEngineNaturalPrior {
public:
    CImageDeconvolutionEngineHighOrder();
    ~CImageDeconvolutionEngineHighOrder() override;

    int Deconvolve(double weight) override;
    // Stores the mode (no computation depends on it) and forms weights and weighted terms.
    int SetHighOrderMode(int mode) override;

    int highOrderMode;
    double* frequencyWeights;
    double* weightedKernelPower;
    ComplexSpectrum* weightedDataTerm;

private:
    int FormWeightedTerms();
    unsigned long weightedVersion_;
};
