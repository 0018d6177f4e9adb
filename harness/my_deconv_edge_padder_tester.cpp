/*
 * Runs two edge-padding experiments on one colour plane of a picture. The first blurs the plane,
 * then deconvolves it once bare and once padded, cropping the padded result back so that both
 * saved pictures have the same size. The second pads a plane and saves it whole. The helpers load
 * the plane, fetch the kernel, drive the engine and fill the padding record; they return a status
 * or null, and the experiments stop at the first failure.
 */
#include "harness/my_deconv_edge_padder_tester.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "foundation/deconv_edge_padder.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "kernel_library/filter_bank.h"

namespace {

using Tester = CMyDeconvEdgePadderTester;

constexpr const char kPaddedDeconvolutionInput[] = "D20_1406.png";
constexpr const char kPoissonPaddingInput[] = "D20_1354.png";
constexpr int kSmoothOverlap = 20;
constexpr int kPoissonOverlap = 10;

// The red plane of a picture of the working directory.
int LoadRedPlane(const char* name, int* width, int* height, MallocArray<double>* red) {
    // The picture lives only for this call: red receives its own doubles, and the size is copied
    // out before the picture goes away.
    imaging::Picture picture;
    if (!LoadKitPicture(name, &picture)) return Tester::kEdgePadUnreadable;
    *red = KitPicturePlanes(picture, 1);
    // Width and height are written only after this check, so on failure the caller's values stay
    // as they were.
    if (!*red) {
        std::printf("Not enough memory for the planes of %s.\n", name);
        return Tester::kEdgePadFailed;
    }
    *width = picture.Width();
    *height = picture.Height();
    return Tester::kEdgePadOk;
}

// The Gaussian of the filter bank, or null after a message when the bank is not built.
const KernelRecord* BankGaussian() {
    const KernelRecord* kernel = TWKernelLib::CTWKernelLibManager::Entry(Tester::kGaussianEntry);
    // A missing record and a record without data are both treated as a bank that is not built.
    if (kernel && kernel->data) return kernel;
    std::printf("The filter bank is not built: start-up must run first.\n");
    return nullptr;
}

// Deconvolves observed (kept by the engine until it returns) by the kernel at the experiment's
// weight; null after a message when the engine refuses.
const double* Deconvolve(CImageDeconvolutionEngine* engine, const double* observed, int width, int height,
                         const KernelRecord& kernel) {
    // Each step runs only if the one before returned 0, so the status printed below belongs to the
    // first step that failed.
    int status = engine->Initialize(observed, width, height, 0);
    if (status == 0) status = engine->SetKernel(kernel.data, kernel.width, kernel.height);
    if (status == 0) status = engine->Deconvolve(Tester::kDeconvolutionWeight);
    // The caller does not free this pointer; it keeps the engine alive for as long as it reads the
    // result.
    if (status == 0) return engine->GetResult();
    std::printf("Cannot deconvolve a %d x %d plane by a %d x %d kernel (%d).\n", width, height, kernel.width,
                kernel.height, status);
    return nullptr;
}

// A record asking for kPad margins on every side with the given known rows and columns.
EdgePadParams PadRecord(const double* source, int width, int height, int overlap) {
    EdgePadParams params;
    // Clearing has to come before the assignments, or it could wipe them; it also gives the fields
    // not named here, such as dst, a defined start.
    CMyDeconvEdgePadder::ClearParams(&params);
    // The record only borrows source, so the plane must stay allocated until the padder has
    // returned.
    params.src = source;
    params.width = width;
    params.height = height;
    params.padX = Tester::kPad;
    params.padY = Tester::kPad;
    params.overlapX = overlap;
    params.overlapY = overlap;
    // -1 asks for the preset stages instead of a count chosen here.
    params.fitStages = -1;
    return params;
}

}  // namespace

