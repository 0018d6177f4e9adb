/*
 * Runs two experiments that recover a blur kernel from a blurred and a sharp picture. The patch
 * test makes its own blurred plane with a known Gaussian, estimates the kernel back and checks it
 * by eye through a deconvolved picture. The agent test loads both pictures from disk and saves the
 * kernel itself. Each test owns its buffers and lends bare pointers to the engines, and each stops
 * at the first failing step with a result code.
 */
#include "harness/image_kernel_estimation_engine_tester.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/kernel_estimation/image_kernel_estimation_engine.h"
#include "engines/kernel_estimation/kernel_estimation_agent.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "kernel_library/filter_bank.h"

namespace {

using Tester = CImageKernelEstimationEngineTester;

constexpr const char kPatchInput[] = "D20_1354.png";
constexpr const char kBlurredInput[] = "blur8bit.png";
constexpr const char kSharpInput[] = "clear.png";
constexpr double kPatchPriorWeight = 0.02;
constexpr double kDeconvolutionWeight = 0.00002;
constexpr double kAgentWeight = 0.8;
constexpr double kAgentPriorWeight = 0.02;

// One loaded picture: the samples and the sizes needed to read them. The sizes have meaning only
// once data is not null.
struct Planes {
    MallocArray<double> data;
    int width = 0;
    int height = 0;
    int channels = 0;
};

bool LoadPlanes(const char* name, Planes* planes) {
    // The loader hands back a raw buffer and reset takes ownership of it, so it is released
    // together with the Planes object.
    planes->data.reset(CMySimpleImageIO::LoadImagePlanes(name, &planes->width, &planes->height, &planes->channels));
    if (planes->data) return true;
    std::printf("Cannot open file %s\n", name);
    return false;
}

}  // namespace

int CImageKernelEstimationEngineTester::RunPatchKernelEstimationTest() {
    imaging::Picture picture;
    if (!LoadKitPicture(kPatchInput, &picture)) return kEstimationUnreadable;
    const KernelRecord* gaussian = TWKernelLib::CTWKernelLibManager::Entry(kGaussianEntry);
    // Both a missing entry and an entry without coefficients are caught here, before its sizes and
    // data are used below.
    if (!gaussian || !gaussian->data) {
        std::printf("The filter bank is not built: start-up must run first.\n");
        return kEstimationFailed;
    }
    const int width = picture.Width(), height = picture.Height();
    // The estimate takes its size from the bank entry, so the blur, the estimator and the
    // deconvolution all work with the same kernel size.
    const int kW = gaussian->width, kH = gaussian->height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    MallocArray<double> red = KitPicturePlanes(picture, 1);
    MallocArray<double> blurred = AllocateMallocArray<double>(count);
    if (!red || !blurred) {
        std::printf("Not enough memory for the planes of %s.\n", kPatchInput);
        return kEstimationFailed;
    }

    ForwardFilterParams blur{red.get(), blurred.get(), width, height, 1.0, gaussian->data, kW,
                             kH,        2 /* clamp */, 2 /* correlation */};
    if (CTWForwardFilteringEngine::Filter(&blur) != 0) {
        std::printf("Cannot blur the red plane of %s.\n", kPatchInput);
        return kEstimationFailed;
    }

    // The estimate replaces the array's content; the start kernel is not read.
    std::vector<double> estimate(static_cast<size_t>(kW) * kH, 0.0);
    if (CImageKernelEstimationEngine::EstimateBlurKernelFromPatches(blurred.get(), red.get(), width, height, 1,
                                                                    gaussian->data, kW, kH, estimate.data(),
                                                                    kPatchPriorWeight) != 0)
        return kEstimationFailed;  // the estimator said why

    // The result saved below is fetched from the engine by pointer, so the engine has to live
    // until the save returns.
    auto engine = std::make_unique<CImageDeconvolutionEngine>();
    int status = engine->Initialize(blurred.get(), width, height, 0);
    // Each step runs only if the one before returned 0, so status keeps the code of the first
    // failure, and that code is the one printed.
    if (status == 0) status = engine->SetKernel(estimate.data(), kW, kH);
    if (status == 0) status = engine->Deconvolve(kDeconvolutionWeight);
    if (status != 0) {
        std::printf("Cannot deconvolve a %d x %d plane by the %d x %d estimate (%d).\n", width, height, kW, kH, status);
        return kEstimationFailed;
    }
    // The save prints its own message when it fails.
    if (CMySimpleImageIO::SaveGrayImageA(engine->GetResult(), width, height, "test1.png", kGraySavePlain) != 0)
        return kEstimationFailed;
    return kEstimationOk;
}

int CImageKernelEstimationEngineTester::RunAgentKernelEstimationTest() {
    Planes blurred, sharp;
    // The second load is skipped when the first fails, so a single message is printed.
    if (!LoadPlanes(kBlurredInput, &blurred) || !LoadPlanes(kSharpInput, &sharp)) return kEstimationUnreadable;
    // The estimator receives one set of sizes, those of the sharp picture, for both buffers.
    // Without this check a smaller blurred picture would be read past its end.
    if (blurred.width != sharp.width || blurred.height != sharp.height || blurred.channels != sharp.channels) {
        std::printf("The pictures %s (%d x %d x %d) and %s (%d x %d x %d) differ in size.\n", kBlurredInput,
                    blurred.width, blurred.height, blurred.channels, kSharpInput, sharp.width, sharp.height,
                    sharp.channels);
        return kEstimationMismatch;
    }

    // These 15 x 15 = 225 zeros are passed to the estimator twice, as the start kernel and as the
    // place for the result, so the start values do not survive the call.
    std::vector<double> kernel(kAgentKernelSize * kAgentKernelSize, 0.0);
    if (CKernelEstimationAgent::EstimateKernel(blurred.data.get(), sharp.data.get(), sharp.width, sharp.height,
                                               sharp.channels, kernel.data(), kAgentKernelSize, kAgentKernelSize,
                                               kernel.data(), kAgentWeight, kAgentPriorWeight) != 0)
        return kEstimationFailed;  // the estimator said why
    // The stretch keeps the kernel visible. If its 225 values sum to 1 they average about 0.0044,
    // which a plain save (value x 255) would show as about 1 out of 255, nearly black.
    if (CMySimpleImageIO::SaveGrayImageA(kernel.data(), kAgentKernelSize, kAgentKernelSize, "kernelEstimationOut.png",
                                         kGraySaveStretch) != 0)
        return kEstimationFailed;
    return kEstimationOk;
}
