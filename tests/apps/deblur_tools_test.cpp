// The deblur-tools program: the list, running an entry by name with the arguments shifted, an
// unknown name, and exit statuses mapped from the entry's result.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/tool_registry.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// The expected text is the whole line, from the two-space indent to the newline, so a name that is
// only the start of a longer one, or an entry with altered usage text, does not match.
TEST(DeblurTools, ListsEveryRegisteredNameWithItsArguments) {
    const ProgramRun run = RunProgram(DEBLUR_TOOLS_EXE, {});
    EXPECT_EQ(run.exitStatus, 0);
    for (const ToolFamily& family : ToolFamilies())
        for (std::size_t i = 0; i < family.count; ++i) {
            const ToolRecord& r = family.records[i];
            EXPECT_NE(run.output.find(std::string("  ") + r.name + " " + r.usage + "\n"), std::string::npos) << r.name;
        }
}

TEST(DeblurTools, NamesAreUniqueAndFound) {
    std::set<std::string> names;
    for (const ToolFamily& family : ToolFamilies())
        for (std::size_t i = 0; i < family.count; ++i) {
            // insert().second is false when the name is already in the set, so a repeat is caught
            // even across two families.
            EXPECT_TRUE(names.insert(family.records[i].name).second) << "twice: " << family.records[i].name;
            // Compares addresses, not contents: the lookup has to return the registry's own
            // record, and a second record of the same name could not pass for the first.
            EXPECT_EQ(FindTool(family.records[i].name), &family.records[i]);
        }
    EXPECT_EQ(FindTool("RunNoSuchTool"), nullptr);
}

TEST(DeblurTools, RunsAnEntryWithItsNameAsFirstArgumentAndMapsItsResult) {
    TempDir dir;
    // The entry sees its own name as argv[0]: with three arguments it prints its usage and -1.
    ProgramRun run = RunProgram(DEBLUR_TOOLS_EXE, {"RunGlassDeconvolutionTool", "a", "b", "c"});
    // An exit status keeps only the low 8 bits of the result: -1 arrives as 256 - 1 = 255, and the
    // -2 below as 254.
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.output, "Usage: .exe distort_image_name out_image_name kernel_file_name weight\n");

    const std::string missing = dir.file("missing.png");
    // k.skl does not exist yet either, so the exact output also shows that the picture is opened
    // before the kernel file.
    run = RunProgram(DEBLUR_TOOLS_EXE, {"RunGlassDeconvolutionTool", missing, dir.file("o.png"), "k.skl", "1"});
    EXPECT_EQ(run.exitStatus, 254);
    EXPECT_EQ(run.output, "Cannot open file " + missing + "\n");

    // A whole run: a 4 x 3 folder of one 1 x 1 kernel becomes a .skl, and a weight above 5
    // returns the picture unchanged.
    std::filesystem::create_directories(dir.file("kernels"));
    std::FILE* f = std::fopen(dir.file("kernels/locations.dat").c_str(), "w");
    std::fputs("1\n1\n", f);
    // Closing flushes the text to disk; the converter is a separate process and could otherwise
    // read an empty file.
    std::fclose(f);
    f = std::fopen(dir.file("kernels/kernel1.dat").c_str(), "w");
    std::fputs("1\n", f);
    std::fclose(f);
    run = RunProgram(DEBLUR_TOOLS_EXE,
                     {"RunKernelFolderConverter", "1", "1", "4", "3", dir.file("k.skl"), dir.file("kernels")});
    // Stops the test here on failure, since the last run needs the k.skl written by this one.
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // 12 values are 4 x 3 pixels of one plane, the picture size given to the converter above.
    const std::vector<double> picture(12, 0.5);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), 4, 3, 1, dir.file("in.png").c_str()), 0);
    run = RunProgram(DEBLUR_TOOLS_EXE,
                     {"RunGlassDeconvolutionTool", dir.file("in.png"), dir.file("out.png"), dir.file("k.skl"), "10"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.png")));
}

TEST(DeblurTools, GlassKernelToolsRunByNameWithTheirUsage) {
    ProgramRun run = RunProgram(DEBLUR_TOOLS_EXE, {"RunKernelDensityTool"});
    EXPECT_EQ(run.exitStatus, 253);  // -3
    EXPECT_EQ(run.output, "[Usage] .exe glassKernelFileName\n");
    run = RunProgram(DEBLUR_TOOLS_EXE, {"RunBlurDeblurTool", "blur"});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.output,
              "Usage: blur/deblur inputFilename outputFilename kernelWidth kernelHeight smoothnessParameters \n");
}

TEST(DeblurTools, UnknownNamePrintsOneLineAndFails) {
    const ProgramRun run = RunProgram(DEBLUR_TOOLS_EXE, {"RunNoSuchTool", "x"});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.output, "Unknown tool RunNoSuchTool; run deblur-tools without arguments for the list.\n");
}

// Returns -2 so that its own result can be told from the -1 of a refused call.
int CountingExperiment() { return -2; }

TEST(DeblurTools, ExperimentsRefuseArguments) {
    // Writable arrays, because argv holds char* and a string literal does not convert to that.
    char name[] = "RunCountingExperiment";
    char extra[] = "x";
    char* withArgument[] = {name, extra};
    char* alone[] = {name};
    // The entry is called inside the test process, so its output is captured here instead of
    // through RunProgram.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExperimentEntry<&CountingExperiment>(2, withArgument), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RunCountingExperiment takes no arguments.\n");
    // A count of 1 is the name alone, so the experiment runs and its -2 comes back unchanged, with
    // no exit status to wrap it to 254.
    EXPECT_EQ(ExperimentEntry<&CountingExperiment>(1, alone), -2);
}

}  // namespace
