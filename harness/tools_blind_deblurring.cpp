// Tools of blind deblurring: a blurred photograph in, the sharp picture and its kernel out; and the
// fixed experiments on the blind routines, which read pictures of the folder deblurTest.
#include "harness/image_deblur_engine_tester.h"
#include "harness/release_config_orvane.h"
#include "harness/tool_registry.h"

namespace {

// Four arguments are required and ten are optional, fourteen in full. Adjacent literals are joined
// with nothing between them, so the blank that ends the first piece is what keeps weight1 and
// weight2 apart.
const char kUsage[] =
    "imageFile outputFileName kernelWidth kernelHeight [multiScaleRatio noiseStr deblurStrength kCutRatio weight1 "
    "weight2 weight3 weight4 weight5 modelUnfitStr]";

// The two deblur tools share one usage text and one argument description, so a change to
// kDeblurToolArguments reaches both. DispatchCommandWord takes deblur or omega as its first word,
// and what follows depends on that word. RunEmptyTest carries its class name because the
// deconvolution table also has a method of that name.
const ToolRecord kRecords[] = {
    {"RunDeblurTool", &CImageDeblurEngineTester::RunDeblurTool, kUsage, true,
     &CImageDeblurEngineTester::kDeblurToolArguments},
    {"RunVersionedDeblurTool", &CImageDeblurEngineTester::RunVersionedDeblurTool, kUsage, true,
     &CImageDeblurEngineTester::kDeblurToolArguments},
    {"DispatchCommandWord", &CReleaseConfigOrvane::DispatchCommandWord,
     "deblur imageFile outputFileName kernelWidth kernelHeight [...] | omega inputImage outputImage channel "
     "windowSize",
     false, &CReleaseConfigOrvane::kCommandWordArguments},
    {"RunBlindDeblurTest", &ExperimentEntry<&CImageDeblurEngineTester::RunBlindDeblurTest>,
     "(reads deblurTest/exampleBlurred.png)", true},
    {"RunRingingLayersDeblurTest", &ExperimentEntry<&CImageDeblurEngineTester::RunRingingLayersDeblurTest>,
     "(reads deblurTest/doorBlurred.png)", true},
    {"RunKernelRefineTest", &ExperimentEntry<&CImageDeblurEngineTester::RunKernelRefineTest>,
     "(reads deblurTest/refineBlurred.png and deblurTest/refineKernel.png)", true},
    {"CImageDeblurEngineTester::RunEmptyTest", &ExperimentEntry<&CImageDeblurEngineTester::RunEmptyTest>, "", false},
};

}  // namespace

// A const object at namespace scope has internal linkage by default, so other files can link to
// this name only while an extern declaration of it is visible here.
const ToolFamily kBlindDeblurringTools = MakeToolFamily("Blind deblurring", kRecords);
