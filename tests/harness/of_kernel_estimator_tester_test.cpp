/*
 * Runs the HDR kernel estimation and deconvolution tools on pictures generated in temporary
 * folders and compares their exit codes and printed text. Good pairs are made by blurring a
 * synthetic scene with a known kernel, so the estimate can be measured against the truth. Across
 * the tools, -1 stands for bad arguments, -2 for inputs that cannot be used and -3 for a kernel
 * that cannot be estimated. The refusal tests also check that no output file appears, which is why
 * a successful run comes after them where they share an output name.
 */
#include "harness/of_kernel_estimator_tester.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/radiance_rgbe.h"
#include "kernel_library/system_initializer.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_directory.h"

namespace {

using Tool = ToolEntry;

// Every test here runs between Startup and Shutdown. They sit in the fixture rather than in the
// test bodies because TearDown still runs after an ASSERT has ended a test early.
class HdrKernelTools : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
};

TEST_F(HdrKernelTools, RefuseBadArgumentsBeforeReadingAnything) {
    const std::string clearUsage =
        "Usage: .exe blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight clearImageResizeRatio "
        "outKernelFilename \n";
    const std::string blurUsage =
        "Usage: .exe blurHDRImageFile clearHDRImageFile kernelWidth kernelHeight blurImageResizeRatio "
        "outKernelFilename \n";
    // Follows the range message for every refused ratio, so 1.5 and -0.1 bring the same
    // explanation as 0.
    const std::string noPixel = ": a ratio of 0 shrinks the picture to no pixel.\n";
    // The names "b" and "c" stand for no files: a tool that opened its pictures before checking
    // the numbers would return -2 where -1 is expected. The height 2147483648 is one more than the
    // largest int and gets a range message, unlike 0 and -2, which are told that the side must be
    // greater than zero. The last row has good arguments and so is the one that gets as far as
    // opening a file.
    const struct {
        Tool tool;
        std::vector<std::string> args;
        int result;
        std::string output;
    } cases[] = {
        {&COFKernelEstimatorTester::RunHdrKernelTool, {"b", "c", "9", "9", "1"}, -1, clearUsage},
        {&COFKernelEstimatorTester::RunHdrKernelTool, {"b", "c", "9", "9", "1", "k.png", "x"}, -1, clearUsage},
        {&COFKernelEstimatorTester::RunHdrKernelToolBlurResize, {}, -1, blurUsage},
        {&COFKernelEstimatorTester::RunHdrKernelTool,
         {"b", "c", "0", "9", "1", "k.png"},
         -1,
         "kernelWidth must be greater than zero.\n" + clearUsage},
        {&COFKernelEstimatorTester::RunHdrKernelToolBlurResize,
         {"b", "c", "9", "-2", "1", "k.png"},
         -1,
         "kernelHeight must be greater than zero.\n" + blurUsage},
        {&COFKernelEstimatorTester::RunHdrKernelTool,
         {"b", "c", "9", "9", "1.5", "k.png"},
         -1,
         "clearImageResizeRatio must be within (0,1]" + noPixel + clearUsage},
        {&COFKernelEstimatorTester::RunHdrKernelToolBlurResize,
         {"b", "c", "9", "9", "-0.1", "k.png"},
         -1,
         "blurImageResizeRatio must be within (0,1]" + noPixel + blurUsage},
        // A ratio of 0 would shrink the picture to no pixel: refused before a picture is read.
        {&COFKernelEstimatorTester::RunHdrKernelTool,
         {"b", "c", "9", "9", "0", "k.png"},
         -1,
         "clearImageResizeRatio must be within (0,1]" + noPixel + clearUsage},
        {&COFKernelEstimatorTester::RunHdrKernelToolBlurResize,
         {"b", "c", "9", "9", "0", "k.png"},
         -1,
         "blurImageResizeRatio must be within (0,1]" + noPixel + blurUsage},
        {&COFKernelEstimatorTester::RunHdrKernelTool,
         {"b", "c", "9", "2147483648", "1", "k.png"},
         -1,
         "kernelHeight must be within [1,2147483647].\n" + clearUsage},
        {&COFKernelEstimatorTester::RunHdrKernelTool,
         {"b", "c", "9", "9", "nan", "k.png"},
         -1,
         "clearImageResizeRatio must be a finite number: nan\n" + clearUsage},
        {&COFKernelEstimatorTester::RunHdrKernelTool,
         {"/nonexistent/b.hdr", "c", "9", "9", "1", "k.png"},
         -2,
         "Cannot open the blur HDR image /nonexistent/b.hdr.\n"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(RunTool(c.tool, c.args, &output), c.result) << c.output;
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(HdrKernelTools, EstimateTheKernelOfASyntheticHdrPair) {
    TempDir dir;
    const int w = 72, h = 64, kW = 7, kH = 7;
    std::vector<double> sharp;
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> plane = kernel_test::SceneTexture(w, h, 20 + c);
        // The planes are stored one after another, all of channel 0 first, which is the layout
        // that Blur and ImageDump are given below.
        sharp.insert(sharp.end(), plane.begin(), plane.end());
    }
    // Scaled before blurring, so both pictures carry the factor of 4 and the kernel that links
    // them stays the same.
    for (double& v : sharp) v *= 4.0;  // a radiance range beyond 1
    const std::vector<double> truth = kernel_test::AsymmetricKernel(kW, kH);
    const std::vector<double> blurred = kernel_test::Blur(sharp, w, h, 3, truth, kW, kH);
    const std::string clearName = dir.file("clear.hdr"), blurName = dir.file("blur.hdr"),
                      kernelName = dir.file("k.png");
    ASSERT_EQ(ImageDump(clearName.c_str(), sharp.data(), w, h, 3), 0);
    ASSERT_EQ(ImageDump(blurName.c_str(), blurred.data(), w, h, 3), 0);

    // Through the program, as a user runs it.
    const ProgramRun run =
        RunProgram(DEBLUR_TOOLS_EXE, {"RunHdrKernelTool", blurName, clearName, "7", "7", "1", kernelName});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // rfind with position 0 can match nowhere but at the start, so this asks whether the output
    // begins with the text. Together with the count of line breaks it pins the output to that one
    // line.
    EXPECT_EQ(run.output.rfind("Reconstruction error ", 0), 0u) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);

    int kw = 0, kh = 0, channels = 0;
    MallocArray<double> picture(CMySimpleImageIO::LoadImagePlanes(kernelName.c_str(), &kw, &kh, &channels));
    ASSERT_TRUE(picture);
    // The sizes are asserted, not just expected, because the loops below read kW x kH values from
    // the loaded picture.
    ASSERT_EQ(kw, kW);
    ASSERT_EQ(kh, kH);
    double sum = 0.0;
    for (int i = 0; i < kW * kH; ++i) sum += picture[i];
    // Takes the first plane alone, whatever number of channels the file was loaded with.
    std::vector<double> kernel(picture.get(), picture.get() + kW * kH);
    // Brightness in a picture carries no absolute kernel weight, so the values are divided by
    // their sum before the comparison. Values 2, 4 and 2, for example, become 0.25, 0.5 and 0.25.
    for (double& v : kernel) v /= sum;
    const double error = kernel_test::RelativeError(kernel.data(), truth);
    std::printf("relative L2 error of the kernel picture from the HDR pair: %.4f\n", error);
    // The bound is relative to the size of the true kernel: the L2 norm of the difference must
    // stay under 15 percent, which leaves room for the rounding in the saved files.
    EXPECT_LT(error, 0.15);

    // The blurred picture shrunk instead: the kernel of the half-size pair is found as well.
    std::string output;
    EXPECT_EQ(RunTool(&COFKernelEstimatorTester::RunHdrKernelToolBlurResize,
                      {blurName, clearName, "5", "5", "1", dir.file("k2.png")}, &output),
              0)
        << output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("k2.png")));

    // A kernel the pictures cannot give, up to the largest side, is refused before its values are
    // made.
    EXPECT_EQ(RunTool(&COFKernelEstimatorTester::RunHdrKernelTool,
                      {blurName, clearName, "2147483647", "5", "1", dir.file("k3.png")}, &output),
              -3);
    // Twice this width is 4294967294 and the kernel would have 10737418235 values, both beyond a
    // 32-bit int. A size check carried out in int would overflow here and could let the kernel
    // through.
    EXPECT_EQ(output,
              "Cannot estimate the kernel: the resized picture (72 x 64) is not larger than twice the kernel "
              "(2147483647 x 5).\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("k3.png")));
}

