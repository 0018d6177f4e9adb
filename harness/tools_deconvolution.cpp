// Tools of non-blind deconvolution and surface fitting from files.
#include "engines/deconvolution/surface_fitting_agent.h"
#include "harness/image_deconvolution_engine_tester.h"
#include "harness/tool_registry.h"

namespace {

const ToolRecord kRecords[] = {
    {"RunFileDeconvTool", &CImageDeconvolutionEngineTester::RunFileDeconvTool,
     "inputImage kernelImage outputImage boundaryType noiseStr localPriorWeight ringingWeight2 ringingWeight4 "
     "ringingWeight8 ringingWeight16",
     false},
    {"RunLocalPriorDeconvTool", &CImageDeconvolutionEngineTester::RunLocalPriorDeconvTool,
     "inputImageFile kernelFile outputImageFile boundaryType noiseStr localPriorWeight [ringingWeight2 "
     "ringingWeight4 ringingWeight8 ringingWeight16]",
     false},
    {"RunSurfaceFittingTool", &CSurfaceFittingAgent::RunSurfaceFittingTool,
     "inputImageName maskName outImageName weight", false},
};

}  // namespace

const ToolFamily kDeconvolutionTools = MakeToolFamily("Non-blind deconvolution", kRecords);
