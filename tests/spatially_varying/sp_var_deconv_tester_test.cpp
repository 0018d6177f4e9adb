// Blur and deblur with a folder of located kernels: the command lines, the folder's refusals, where
// the file's locations land in the picture, the restoration a blurred picture gains back (plain and
// padded), and the fixed-folder experiment.
#include "spatially_varying/sp_var_deconv_tester.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/kernel_field.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Tester = CSpVarDeconvTester;

// One located kernel: its one-based location (x from the left, y from the top) and its values,
// bottom row first as the planar convention holds them.
struct Located {
    int x, y;
    std::vector<double> kernel;
};

// A file that cannot be opened records a fatal failure but ends only this helper; the test that
// called it runs on. Mode "w" empties an existing file, so a second call with the same name
// replaces its text.
void WriteText(const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// "locations.dat" and "kernel<k>.dat" (or "kernel%03d.dat") in folder; files list the top row first.
void WriteFolder(const std::string& folder, const std::vector<Located>& kernels, int kW, int kH,
                 bool threeDigits = false) {
    // An existing folder is accepted, so a test can write the same folder again. Only the files
    // named in this call are replaced; kernel files with higher numbers from an earlier call would
    // stay.
    fs::create_directories(folder);
    // The locations file is two lines, all x and then all y, matched by position: {1, 1} and {1,
    // 16} give "1 1 " over "1 16 ".
    std::string xs, ys;
    for (const Located& k : kernels) {
        xs += std::to_string(k.x) + " ";
        ys += std::to_string(k.y) + " ";
    }
    WriteText(folder + "/locations.dat", xs + "\n" + ys + "\n");
    for (size_t i = 0; i < kernels.size(); ++i) {
        std::string text;
        // Rows run from kH - 1 down to 0 because the vector holds the bottom row first while the
        // file starts with the top one.
        for (int v = kH - 1; v >= 0; --v) {
            for (int u = 0; u < kW; ++u) {
                char value[32];
                // Seventeen significant digits bring a double back unchanged when it is parsed.
                // The longest such text, with sign, exponent and the space, still fits the 32
                // characters.
                std::snprintf(value, sizeof value, "%.17g ", kernels[i].kernel[static_cast<size_t>(v) * kW + u]);
                text += value;
            }
            text += "\n";
        }
        char name[32];
        // File numbers start at 1 and follow the order of the locations: index 0 becomes
        // kernel1.dat, or kernel001.dat with three digits.
        std::snprintf(name, sizeof name, threeDigits ? "/kernel%03d.dat" : "/kernel%d.dat", static_cast<int>(i + 1));
        WriteText(folder + name, text);
    }
}

// A kernel that is 1 at column u, row v counted from the bottom, and 0 elsewhere. Delta(3, 3, 1,
// 1) sets index 1 * 3 + 1 = 4, the centre, and leaves a picture as it is; Delta(3, 3, 2, 1) sets
// index 5 and shifts it.
std::vector<double> Delta(int kW, int kH, int u, int v) {
    std::vector<double> k(static_cast<size_t>(kW) * kH, 0.0);
    k[static_cast<size_t>(v) * kW + u] = 1.0;
    return k;
}

// A colour scene of width x height saved as "sharp.png"; the samples as read back.
std::vector<double> WriteScene(int width, int height) {
    // The three channels follow each other as whole planes. Returning the samples read back, not
    // the generated ones, makes later comparisons start from the same values the tool loads.
    std::vector<double> sharp;
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> plane = kernel_test::SceneTexture(width, height, 5 + c);
        sharp.insert(sharp.end(), plane.begin(), plane.end());
    }
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(sharp.data(), width, height, 3, "sharp.png"), 0);
    return LoadPlanes("sharp.png").samples;
}

// The size test comes first: with a shorter text the subtraction would wrap around and compare
// would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Four differently shaped kernels of the smooth field at the corners of the picture.
void WriteCornerKernels(int width, int height, int k) {
    // KernelAt is given a zero-based column and a row counted from the bottom, hence x - 1 and
    // height - y. In a 48 x 36 picture the file's (1, 1) becomes (0, 35) and (48, 36) becomes (47,
    // 0).
    std::vector<Located> corners;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {width, 1}, {1, height}, {width, height}})
        corners.push_back({x, y, kernel_field::KernelAt(x - 1, height - y, width, height, k, k)});
    WriteFolder("kernels", corners, k, k);
}

}  // namespace