int CMyDeconvEdgePadderTester::RunPaddedDeconvolutionTest() {
    int width = 0, height = 0;
    MallocArray<double> red;
    const int loaded = LoadRedPlane(kPaddedDeconvolutionInput, &width, &height, &red);
    // The loader's code is passed on unchanged, which keeps an unreadable picture distinct from
    // the other failures.
    if (loaded != kEdgePadOk) return loaded;
    const KernelRecord* gaussian = BankGaussian();
    if (!gaussian) return kEdgePadFailed;

    // Both factors are widened first, so the product is not formed in int.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    MallocArray<double> blurred = AllocateMallocArray<double>(count);
    MallocArray<double> cropped = AllocateMallocArray<double>(count);
    if (!blurred || !cropped) {
        std::printf("Not enough memory for the planes of %s.\n", kPaddedDeconvolutionInput);
        return kEdgePadFailed;
    }
    // The fields are filled by position, so this list must follow the member order of
    // ForwardFilterParams.
    ForwardFilterParams blur{red.get(),       blurred.get(),    width,         height, 1.0, gaussian->data,
                             gaussian->width, gaussian->height, 2 /* clamp */, 2 /* correlation */};
    if (CTWForwardFilteringEngine::Filter(&blur) != 0) {
        std::printf("Cannot blur the red plane of %s.\n", kPaddedDeconvolutionInput);
        return kEdgePadFailed;
    }

    // The blurred plane is padded, not the original, because the deconvolution takes the blurred
    // values as its observation.
    EdgePadParams pad = PadRecord(blurred.get(), width, height, kSmoothOverlap);
    if (CMyDeconvEdgePadder::PadSmooth(&pad) != 0) return kEdgePadFailed;  // the padder said why
    // The padder hands over the buffer in dst; wrapping it right after success releases it on
    // every later return.
    const MallocArray<double> padded(pad.dst);

    // The saves print their own message when they fail.
    if (CMySimpleImageIO::SaveGrayImageA(blurred.get(), width, height, "deconvBlur.png", kGraySavePlain) != 0)
        return kEdgePadFailed;

    // Each deconvolution has its own engine because the sizes differ: W x H here, (W + 140) x (H +
    // 140) for the padded plane.
    auto plain = std::make_unique<CImageDeconvolutionEngine>();
    const double* plainResult = Deconvolve(plain.get(), blurred.get(), width, height, *gaussian);
    if (!plainResult ||
        CMySimpleImageIO::SaveGrayImageA(plainResult, width, height, "deconv0.png", kGraySavePlain) != 0)
        return kEdgePadFailed;

    auto paddedEngine = std::make_unique<CImageDeconvolutionEngine>();
    const double* paddedResult = Deconvolve(paddedEngine.get(), padded.get(), pad.outWidth, pad.outHeight, *gaussian);
    if (!paddedResult) return kEdgePadFailed;
    // Row y of the centre starts kPad rows down and kPad columns in. With W = 100, outWidth is 240
    // and pixel (0, 0) comes from index 70 * 240 + 70 = 16870. Rows are copied one at a time
    // because the two planes have different row lengths.
    for (int y = 0; y < height; ++y)
        std::memcpy(cropped.get() + static_cast<size_t>(y) * width,
                    paddedResult + static_cast<size_t>(y + kPad) * pad.outWidth + kPad, sizeof(double) * width);
    if (CMySimpleImageIO::SaveGrayImageA(cropped.get(), width, height, "deconv1.png", kGraySavePlain) != 0)
        return kEdgePadFailed;
    return kEdgePadOk;
}

int CMyDeconvEdgePadderTester::RunPoissonPaddingTest() {
    int width = 0, height = 0;
    MallocArray<double> red;
    const int loaded = LoadRedPlane(kPoissonPaddingInput, &width, &height, &red);
    if (loaded != kEdgePadOk) return loaded;

    EdgePadParams pad = PadRecord(red.get(), width, height, kPoissonOverlap);
    if (CMyDeconvEdgePadder::PadSmoothPoisson(&pad) != 0) return kEdgePadFailed;  // the padder said why
    // Takes ownership of the padder's buffer, which is needed until the save below is done.
    const MallocArray<double> padded(pad.dst);
    // The margins are the point of this experiment, so the plane is saved at its padded size
    // without cropping.
    if (CMySimpleImageIO::SaveGrayImageA(padded.get(), pad.outWidth, pad.outHeight, "paddedImage.png",
                                         kGraySavePlain) != 0)
        return kEdgePadFailed;
    return kEdgePadOk;
}
