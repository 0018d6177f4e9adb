/*
 * Hands a blurred and latent picture pair straight to CImageKernelEstimationEngine, with no state
 * and no checks of its own, so the engine's argument rules and negative results apply here.
 */
#include "engines/kernel_estimation/kernel_estimation_agent.h"

#include "engines/kernel_estimation/image_kernel_estimation_engine.h"

// Blurred comes before latent, the reverse of COFKernelEstimator::EstimateKernel; swapped pointers
// would still compile.
int CKernelEstimationAgent::EstimateKernel(const double* blurred, const double* latent, int width, int height,
                                           int channels, const double* initialKernel, int kernelWidth, int kernelHeight,
                                           double* kernelOut, double weight, double priorWeight) {
    return CImageKernelEstimationEngine::EstimateBlurKernelNarrowBorder(blurred, latent, width, height, channels,
                                                                        initialKernel, kernelWidth, kernelHeight,
                                                                        kernelOut, weight, priorWeight);
}
