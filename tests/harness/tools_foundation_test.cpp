// The foundation experiments as deblur-tools runs them: by name, with start-up where they need it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/tool_registry.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/run_program.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

// Starts the program once per case and compares its whole output, so an extra or missing line
// fails too. A process passes on only the low eight bits of its result, so a returned -1, for
// instance, is seen as 255. The two picture cases count on a working directory that lacks those
// files.
TEST(FoundationTools, RunByNameWithTheirResultsAsExitStatus) {
    ScopedWorkingDirectory cwd;  // the program inherits it
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        const char* output;
    } cases[] = {
        {{"RunStatisticsTest"}, 0, "m1: 5.384615, m2 4.769231, v1: 5.621302, v2: 6.023669, corr: 0.372173\n"},
        {{"RunFftShiftTest"}, 0, ""},
        {{"RunLookupTableTest"}, 0, ""},
        {{"RunGeneralSolveTest"}, 0, ""},
        {{"RunDifferenceFilterTest"}, 255, "Cannot open file testimage2s.png\n"},
        {{"RunAtomAnimationTest"}, 255, "Cannot open file aniIn.png\n"},
        {{"RunFftShiftTest", "extra"}, 255, "RunFftShiftTest takes no arguments.\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram(DEBLUR_TOOLS_EXE, c.args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.args[0];
        EXPECT_EQ(run.output, c.output) << c.args[0];
    }
}

// Calls the registry inside this process, because only there can IsStarted be asked: false before
// and false after shows that the run leaves no start-up behind.
TEST(FoundationTools, TheMaskedFillRunsInsideStartUp) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> picture = Texture(24, 24, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), 24, 24, 3, "D20_1354.png"), 0);
    ASSERT_FALSE(CSystemInitializer::IsStarted());
    const ToolRecord* fill = FindTool("RunMaskedFillTest");
    ASSERT_NE(fill, nullptr);
    // A writable array, since argv holds char* and a string literal is const.
    char name[] = "RunMaskedFillTest";
    char* argv[] = {name};
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunRegisteredTool(*fill, 1, argv), 0);  // the filler reads the filter bank
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(CSystemInitializer::IsStarted());
}

}  // namespace