TEST(LocatedKernelTools, CommandLinesThatAreRefused) {
    ScopedWorkingDirectory cwd;
    const char* usage =
        "Usage: blur/deblur inputFilename outputFilename kernelWidth kernelHeight smoothnessParameters \n";
    // Commands must match whole and in lower case, so "Blur", "blurs" and "deblu" are all refused,
    // and the padded tool takes "deblur" alone. Too few arguments print the usage with no line
    // before it. 2147483648 is one more than the largest 32-bit int.
    const struct {
        ToolEntry tool;
        std::vector<std::string> args;
        std::string refusal;  // the line before the usage text
    } cases[] = {
        {&Tester::RunBlurDeblurTool, {}, ""},
        {&Tester::RunBlurDeblurTool, {"blur", "in.png", "out.png", "3"}, ""},
        {&Tester::RunBlurDeblurTool,
         {"Blur", "in.png", "out.png", "3", "3"},
         "command must be one of blur|deblur: Blur\n"},
        {&Tester::RunBlurDeblurTool,
         {"blurs", "in.png", "out.png", "3", "3"},
         "command must be one of blur|deblur: blurs\n"},
        {&Tester::RunBlurDeblurTool,
         {"deblu", "in.png", "out.png", "3", "3"},
         "command must be one of blur|deblur: deblu\n"},
        {&Tester::RunPaddedDeblurTool,
         {"blur", "in.png", "out.png", "3", "3"},
         "command must be one of deblur: blur\n"},
        {&Tester::RunPaddedDeblurTool, {"deblur", "in.png", "out.png", "3"}, ""},
        {&Tester::RunBlurDeblurTool,
         {"blur", "in.png", "out.png", "3", "abc"},
         "kernelHeight must be a whole number: abc\n"},
        {&Tester::RunBlurDeblurTool,
         {"deblur", "in.png", "out.png", "3", "3", "nan"},
         "smoothnessParameters must be a finite number: nan\n"},
        {&Tester::RunPaddedDeblurTool,
         {"deblur", "in.png", "out.png", "2147483648", "3"},
         "kernelWidth must be within [1,2147483647].\n"},
    };
    // The whole output is compared, so a refused command line may print nothing besides its
    // refusal and the usage text.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunTool(c.tool, c.args, &out), Tester::kBlurDeblurBadArguments);
        EXPECT_EQ(out, c.refusal + usage);
    }
}

// The picture in.png never exists here. Getting the kernel error in the first three runs therefore
// shows that the folder is checked before the picture is loaded, and the last run gets past the
// folder to the picture.
TEST(LocatedKernelTools, FoldersWithoutLocationsOrValidKernelsAndUnreadablePictures) {
    ScopedWorkingDirectory cwd;
    const std::vector<std::string> args = {"blur", "in.png", "out.png", "3", "3"};
    std::string out;
    EXPECT_EQ(RunTool(&Tester::RunBlurDeblurTool, args, &out), Tester::kBlurDeblurBadKernels);
    EXPECT_EQ(out, "Cannot open file kernels/locations.dat.\n");

    fs::create_directories("kernels");
    // The file now opens but holds no number, which is reported differently from a file that is
    // absent.
    WriteText("kernels/locations.dat", "\n");
    EXPECT_EQ(RunTool(&Tester::RunBlurDeblurTool, args, &out), Tester::kBlurDeblurBadKernels);
    EXPECT_EQ(out, "No kernel location in kernels/locations.dat.\n");

    WriteFolder("kernels", {{1, 1, std::vector<double>(9, 0.0)}}, 3, 3);  // a zero kernel only
    EXPECT_EQ(RunTool(&Tester::RunBlurDeblurTool, args, &out), Tester::kBlurDeblurBadKernels);
    EXPECT_NE(out.find("No valid kernel in the folder kernels.\n"), std::string::npos) << out;

    // A kernel file with more values than the kernel holds is cut, not read past its slot.
    WriteFolder("kernels", {{1, 1, Delta(3, 3, 1, 1)}}, 3, 3);
    // Thirteen values for a 3 x 3 kernel: the first nine are the identity, the four fives are the
    // surplus that must be dropped.
    WriteText("kernels/kernel1.dat", "0 0 0\n0 1 0\n0 0 0\n5 5 5 5\n");
    // The unreadable-picture code, not the bad-kernels one, proves that the cut kernel was
    // accepted and the run went on.
    EXPECT_EQ(RunTool(&Tester::RunBlurDeblurTool, args, &out), Tester::kBlurDeblurUnreadable);
    EXPECT_NE(out.find(" [WARNING] Kernel ID: 1, file holds more than 9 values; the rest is ignored.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Loading input image in.png...\nError: Cannot load image in.png\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("out.png"));
}

// Location (1, 1) is the top-left pixel (column 0, row height - 1): the upper pixels, nearest to it,
// keep its identity kernel; the lower ones, nearest to (1, height), take that one's shift to the right.
TEST(LocatedKernelTools, BlurPlacesTheFilesLocationsFromTheTopLeft) {
    ScopedWorkingDirectory cwd;
    const int w = 24, h = 16;
    const std::vector<double> picture = AsymmetricPlanes(w, h, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), w, h, 3, "in.png"), 0);
    // The second kernel has its 1 one column right of the centre, so a blurred sample at column 20
    // takes the value from column 19.
    WriteFolder("kernels", {{1, 1, Delta(3, 3, 1, 1)}, {1, h, Delta(3, 3, 2, 1)}}, 3, 3);
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunBlurDeblurTool, {"blur", "in.png", "blurred.png", "3", "3"}, &out), 0) << out;
    EXPECT_TRUE(EndsWith(out, "Saving the blur image...\nFinalizing...\nFinally Done.\n")) << out;
    const LoadedPlanes in = LoadPlanes("in.png"), blurred = LoadPlanes("blurred.png");
    ASSERT_TRUE(blurred.ok());
    // Rows count from the bottom. At column 20, row 13 lies about 20.1 pixels from the first
    // location (0, 15) and 23.9 from the second (0, 0); row 2 has these distances the other way
    // round. The tolerance of 1.5 levels leaves room for 8-bit rounding.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(blurred.at(c, 20, h - 3), in.at(c, 20, h - 3), 1.5 / 255) << c;  // an upper pixel
        EXPECT_NEAR(blurred.at(c, 20, 2), in.at(c, 19, 2), 1.5 / 255) << c;          // a lower one
    }
}

