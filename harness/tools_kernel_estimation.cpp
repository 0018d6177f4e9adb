// Tools of kernel estimation: the kernel between a blurred and a sharp Radiance picture.
#include "harness/of_kernel_estimator_tester.h"
#include "harness/tool_registry.h"

namespace {

const ToolRecord kRecords[] = {
    {"RunHdrKernelTool", &COFKernelEstimatorTester::RunHdrKernelTool,
     "blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight clearImageResizeRatio outKernelFilename", true},
    {"RunHdrKernelToolBlurResize", &COFKernelEstimatorTester::RunHdrKernelToolBlurResize,
     "blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight blurImageResizeRatio outKernelFilename", true},
};

}  // namespace

const ToolFamily kKernelEstimationTools = MakeToolFamily("Kernel estimation", kRecords);
