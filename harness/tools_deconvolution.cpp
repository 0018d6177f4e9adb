// Tools of non-blind deconvolution and surface fitting from files, the smooth-region (omega) map,
// and the experiments on edge padding, on the deconvolution entry point and on the
// frequency-domain engines. Pictures the experiments read are looked up in the working directory
// (the engine experiments' in its folders deconvTest1 to deconvTest3).
#include "engines/deconvolution/surface_fitting_agent.h"
#include "harness/deconv_agent_tester.h"
#include "harness/image_deconvolution_engine_tester.h"
#include "harness/my_deconv_edge_padder_tester.h"
#include "harness/poisson_operator_tester.h"
#include "harness/ruzuvor_omega_map_tester.h"
#include "harness/tool_registry.h"

namespace {

// Rows bound directly to a class method take command-line arguments and name an argument
// description as their fifth value; rows wrapped in ExperimentEntry stop after the flag, and the
// member left out takes its default. RunFileDeconvTool lists ten arguments as required, while
// RunLocalPriorDeconvTool brackets the four ringing weights as one group, so its text allows six
// arguments or ten. Both keep the same order: boundaryType, noiseStr, localPriorWeight, then the
// ringing weights from 2 to 16. RunLocalPriorTest and RunLocalPriorTest2 name the same input
// picture, so replacing that picture affects both.
const ToolRecord kRecords[] = {
    {"RunFileDeconvTool", &CImageDeconvolutionEngineTester::RunFileDeconvTool,
     "inputImage kernelImage outputImage boundaryType noiseStr localPriorWeight ringingWeight2 ringingWeight4 "
     "ringingWeight8 ringingWeight16",
     false, &CImageDeconvolutionEngineTester::kFileDeconvArguments},
    {"RunLocalPriorDeconvTool", &CImageDeconvolutionEngineTester::RunLocalPriorDeconvTool,
     "inputImageFile kernelFile outputImageFile boundaryType noiseStr localPriorWeight [ringingWeight2 "
     "ringingWeight4 ringingWeight8 ringingWeight16]",
     false, &CImageDeconvolutionEngineTester::kLocalPriorDeconvArguments},
    {"RunSurfaceFittingTool", &CSurfaceFittingAgent::RunSurfaceFittingTool,
     "inputImageName maskName outImageName weight", false, &CSurfaceFittingAgent::kSurfaceFittingArguments},
    {"RunOmegaTool", &RUzuvorOmegaMapTester::RunOmegaTool, "inputImage outputImage channel(R|G|B) windowSize", false,
     &RUzuvorOmegaMapTester::kOmegaToolArguments},
    {"RunOmegaMapTest", &ExperimentEntry<&RUzuvorOmegaMapTester::RunOmegaMapTest>, "(reads nvblurImage.png)", false},
    {"RunPaddedDeconvolutionTest", &ExperimentEntry<&CMyDeconvEdgePadderTester::RunPaddedDeconvolutionTest>,
     "(reads D20_1406.png)", true},
    {"RunPoissonPaddingTest", &ExperimentEntry<&CMyDeconvEdgePadderTester::RunPoissonPaddingTest>,
     "(reads D20_1354.png)", true},
    {"RunSampleKernelDeconvTest", &ExperimentEntry<&CDeconvAgentTester::RunSampleKernelDeconvTest>,
     "(reads dcvAgentIn1.png)", true},
    {"RunBmpDeconvTest", &ExperimentEntry<&CDeconvAgentTester::RunBmpDeconvTest>,
     "(reads deconvAgentTest/brenvoBlurImage.bmp and deconvAgentTest/brenvoOutKernel.bmp)", true},
    {"RunBmpFileDeconvTest", &ExperimentEntry<&CDeconvAgentTester::RunBmpFileDeconvTest>,
     "(reads test6.bmp and kernel6.bmp)", true},
    {"RunPoissonOperatorTest", &ExperimentEntry<&CPoissonOperatorTester::RunPoissonOperatorTest>, "", false},
    {"RunKernelImageRingingTest", &ExperimentEntry<&CImageDeconvolutionEngineTester::RunKernelImageRingingTest>,
     "(reads deconvTest1/blurImage.png and deconvTest1/kernelImage.png)", false},
    {"RunRingingLayerExportTest", &ExperimentEntry<&CImageDeconvolutionEngineTester::RunRingingLayerExportTest>,
     "(reads deconvTest2/ringingBlur.png)", true},
    {"RunLocalPriorTest", &ExperimentEntry<&CImageDeconvolutionEngineTester::RunLocalPriorTest>,
     "(reads deconvTest2/localPriorBlur.png)", true},
    {"RunLocalPriorTest2", &ExperimentEntry<&CImageDeconvolutionEngineTester::RunLocalPriorTest2>,
     "(reads deconvTest2/localPriorBlur.png)", true},
    {"RunMultiLayerRingingTest", &ExperimentEntry<&CImageDeconvolutionEngineTester::RunMultiLayerRingingTest>,
     "(reads deconvTest3/multiLayerBlur.png and deconvTest3/multiLayerKernel.png)", false},
    {"RunBlindPatchDeblurTest", &ExperimentEntry<&CImageDeconvolutionEngineTester::RunBlindPatchDeblurTest>,
     "(reads deconvTest3/blurPatch.png)", true},
    {"CImageDeconvolutionEngineTester::RunEmptyTest", &ExperimentEntry<&CImageDeconvolutionEngineTester::RunEmptyTest>,
     "", false},
};

}  // namespace

// kRecords is defined earlier in the same file, so it is initialised before MakeToolFamily reads
// it. The table has static storage, so a family that keeps a pointer to its rows stays valid until
// the program ends. No count is passed: the array bound comes from the initialiser list, and no
// number here has to follow when a row is added or removed.
const ToolFamily kDeconvolutionTools = MakeToolFamily("Non-blind deconvolution", kRecords);
