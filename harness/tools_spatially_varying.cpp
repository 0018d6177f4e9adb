// Tools over spatially-varying blur matrices: restoration with a .skl matrix and the conversion
// of a located-kernel folder into one.
#include "converter/kernel_folder_converter.h"
#include "harness/tool_registry.h"
#include "spatially_varying/lens_distortion_tester.h"
#include "spatially_varying/rideded_eroro_tester.h"

namespace {

const ToolRecord kRecords[] = {
    {"RunGlassDeconvolutionTool", &CRidededEroroTester::RunGlassDeconvolutionTool,
     "distort_image_name out_image_name kernel_file_name weight", true},
    {"CLensDistortionTester::RunStrengthSweep", &ExperimentEntry<&CLensDistortionTester::RunStrengthSweep>,
     "(reads lens/lensTest.png, writes lens/lensTest_001.png ... lens/lensTest_030.png)", false},
    {"RunKernelFolderConverter", &RunKernelFolderConverter,
     "kWidth kHeight imWidth imHeight output_skl_filename kernel_folder", false},
};

}  // namespace

const ToolFamily kSpatiallyVaryingTools = MakeToolFamily("Spatially-varying blur", kRecords);