// A sharp picture and its blurred copy of width x height, written as Radiance files.
void WriteHdrPair(const std::string& clearName, int clearWidth, const std::string& blurName, int blurWidth,
                  int height) {
    // The texture gets the same third arguments for both files, 30 to 32, so at equal widths the
    // second picture is the blurred copy of the first. At different widths the pair serves to
    // provoke the size message.
    for (const auto& [name, width] : {std::pair<std::string, int>{clearName, clearWidth}, {blurName, blurWidth}}) {
        // An empty name means that this picture is to be absent. The test comes before the texture
        // is made, because the width is 0 in that case.
        if (name.empty()) continue;
        std::vector<double> planes;
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> plane = kernel_test::SceneTexture(width, height, 30 + c);
            planes.insert(planes.end(), plane.begin(), plane.end());
        }
        if (name == blurName)
            planes = kernel_test::Blur(planes, width, height, 3, kernel_test::AsymmetricKernel(5, 5), 5, 5);
        ASSERT_EQ(ImageDump(name.c_str(), planes.data(), width, height, 3), 0);
    }
}

// The fixed experiment in a folder that holds none, one, or both of its pictures: it names the
// picture it cannot read, says which sizes differ, and fails when no kernel comes out.
TEST_F(HdrKernelTools, ExperimentNamesWhatItLacks) {
    // The rows go one step further each time: no picture, the sharp one alone, two widths that
    // differ, a pair too small for the kernel, and a pair that works. In the fourth row both files
    // load, so the result changes from -2 to -3.
    const struct {
        int clearWidth, blurWidth, height;  // 0: no such file
        int result;
        const char* output;  // a part of it
    } cases[] = {
        {0, 0, 64, -2, "Cannot open the clear HDR image clearu2.hdr.\n"},
        {72, 0, 64, -2, "Cannot open the blur HDR image bluru2.hdr.\n"},
        {72, 70, 64, -2, "The blur HDR image bluru2.hdr is not of the size of the clear HDR image clearu2.hdr.\n"},
        {40, 40, 40, -3,
         "Cannot estimate the kernel: the resized picture (38 x 38) is not larger than twice the kernel"},
        {100, 100, 96, 0, ""},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so that a picture written for one row cannot stand in for one
        // that the next row leaves out.
        ScopedWorkingDirectory cwd;
        WriteHdrPair(c.clearWidth ? "clearu2.hdr" : "", c.clearWidth, c.blurWidth ? "bluru2.hdr" : "", c.blurWidth,
                     c.height);
        testing::internal::CaptureStdout();
        const int result = COFKernelEstimatorTester::RunHdrKernelEstimationTest();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
        // Where the sharp picture is absent the complaint must be the very first output, at
        // position 0; where it exists the complaint must not occur at all. With both absent this
        // shows that the sharp one is reported first.
        EXPECT_EQ(output.find("Cannot open the clear"), c.clearWidth ? std::string::npos : 0u) << output;
    }
}

