// Tools of kernel estimation over Radiance pictures: the kernel between a blurred and a sharp
// picture, and the restoration of a Radiance picture with a kernel picture; the experiments on
// kernel estimation from picture pairs of the working directory.
#include "harness/image_kernel_estimation_engine_tester.h"
#include "harness/of_kernel_estimator_tester.h"
#include "harness/tool_registry.h"

namespace {

const ToolRecord kRecords[] = {
    {"RunHdrKernelTool", &COFKernelEstimatorTester::RunHdrKernelTool,
     "blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight clearImageResizeRatio outKernelFilename", true,
     &COFKernelEstimatorTester::kKernelToolArguments},
    {"RunHdrKernelToolBlurResize", &COFKernelEstimatorTester::RunHdrKernelToolBlurResize,
     "blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight blurImageResizeRatio outKernelFilename", true,
     &COFKernelEstimatorTester::kKernelToolBlurResizeArguments},
    {"RunHdrDeconvTool", &COFKernelEstimatorTester::RunHdrDeconvTool,
     "inputBlurHDRImage kernelFile outputHDRImage boundaryType globalWeight localWeight", true,
     &COFKernelEstimatorTester::kDeconvToolArguments},
    {"RunHdrKernelEstimationTest", &ExperimentEntry<&COFKernelEstimatorTester::RunHdrKernelEstimationTest>,
     "(reads clearu2.hdr and bluru2.hdr)", true},
    {"RunPatchKernelEstimationTest",
     &ExperimentEntry<&CImageKernelEstimationEngineTester::RunPatchKernelEstimationTest>, "(reads D20_1354.png)", true},
    {"RunAgentKernelEstimationTest",
     &ExperimentEntry<&CImageKernelEstimationEngineTester::RunAgentKernelEstimationTest>,
     "(reads blur8bit.png and clear.png)", true},
    {"RunEmptyEntry1", &ExperimentEntry<&COFKernelEstimatorTester::RunEmptyEntry1>, "", false},
    {"RunEmptyEntry2", &ExperimentEntry<&COFKernelEstimatorTester::RunEmptyEntry2>, "", false},
};

}  // namespace

const ToolFamily kKernelEstimationTools = MakeToolFamily("Kernel estimation", kRecords);