TEST(LocatedKernelTools, DeblurGainsBackWhatTheBlurTook) {
    ScopedWorkingDirectory cwd;
    const int w = 48, h = 36, k = 7;
    const std::vector<double> sharp = WriteScene(w, h);
    WriteCornerKernels(w, h, k);
    std::string out;
    // The "7" arguments here and below must equal k, which sized the kernel files.
    ASSERT_EQ(RunTool(&Tester::RunBlurDeblurTool, {"blur", "sharp.png", "blurred.png", "7", "7"}, &out), 0) << out;
    // 0.004 / 200 = 2e-5 for the engine.
    ASSERT_EQ(RunTool(&Tester::RunBlurDeblurTool, {"deblur", "blurred.png", "restored.png", "7", "7", "0.004"}, &out),
              0)
        << out;
    EXPECT_NE(out.find("Generating the deblurred image...\n\tprocessing channel 1\n\tprocessing channel 2\n\t"
                       "processing channel 3\n"),
              std::string::npos);
    EXPECT_NE(out.find("Saving the recovery image restored.png...\nFinalizing...\nFinally Done.\n"), std::string::npos);
    const double blurred = Psnr(LoadPlanes("blurred.png").samples, sharp);
    const double restored = Psnr(LoadPlanes("restored.png").samples, sharp);
    std::printf("located-kernel blur: blurred %.2f dB, restored %.2f dB\n", blurred, restored);
    // The bound is relative to the blurred picture measured in the same run. A gain of 3 dB means
    // that the mean squared error against the sharp picture is about halved.
    EXPECT_GE(restored, blurred + 3.0);
}

