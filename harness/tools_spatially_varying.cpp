// Tools over spatially-varying blur: restoration with a .skl matrix, the conversion of a
// located-kernel folder into one, blur and deblur with located kernels, the glass-kernel tools and
// experiments, and the multi-level calibration pipeline.
#include "converter/kernel_folder_converter.h"
#include "harness/tool_registry.h"
#include "spatially_varying/lens_distortion_tester.h"
#include "spatially_varying/rideded_eroro_tester.h"
#include "spatially_varying/sp_var_deconv_tester.h"
#include "spatially_varying/spv_kernel_manger_tester.h"

namespace {

using Glass = CRidededEroroTester;

// Methods of several testers and the free function RunKernelFolderConverter fit in one array
// because a pointer to a static method is an ordinary function pointer. RunTopValuesDeconvTest is
// named like an experiment but takes k, so it is bound directly, with its own argument
// description, instead of through ExperimentEntry. File patterns in the texts are in printf style:
// kernels/kernel%d.dat with 3 gives kernels/kernel3.dat, and image_index_%05d.png with 7 gives
// image_index_00007.png. RunBlindGlassPipeline and RunSingleEstimateGlassPipeline both name
// lvTmpDirectory/ as output, so when started from one directory they write to the same folder.
const ToolRecord kRecords[] = {
    {"RunGlassDeconvolutionTool", &Glass::RunGlassDeconvolutionTool,
     "distort_image_name out_image_name kernel_file_name weight", true, &Glass::kGlassDeconvolutionArguments},
    {"CLensDistortionTester::RunStrengthSweep", &ExperimentEntry<&CLensDistortionTester::RunStrengthSweep>,
     "(reads lens/lensTest.png, writes lens/lensTest_001.png ... lens/lensTest_030.png)", false},
    {"RunKernelFolderConverter", &RunKernelFolderConverter,
     "kWidth kHeight imWidth imHeight output_skl_filename kernel_folder", false, &kKernelFolderConverterArguments},

    {"RunBlurDeblurTool", &CSpVarDeconvTester::RunBlurDeblurTool,
     "blur|deblur input output kernelWidth kernelHeight [weight] (kernels/locations.dat, kernels/kernel%d.dat)", false,
     &CSpVarDeconvTester::kBlurDeblurArguments},
    {"RunPaddedDeblurTool", &CSpVarDeconvTester::RunPaddedDeblurTool,
     "deblur input output kernelWidth kernelHeight [weight] (kernels/locations.dat, kernels/kernel%d.dat)", true,
     &CSpVarDeconvTester::kPaddedDeblurArguments},
    {"RunFixedFolderBlurDeblurTest", &ExperimentEntry<&CSpVarDeconvTester::RunFixedFolderBlurDeblurTest>,
     "(reads training/kernels/, training/input.jpg)", false},
    {"TestLoadSgtAsSpvKernel", &ExperimentEntry<&CSpvKernelMangerTester::TestLoadSgtAsSpvKernel>,
     "(reads training/glassKernelSaveFile_45x45_v1.sgt)", false},

    {"RunCalibrationTool", &Glass::RunCalibrationTool,
     "startRow rowCount kernelWidth kernelHeight firstIndex lastIndex (latent_calib/, distort_calib/)", true,
     &Glass::kCalibrationArguments},
    {"RunOkfMaskTool", &Glass::RunOkfMaskTool, "imWidth imHeight kernelDirName", false, &Glass::kOkfMaskArguments},
    {"RunOkfToSklTool", &Glass::RunOkfToSklTool, "imWidth imHeight kWidth kHeight xstepSize ystepSize kernelDirName",
     false, &Glass::kOkfToSklArguments},
    {"RunGlassReblurBlendTool", &Glass::RunGlassReblurBlendTool,
     "distort_image_name latent_image_name out_image_name kernel_file_name ratio", false,
     &Glass::kReblurBlendArguments},
    {"RunSequenceReblurTool", &Glass::RunSequenceReblurTool,
     "startIndex endIndex (latent_image_seq/, ../glassKernelSaveFile_45x45_v1.sgt)", false,
     &Glass::kSequenceReblurArguments},
    {"RunTopValuesDeconvTest", &Glass::RunTopValuesDeconvTest, "k (distort/, ../glassKernelSaveFile_45x45_v1.sgt)",
     false, &Glass::kTopValuesArguments},
    {"RunKernelDensityTool", &Glass::RunKernelDensityTool, "glassKernelFileName", false,
     &Glass::kKernelDensityArguments},

    {"TestInMemoryCalibration", &ExperimentEntry<&Glass::TestInMemoryCalibration>,
     "(reads latent_small/, distort_small/)", true},
    {"TestGridDeconvolution", &ExperimentEntry<&Glass::TestGridDeconvolution>,
     "(reads obscure_glass_data/glassKernelSaveFile1.sgt, training/distort_small/)", false},
    {"TestPatchCacheFetch", &ExperimentEntry<&Glass::TestPatchCacheFetch>,
     "(reads training/latent_small/, training/distort_small2/)", false},
    {"TestCachedCalibration", &ExperimentEntry<&Glass::TestCachedCalibration>,
     "(reads training/latent_small/, training/distort_small/)", true},
    {"TestSparseGridCalibration", &ExperimentEntry<&Glass::TestSparseGridCalibration>,
     "(reads latent_calib/, distort_calib/)", true},
    {"TestSklReblurBlend", &ExperimentEntry<&Glass::TestSklReblurBlend>,
     "(reads latent/, distort/, glassKernel_dump.skl)", false},
    {"TestSklDeconvolution", &ExperimentEntry<&Glass::TestSklDeconvolution>, "(reads distort/, glassKernel_dump.skl)",
     false},
    {"TestLargeKernelCalibration", &ExperimentEntry<&Glass::TestLargeKernelCalibration>, "(reads latent2/, distort2/)",
     true},
    {"TestSgtReblurBlend", &ExperimentEntry<&Glass::TestSgtReblurBlend>,
     "(reads latent/, distort/, ../glassKernelSaveFile_45x45_v1.sgt)", false},
    {"TestCalibrationSet", &ExperimentEntry<&Glass::TestCalibrationSet>, "(reads latent_calib/, distort_calib/)", true},
    {"TestSgtDeconvolution", &ExperimentEntry<&Glass::TestSgtDeconvolution>,
     "(reads distort/, ../glassKernelSaveFile_45x45_v1.sgt)", false},
    {"TestKernelImageBandDeconvolution", &ExperimentEntry<&Glass::TestKernelImageBandDeconvolution>,
     "(reads distort_crop_smaller2/, kernelSaves/)", false},
    {"TestRescaledReblurBlend", &ExperimentEntry<&Glass::TestRescaledReblurBlend>,
     "(reads latent/, distort/, glassKernelSaveFile_perlin_noise_version_250x182_39x39_v01.sgt)", false},
    {"TestRescaledDeconvolution", &ExperimentEntry<&Glass::TestRescaledDeconvolution>,
     "(reads latent/, distort/, glassKernelSaveFile_perlin_noise_version_250x182_39x39_v01.sgt)", false},
    {"TestKernelImageBandDeconvolution2", &ExperimentEntry<&Glass::TestKernelImageBandDeconvolution2>,
     "(reads distort2_crop_smaller/, kernelSavesRatio2.5/)", false},

    {"RunBlindGlassPipeline", &ExperimentEntry<&Glass::RunBlindGlassPipeline>,
     "(reads distort_blind/image_index_%05d.png, writes lvTmpDirectory/)", true},
    {"RunSingleEstimateGlassPipeline", &ExperimentEntry<&Glass::RunSingleEstimateGlassPipeline>,
     "(reads vesk_filtered_%05d.png, writes lvTmpDirectory/)", true},
    {"RunPyramidOnlyTest", &ExperimentEntry<&Glass::RunPyramidOnlyTest>,
     "(reads training/vesk_%05d.png, writes training/lvTmpDirectory/)", false},
};

}  // namespace

// The rows gathered here do not share one folder layout. TestInMemoryCalibration names
// latent_small/ while TestCachedCalibration names training/latent_small/, and the 45x45 glass
// kernel file appears both under training/ and one directory up. All these paths are relative, so
// one working directory serves the whole family only if it holds both layouts; otherwise it has to
// be chosen for each row.
const ToolFamily kSpatiallyVaryingTools = MakeToolFamily("Spatially-varying blur", kRecords);