// Pictures of two sizes: the tool says that they differ, not that the sharp one cannot be opened.
TEST_F(HdrKernelTools, PicturesOfTwoSizesAreNamedAsSuch) {
    TempDir dir;
    const std::string clearName = dir.file("clear.hdr"), blurName = dir.file("blur.hdr");
    // The heights agree at 64 and the widths are 70 and 72, so comparing the heights alone would
    // miss the difference.
    WriteHdrPair(clearName, 70, blurName, 72, 64);
    std::string output;
    EXPECT_EQ(RunTool(&COFKernelEstimatorTester::RunHdrKernelTool,
                      {blurName, clearName, "7", "7", "1", dir.file("k.png")}, &output),
              -2);
    // The numbers are padded to five characters, so the blanks in the expected text are part of
    // the check.
    EXPECT_NE(output.find("Size of the imported clear hdr image: [   70 ,   64 ];\n"), std::string::npos) << output;
    EXPECT_NE(output.find("The clear HDR image " + clearName + " is not of the size of the blur HDR image " + blurName +
                          ".\n"),
              std::string::npos)
        << output;
    // A size mismatch and an unreadable file share the result -2, so the text is the one thing
    // that tells them apart.
    EXPECT_EQ(output.find("Cannot open"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("k.png")));
}

