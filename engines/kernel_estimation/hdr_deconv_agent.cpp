/*
 * Estimates a blur kernel from a blurred and a clear HDR picture and saves it as a gray image. The
 * arguments are checked before any file is opened, then both pictures are loaded, normalised and
 * handed to the estimator. The error value goes back through a pointer, and the return code tells
 * the stages apart: -1 for arguments, -2 for loading, -3 for saving, with the estimator's own
 * negative codes passed through.
 */
#include "engines/kernel_estimation/hdr_deconv_agent.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "engines/kernel_estimation/of_kernel_estimator.h"
#include "foundation/my_simple_image_io.h"

int CHDRDeconvAgent::EstimateKernel(const char* blurHdrFile, const char* clearHdrFile, const char* outKernelFile,
                                    int kernelWidth, int kernelHeight, double clearImageResizeRatio,
                                    double* reconstructionError) {
    if (kernelWidth <= 0) {
        std::printf("kernelWidth must be greater than zero.\n");
        return -1;
    }
    if (kernelHeight <= 0) {
        std::printf("kernelHeight must be greater than zero.\n");
        return -1;
    }
    // Both ends of the range are accepted. The error pointer is checked here as well because it is
    // read after the estimate.
    if (clearImageResizeRatio < 0.0 || clearImageResizeRatio > 1.0 || !reconstructionError) {
        std::printf("clearImageResizeRatio must be within [0,1]. Current ratio: %f\n", clearImageResizeRatio);
        return -1;
    }
    auto estimator = std::make_unique<COFKernelEstimator>();
    if (estimator->LoadBlurImage(blurHdrFile) < 0) {
        std::printf("Cannot open the blur HDR image %s.\n", blurHdrFile);
        return -2;
    }
    if (estimator->LoadClearImage(clearHdrFile) < 0) {
        std::printf("Cannot open the clear HDR image %s.\n", clearHdrFile);
        return -2;
    }
    // Comes after both loads and before the estimate, so the fit works on the normalised pictures.
    estimator->NormalizeMeans(0.5);
    std::printf("  Resize the input clear hdr image with ratio: %f\n", clearImageResizeRatio);
    std::vector<double> kernel(static_cast<size_t>(kernelWidth) * kernelHeight);
    const int estimated = estimator->EstimateKernelResizingClear(clearImageResizeRatio, kernelWidth, kernelHeight,
                                                                 kernel.data(), reconstructionError);
    // The estimator's code is returned unchanged and no kernel file is written.
    if (estimated < 0) return estimated;
    std::printf("Reconstruction error %f.\n", *reconstructionError);
    // By now reconstructionError is set, so a caller that receives -3 still has the error value.
    if (CMySimpleImageIO::SaveGrayImageA(kernel.data(), kernelWidth, kernelHeight, outKernelFile, kGraySaveStretch) < 0)
        return -3;
    return 0;
}