TEST(LocatedKernelTools, PaddedDeblurWorksOnTheEnlargedPictureAndCropsBack) {
    ScopedWorkingDirectory cwd;
    CSystemInitializer::Startup();
    const int w = 48, h = 36, k = 7;
    const std::vector<double> sharp = WriteScene(w, h);
    WriteCornerKernels(w, h, k);
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunBlurDeblurTool, {"blur", "sharp.png", "blurred.png", "7", "7"}, &out), 0) << out;
    // The result is kept and asserted only after Shutdown, so a failed deblur does not leave the
    // test with the system still started.
    const int result =
        RunTool(&Tester::RunPaddedDeblurTool, {"deblur", "blurred.png", "restored.png", "7", "7", "0.004"}, &out);
    CSystemInitializer::Shutdown();
    ASSERT_EQ(result, 0) << out;
    EXPECT_NE(out.find("Dealing with the image boundaries...\n"), std::string::npos);
    // The tool writes these two intermediate pictures into the working directory under fixed
    // names, which must be spelled here as the tool spells them.
    const LoadedPlanes padded = LoadPlanes("paddedBlurImage.png"), deblurred = LoadPlanes("paddedDeluredImage.png");
    // The enlargement is six kernel sizes in total per direction: 48 + 42 = 90 wide and 36 + 42 =
    // 78 high.
    EXPECT_EQ(padded.width, w + 6 * k);
    EXPECT_EQ(padded.height, h + 6 * k);
    EXPECT_EQ(deblurred.width, w + 6 * k);
    const LoadedPlanes restored = LoadPlanes("restored.png");
    // The size must be back to the original before the samples can be compared one by one with the
    // sharp picture, so a mismatch ends the test here.
    ASSERT_EQ(restored.width, w);
    ASSERT_EQ(restored.height, h);
    const double blurredPsnr = Psnr(LoadPlanes("blurred.png").samples, sharp);
    const double restoredPsnr = Psnr(restored.samples, sharp);
    std::printf("located-kernel blur, padded deblur: blurred %.2f dB, restored %.2f dB\n", blurredPsnr, restoredPsnr);
    EXPECT_GE(restoredPsnr, blurredPsnr + 3.0);

    // A failed run leaves none of its pictures: an output in a missing folder, or a last picture
    // that cannot be written (a folder has its name) after the output and the first were.
    fs::remove("paddedBlurImage.png");
    fs::remove("paddedDeluredImage.png");
    const struct {
        const char* output;
        const char* blocked;  // a folder made under this name first, or null
    } failures[] = {{"no/such/dir/out.png", nullptr}, {"again.png", "paddedDeluredImage.png"}};
    for (const auto& f : failures) {
        if (f.blocked) fs::create_directories(f.blocked);
        CSystemInitializer::Startup();
        const int failed =
            RunTool(&Tester::RunPaddedDeblurTool, {"deblur", "blurred.png", f.output, "7", "7", "0.004"}, &out);
        CSystemInitializer::Shutdown();
        EXPECT_EQ(failed, Tester::kBlurDeblurFailed) << out;
        EXPECT_FALSE(fs::exists(f.output)) << f.output;
        EXPECT_FALSE(fs::exists("paddedBlurImage.png")) << f.output;
        // In the second case this name exists as the folder the test made itself, so its absence
        // can be asked for only when nothing was blocked.
        if (!f.blocked) {
            EXPECT_FALSE(fs::exists("paddedDeluredImage.png"));
        }
    }
}

TEST(LocatedKernelTools, FixedFolderExperiment) {
    ScopedWorkingDirectory cwd;
    std::string out;
    // With no training folder yet, the experiment must stop at the locations file, before looking
    // for its picture.
    EXPECT_EQ(RunTool(&ExperimentEntry<&Tester::RunFixedFolderBlurDeblurTest>, {}, &out),
              Tester::kBlurDeblurBadKernels);
    EXPECT_EQ(out, "Cannot open file training/kernels/locations.dat.\n");

    // One 61 x 61 identity kernel: the blurred picture is the picture.
    WriteFolder("training/kernels", {{1, 1, Delta(61, 61, 30, 30)}}, 61, 61, true);
    const std::vector<double> picture = Texture(16, 12, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), 16, 12, 3, "training/input.jpg"), 0);
    ASSERT_EQ(RunTool(&ExperimentEntry<&Tester::RunFixedFolderBlurDeblurTest>, {}, &out), 0) << out;
    // Position 0 means that the output begins with these lines, which fixes the order of the
    // steps.
    EXPECT_EQ(out.find("Loading location kernels...\nLoading ground truth image...\nConverting location kernels to a "
                       "sparse matrix...\nSaving the blur image...\n"),
              0u)
        << out;
    // Exact equality is asked for, but against the input as loaded: saving it may already have
    // changed the generated samples.
    EXPECT_EQ(LoadPlanes("spblurImage1.png").samples, LoadPlanes("training/input.jpg").samples);
    EXPECT_EQ(LoadPlanes("spblurRecoverImage1.png").width, 16);
    EXPECT_TRUE(EndsWith(out, "\tprocessing channel 3\nSaving the recovery image...\nFinalizing...\nDone.\n")) << out;
}
