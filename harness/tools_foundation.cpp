// Fixed experiments on the image and numeric foundation, the particle renderer and the modular
// tables. Pictures they read are looked up in the working directory.
#include "harness/fft_processor_tester.h"
#include "harness/forward_filtering_surface_fitter_tester.h"
#include "harness/forwarding_filtering_engine_tester.h"
#include "harness/im_inv_lookup_table_tester.h"
#include "harness/image_atom_animation_tester.h"
#include "harness/image_filtering_tester.h"
#include "harness/image_pyramid_toolkit_tester.h"
#include "harness/math_util_test1.h"
#include "harness/real_util_tester.h"
#include "harness/sparse_linear_system_solver_tester.h"
#include "harness/sparse_matrix_manager_tester.h"
#include "harness/special_kernel_tester.h"
#include "harness/tool_registry.h"

namespace {

// Every row goes through ExperimentEntry and none names an argument description, so the text in
// parentheses tells which files an experiment reads, not what to type. The compiler checks the
// method pointer but neither the quoted name nor the text, so after renaming a method or its
// picture the row must be edited by hand. Six experiments name D20_1354.png, and replacing it
// changes the input of them all. The two sparse matrix tests also name a kernel file one directory
// above the working directory. RunMaskedFillTest is the one row here whose flag is true.
const ToolRecord kRecords[] = {
    {"RunSymmetricSolveTest", &ExperimentEntry<&CTWSparseLinearSystemSolverTester::RunSymmetricSolveTest>, "", false},
    {"RunGeneralSolveTest", &ExperimentEntry<&CTWSparseLinearSystemSolverTester::RunGeneralSolveTest>, "", false},
    {"RunShuffledInsertTest", &ExperimentEntry<&CTWSparseMatrixManagerTester::RunShuffledInsertTest>,
     "(reads ../glassKernelSaveFile_45x45_v1.sgt, testimg_209x150.png)", false},
    {"RunOrderedAppendTest", &ExperimentEntry<&CTWSparseMatrixManagerTester::RunOrderedAppendTest>,
     "(reads ../glassKernelSaveFile_45x45_v1.sgt, testimg_209x150.png)", false},
    {"RunDifferenceFilterTest", &ExperimentEntry<&CSpecialKernelTester::RunDifferenceFilterTest>,
     "(reads testimage2s.png)", false},
    {"RunMaskedFillTest", &ExperimentEntry<&CTWForwardFilteringSurfaceFitterTester::RunMaskedFillTest>,
     "(reads D20_1354.png)", true},
    {"RunFftShiftTest", &ExperimentEntry<&CFFTProcessorTester::RunFftShiftTest>, "", false},
    {"RunSmallRealTransformTest", &ExperimentEntry<&CFFTProcessorTester::RunSmallRealTransformTest>, "", false},
    {"RunTransformTimingTest", &ExperimentEntry<&CFFTProcessorTester::RunTransformTimingTest>, "(reads D20_1354.png)",
     false},
    {"RunStartupTest", &ExperimentEntry<&CForwardingFilteringEngineTester::RunStartupTest>, "", false},
    {"RunColorBilateralTest", &ExperimentEntry<&CImageFilteringTester::RunColorBilateralTest>, "(reads D20_1354.png)",
     false},
    {"RunFastBilateralTest", &ExperimentEntry<&CImageFilteringTester::RunFastBilateralTest>, "(reads D20_1354.png)",
     false},
    {"RunBicubicUpsampleTest", &ExperimentEntry<&CImagePyramidToolkitTester::RunBicubicUpsampleTest>,
     "(reads 0000.png)", false},
    {"RunBilinearUpsampleTest", &ExperimentEntry<&CImagePyramidToolkitTester::RunBilinearUpsampleTest>,
     "(reads D20_1354.png)", false},
    {"RunBoxDownsampleTest", &ExperimentEntry<&CImagePyramidToolkitTester::RunBoxDownsampleTest>,
     "(reads D20_1354.png)", false},
    {"RunStatisticsTest", &ExperimentEntry<&CRealUtilTester::RunStatisticsTest>, "", false},
    {"RunEigen2x2Test", &ExperimentEntry<&CMathUtilTest1::RunEigen2x2Test>, "", false},
    {"RunAtomAnimationTest", &ExperimentEntry<&CImageAtomAnimationTester::RunAtomAnimationTest>, "(reads aniIn.png)",
     false},
    {"RunLookupTableTest", &ExperimentEntry<&CIMInvLookupTableTester::RunLookupTableTest>, "", false},
};

}  // namespace

// The other tool files call their tables kRecords too; the unnamed namespace keeps each table
// local to its file, so the shared name does not clash at link time, and other files reach these
// rows through this object. The order of dynamic initialisation between files is not fixed, so a
// static initialiser elsewhere must not count on this family being filled unless it is
// constant-initialised.
const ToolFamily kFoundationTools = MakeToolFamily("Foundation experiments", kRecords);
