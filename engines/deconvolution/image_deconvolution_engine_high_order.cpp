/*
 * Multiplies the kernel power and the data term by the same per-frequency weights and runs the
 * inherited continuation on the products. FormWeightedTerms builds them in buffers that are kept
 * between calls, and SetHighOrderMode starts over from unit weights. Deconvolve reuses the
 * products while the data version they were formed from is still the engine's.
 */
#include "engines/deconvolution/image_deconvolution_engine_high_order.h"

#include <cstdlib>

#include "platform/fft/fft_memory.h"

CImageDeconvolutionEngineHighOrder::CImageDeconvolutionEngineHighOrder()
    : highOrderMode(0), frequencyWeights(nullptr), weightedKernelPower(nullptr), weightedDataTerm(nullptr),
      weightedVersion_(0) {}

CImageDeconvolutionEngineHighOrder::~CImageDeconvolutionEngineHighOrder() {
    std::free(frequencyWeights);
    std::free(weightedKernelPower);
    std::free(weightedDataTerm);
}

int CImageDeconvolutionEngineHighOrder::FormWeightedTerms() {
    if (!Ready()) return -1;
    const std::size_t half = HalfCount();
    if (!frequencyWeights) {
        frequencyWeights = FftMallocArray<double>(half);
        if (!frequencyWeights) return -3;
        for (std::size_t i = 0; i < half; ++i) frequencyWeights[i] = 1.0;
    }
    if (!weightedKernelPower) weightedKernelPower = FftMallocArray<double>(half);
    if (!weightedDataTerm) weightedDataTerm = FftMallocArray<ComplexSpectrum>(half);
    if (!weightedKernelPower || !weightedDataTerm) return -3;
    for (std::size_t i = 0; i < half; ++i) {
        // One weight scales both terms, so w = 0.5 acts like a doubled r at that frequency: (rN +
        // 0.5D) / (rG + 0.5P) = (2rN + D) / (2rG + P).
        const double w = frequencyWeights[i];
        weightedKernelPower[i] = kernelPower[i] * w;
        weightedDataTerm[i].re = w * dataTerm[i].re;
        weightedDataTerm[i].im = w * dataTerm[i].im;
    }
    // Recorded last, so an early return cannot mark old products as current.
    weightedVersion_ = DataVersion();
    return 0;
}

int CImageDeconvolutionEngineHighOrder::SetHighOrderMode(int mode) {
    highOrderMode = mode;
    std::free(frequencyWeights);
    std::free(weightedKernelPower);
    std::free(weightedDataTerm);
    // The nulls make FormWeightedTerms allocate again and refill the weights with 1.0.
    frequencyWeights = weightedKernelPower = nullptr;
    weightedDataTerm = nullptr;
    return FormWeightedTerms();
}

int CImageDeconvolutionEngineHighOrder::Deconvolve(double weight) {
    if (!weightedDataTerm || !weightedKernelPower || weightedVersion_ != DataVersion()) {
        const int status = FormWeightedTerms();
        if (status < 0) return status;
    }
    return RunDeconvolution(weight, weightedDataTerm, weightedKernelPower, nullptr, nullptr);
}
