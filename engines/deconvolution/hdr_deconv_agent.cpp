/*
 * Runs two jobs from file to file: estimating a blur kernel from a blurred and a clear picture,
 * and restoring a blurred picture with a kernel picture. Both check their arguments, load, compute
 * and write in that order and return at the first step that fails, so the output is written last.
 * The negative result tells the stages apart, and the planes belong to local owners that release
 * them on return.
 */
#include "engines/deconvolution/hdr_deconv_agent.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "engines/deconvolution/deconv_agent.h"
#include "engines/kernel_estimation/of_kernel_estimator.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/radiance_rgbe.h"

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
    // The means are equalised before the estimation so that a difference in exposure between the
    // two pictures does not end up in the kernel as a gain.
    estimator->NormalizeMeans(0.5);
    std::printf("  Resize the input clear hdr image with ratio: %f\n", clearImageResizeRatio);
    std::vector<double> kernel(static_cast<size_t>(kernelWidth) * kernelHeight);
    const int estimated = estimator->EstimateKernelResizingClear(clearImageResizeRatio, kernelWidth, kernelHeight,
                                                                 kernel.data(), reconstructionError);
    // Leaves before the save, so a failed estimate does not replace an existing kernel picture.
    if (estimated < 0) return estimated;
    std::printf("Reconstruction error %f.\n", *reconstructionError);
    if (CMySimpleImageIO::SaveGrayImageA(kernel.data(), kernelWidth, kernelHeight, outKernelFile, kGraySaveStretch) < 0)
        return -3;
    return 0;
}

int CHDRDeconvAgent::Deconvolve(const char* inputHdrFile, const char* kernelFile, const char* outputHdrFile,
                                int boundaryType, double globalWeight, double localWeight) {
    if (boundaryType != 0 && boundaryType != 1) {
        std::printf("boundaryType must be 0 or 1.\n");
        return -1;
    }
    double* loaded = nullptr;
    int width = 0, height = 0, channels = 0;
    if (CHDRIOAgent::LoadHdrImage(inputHdrFile, &loaded, &width, &height, &channels) < 0) {
        std::printf("Cannot open HDR image %s.\n", inputHdrFile);
        return -2;
    }
    MallocArray<double> picture(loaded);
    int kernelWidth = 0, kernelHeight = 0, kernelChannels = 0;
    MallocArray<double> kernel(
        CMySimpleImageIO::LoadImagePlanes(kernelFile, &kernelWidth, &kernelHeight, &kernelChannels));
    if (!kernel) {
        std::printf("Cannot open kernel file %s\n", kernelFile);
        return -2;
    }
    // Counts one plane only: the planes follow one another, so for a colour kernel picture the
    // loops below read and scale just the first.
    const size_t size = static_cast<size_t>(kernelWidth) * kernelHeight;
    double sum = 0.0;
    for (size_t i = 0; i < size; ++i) sum += kernel[i];
    // Written as a negation so that a NaN sum, for which the comparison is false, is refused along
    // with zero and negative ones.
    if (!(sum > 1e-10)) {
        std::printf("The kernel file %s holds no usable kernel (its values sum to %g).\n", kernelFile, sum);
        return -2;
    }
    // From here the values sum to 1, so the blur keeps the mean brightness and the grey scale of
    // the kernel picture drops out: 50, 100, 50 become 0.25, 0.5, 0.25.
    for (size_t i = 0; i < size; ++i) kernel[i] /= sum;
    MallocArray<double> output = AllocateMallocArray<double>(static_cast<size_t>(width) * height * channels);
    if (!output) return -4;
    // The boundary type goes last here but before the weights in this method's own list; a swapped
    // order would still compile, since int and double convert silently.
    if (int failed = CDeconvAgent::Deconvolve(picture.get(), output.get(), width, height, channels, kernel.get(),
                                              kernelWidth, kernelHeight, globalWeight, localWeight, boundaryType))
        return failed;
    // The writer prints its own message when it fails.
    return ImageDump(outputHdrFile, output.get(), width, height, channels) < 0 ? -3 : 0;
}
