/*
 * Runs the kernel estimator and the HDR deconvolution from command lines and turns failures into
 * result codes. The two kernel tools share RunKernelTool and differ only in a small record with
 * their argument table and the picture to shrink. That routine keeps a fixed order: load both
 * pictures, normalize their means, check the kernel size against the ratio, estimate, then save.
 * The fixed experiment takes the same path with built-in names and sizes, but without the separate
 * size check and the save.
 */
#include "harness/of_kernel_estimator_tester.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "engines/deconvolution/hdr_deconv_agent.h"
#include "engines/kernel_estimation/of_kernel_estimator.h"
#include "foundation/my_simple_image_io.h"

namespace {

// Holds what sets one kernel tool apart from the other. The argument table is held by reference,
// so it must outlive the record; the static class constants bound below do.
struct KernelToolText {
    const console::ToolArguments& arguments;
    bool resizeClear;
};

const KernelToolText kClearResize = {COFKernelEstimatorTester::kKernelToolArguments, true};
const KernelToolText kBlurResize = {COFKernelEstimatorTester::kKernelToolBlurResizeArguments, false};

// Loads the sharp (clear) or the blurred picture; false after a message that names it when it
// cannot be read, or says that it is not of the size of the other, already loaded, picture (after
// the estimator's lines with both sizes).
bool LoadOne(COFKernelEstimator* estimator, bool clear, const char* name, const char* otherName) {
    const int loaded = clear ? estimator->LoadClearImage(name) : estimator->LoadBlurImage(name);
    const char* kind = clear ? "clear" : "blur";
    // A size mismatch has its own message, so it is tested before the general failure below.
    if (loaded == COFKernelEstimator::kSizesDiffer) {
        std::printf("The %s HDR image %s is not of the size of the %s HDR image %s.\n", kind, name,
                    clear ? "blur" : "clear", otherName);
        return false;
    }
    if (loaded < 0) {
        std::printf("Cannot open the %s HDR image %s.\n", kind, name);
        return false;
    }
    return true;
}

int RunKernelTool(int argumentCount, char** arguments, const KernelToolText& text) {
    // Seven counts the tool name and six arguments, so a longer line is refused as well as a
    // shorter one.
    if (argumentCount != 7) {
        std::printf("%s", text.arguments.usage);
        return COFKernelEstimatorTester::kHdrToolBadArguments;
    }
    console::ArgumentValues values;
    if (!values.Read(text.arguments, argumentCount, arguments)) return COFKernelEstimatorTester::kHdrToolBadArguments;
    // Indices are positions on the command line, with the tool name at 0. The narrowing to int
    // relies on the table's upper bound, kLargestInt.
    const int kernelWidth = static_cast<int>(values.Integer(3));
    const int kernelHeight = static_cast<int>(values.Integer(4));
    const double ratio = values.Number(5);
    const char* outputName = arguments[6];

    auto estimator = std::make_unique<COFKernelEstimator>();
    // The || stops at the first failure, so the sharp picture is not read when the blurred one
    // fails. Each call also passes the other name, which the size message needs.
    if (!LoadOne(estimator.get(), false, arguments[1], arguments[2]) ||
        !LoadOne(estimator.get(), true, arguments[2], arguments[1]))
        return COFKernelEstimatorTester::kHdrToolUnreadablePicture;
    estimator->NormalizeMeans(0.5);
    // A kernel the pictures cannot give is refused before its values are allocated.
    if (estimator->CheckResizingEstimate(ratio, kernelWidth, kernelHeight) < 0)
        return COFKernelEstimatorTester::kHdrToolNoKernel;
    // The width is widened before the multiplication, so the product is not formed in int: 50000 x
    // 50000 = 2500000000 would not fit there.
    std::vector<double> kernel(static_cast<size_t>(kernelWidth) * kernelHeight);
    double error = 0.0;
    const int estimated =
        text.resizeClear
            ? estimator->EstimateKernelResizingClear(ratio, kernelWidth, kernelHeight, kernel.data(), &error)
            : estimator->EstimateKernelResizingBlur(ratio, kernelWidth, kernelHeight, kernel.data(), &error);
    if (estimated < 0) return COFKernelEstimatorTester::kHdrToolNoKernel;  // the estimator said why
    std::printf("Reconstruction error %f.\n", error);
    // The save prints its own message when it fails.
    if (CMySimpleImageIO::SaveGrayImageA(kernel.data(), kernelWidth, kernelHeight, outputName, kGraySaveStretch) < 0)
        return COFKernelEstimatorTester::kHdrToolNoKernel;
    return COFKernelEstimatorTester::kHdrToolOk;
}

}  // namespace

int COFKernelEstimatorTester::RunHdrKernelTool(int argumentCount, char** arguments) {
    return RunKernelTool(argumentCount, arguments, kClearResize);
}

int COFKernelEstimatorTester::RunHdrKernelToolBlurResize(int argumentCount, char** arguments) {
    return RunKernelTool(argumentCount, arguments, kBlurResize);
}

int COFKernelEstimatorTester::RunHdrDeconvTool(int argumentCount, char** arguments) {
    if (argumentCount != 7) {
        std::printf("%s", kDeconvToolUsage);
        if (argumentCount < 7) return kHdrToolBadArguments;
    }
    console::ArgumentValues values;
    if (!values.Read(kDeconvToolArguments, argumentCount, arguments)) return kHdrToolBadArguments;
    // The engine's result is returned unchanged, so its own failure codes reach the caller.
    return CHDRDeconvAgent::Deconvolve(arguments[1], arguments[2], arguments[3], static_cast<int>(values.Integer(4)),
                                       values.Number(5), values.Number(6));
}

int COFKernelEstimatorTester::RunHdrKernelEstimationTest() {
    auto estimator = std::make_unique<COFKernelEstimator>();
    // The sharp picture is loaded first here, so a size mismatch is reported for the blurred one.
    if (!LoadOne(estimator.get(), true, "clearu2.hdr", "bluru2.hdr") ||
        !LoadOne(estimator.get(), false, "bluru2.hdr", "clearu2.hdr"))
        return kHdrToolUnreadablePicture;
    estimator->NormalizeMeans(0.5);
    // The 441 values must match the 21 x 21 sides passed to the estimate. They are dropped on
    // return; only the result code tells whether a kernel was found.
    std::vector<double> kernel(21 * 21);
    double error = 0.0;
    // The estimator says why when it finds no kernel.
    if (estimator->EstimateKernelResizingClear(0.95, 21, 21, kernel.data(), &error) < 0) return kHdrToolNoKernel;
    return kHdrToolOk;
}

int COFKernelEstimatorTester::RunEmptyEntry1() { return 0; }

int COFKernelEstimatorTester::RunEmptyEntry2() { return 0; }
