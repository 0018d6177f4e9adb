// Library entry point of kernel estimation from a blurred and a latent picture: the
// narrow-border estimator with its arguments unchanged, and its result.
#pragma once

class CKernelEstimationAgent {
public:
    virtual ~CKernelEstimationAgent() = default;

    static int EstimateKernel(const double* blurred, const double* latent, int width, int height, int channels,
                              const double* initialKernel, int kernelWidth, int kernelHeight, double* kernelOut,
                              double weight, double priorWeight);
};