TEST_F(HdrKernelTools, HdrDeconvolutionToolChecksAndRestores) {
    TempDir dir;
    const int w = 40, h = 32;
    std::vector<double> picture = kernel_test::SceneTexture(w, h);
    std::vector<double> planes;
    for (int c = 0; c < 3; ++c) planes.insert(planes.end(), picture.begin(), picture.end());
    const std::string in = dir.file("in.hdr"), kernel = dir.file("k.png"), black = dir.file("black.png");
    ASSERT_EQ(ImageDump(in.c_str(), planes.data(), w, h, 3), 0);
    // The cross sums to 3, not 1, so the tool is handed a kernel file that is not normalised. The
    // second kernel is all zero and has no sum to divide by, which leads to the refusal in the
    // last row of the table.
    const std::vector<double> k = {0, 0.5, 0, 0.5, 1, 0.5, 0, 0.5, 0}, zero(9, 0.0);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(k.data(), 3, 3, kernel.c_str(), 0), 0);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(zero.data(), 3, 3, black.c_str(), 0), 0);
    const std::string usage =
        "Usage: .exe inputBlurHDRImage kernelFile outputHDRImage boundaryType globalWeight localWeight\n";
    Tool tool = &COFKernelEstimatorTester::RunHdrDeconvTool;
    const std::string out = dir.file("out.hdr"), missing = dir.file("none.hdr");
    // In the fifth row a seventh argument makes the tool print its usage and still go on to open
    // the picture, hence usage followed by the file message and -2. The kernel estimation tool
    // above treats one argument too many as an error and returns -1.
    const struct {
        std::vector<std::string> args;
        int result;
        std::string output;
    } cases[] = {
        {{in, kernel, out, "1", "0.01"}, -1, usage},
        {{in, kernel, out, "2", "0.01", "1"}, -1, "boundaryType must be 0 or 1.\n" + usage},
        {{in, kernel, out, "1", "inf", "1"}, -1, "globalWeight must be a finite number: inf\n" + usage},
        {{in, kernel, out, "1", "0.01", "-1"}, -1, "localWeight must be within [0,inf).\n" + usage},
        {{missing, kernel, out, "1", "0.01", "1", "extra"}, -2, usage + "Cannot open HDR image " + missing + ".\n"},
        {{in, missing, out, "1", "0.01", "1"}, -2, "Cannot open kernel file " + missing + "\n"},
        {{in, black, out, "1", "0.01", "1"},
         -2,
         "The kernel file " + black + " holds no usable kernel (its values sum to 0).\n"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(RunTool(tool, c.args, &output), c.result);
        EXPECT_EQ(output, c.output);
        // Tested after every row, since all rows name the same output; the successful run below is
        // the first that may create it.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::string output;
    ASSERT_EQ(RunTool(tool, {in, kernel, out, "1", "0.01", "1"}, &output), 0) << output;
    double* restored = nullptr;
    int rw = 0, rh = 0, rc = 0;
    ASSERT_EQ(CHDRIOAgent::LoadHdrImage(out.c_str(), &restored, &rw, &rh, &rc), 0);
    // The loader hands over a malloc'ed buffer that the caller must free. It can go at once
    // because the checks that follow compare the size and not the restored values.
    std::free(restored);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
}

}  // namespace
