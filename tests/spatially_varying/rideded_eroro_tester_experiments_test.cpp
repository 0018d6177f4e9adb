// The glass-kernel experiments and pipeline drivers: without their fixed inputs each stops with a
// message and a negative result; on small fixtures of their file names the re-blur blends, the
// sequence deconvolutions and the rescaling experiments write their outputs under their names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/my_simple_image_io.h"
#include "harness/tool_registry.h"
#include "spatially_varying/rideded_eroro_02.h"
#include "spatially_varying/rideded_eroro_tester.h"
#include "spatially_varying/spv_kernel_manager.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Tester = CRidededEroroTester;

// All fixtures share this size because a grid holds one kernel per picture pixel. The sizes in the
// fixed file names, such as 45x45, are not those of the fixtures, whose kernels are 3 x 3.
constexpr int kW = 12, kH = 10;

// Repeats one kernel for each of the 120 pixels, so a 3 x 3 kernel gives 1080 values. With all
// kernels equal, the pixel order does not matter.
std::vector<double> GridOf(std::vector<double> kernel) {
    std::vector<double> grid;
    for (int i = 0; i < kW * kH; ++i) grid.insert(grid.end(), kernel.begin(), kernel.end());
    return grid;
}

// Index 4 of the nine values is the centre tap, so blurring with this kernel returns the picture
// itself.
std::vector<double> Identity() { return {0, 0, 0, 0, 1, 0, 0, 0, 0}; }
// Index 5 is the tap to the right of the centre. Convolution turns the kernel round, so this tap
// weights the left neighbour.
std::vector<double> ShiftRight() { return {0, 0, 0, 0, 0, 1, 0, 0, 0}; }  // out(x, y) = in(x - 1, y)

void WriteSgt(const std::string& name, const std::vector<double>& kernel) {
    // The temporary grid lives until the end of the full statement, so its data pointer stays
    // valid during the call.
    ASSERT_EQ(CRidededEroro_01::WriteSgtFile(name.c_str(), kW, kH, 3, 3, GridOf(kernel).data()), 0);
}

// Stores the same kernels as WriteSgt, but as a sparse blur matrix. The four size fields are set
// by hand because the matrix builder receives only the matrix, and the kernel object has to be
// released through its manager.
void WriteSkl(const std::string& name, const std::vector<double>& kernel) {
    SpvKernel* k = CSpvKernelManager::CreateSpvKernel();
    k->imageWidth = kW;
    k->imageHeight = kH;
    k->kernelWidth = k->kernelHeight = 3;
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(kW, kH, 3, 3, GridOf(kernel).data(), &k->matrix), 0);
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(name.c_str(), k), 0);
    CSpvKernelManager::FreeSpvKernel(k);
}

// A pattern with a single number ignores b: printf evaluates surplus arguments and drops them.
std::string Numbered(const char* pattern, int a, int b = 0) {
    char name[128];
    std::snprintf(name, sizeof name, pattern, a, b);
    return name;
}

// Frames first .. last of "latent/vesk_latent_%05d.png" and "distort/vesk_filtered_%05d.png".
void WriteFrames(int last) {
    fs::create_directories("latent");
    fs::create_directories("distort");
    // No black latent sample: the grid's re-filter keeps the input pixel where a sum is 0.
    const std::vector<double> latent = Texture(kW, kH, 3), distorted = AsymmetricPlanes(kW, kH, 3);
    // Each frame gets the same two pictures, so the checks below may compare the output of any
    // frame with the inputs of frame 1. Giving the frames different content would break them.
    for (int i = 1; i <= last; ++i) {
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(latent.data(), kW, kH, 3,
                                                     Numbered("latent/vesk_latent_%05d.png", i).c_str()),
                  0);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(distorted.data(), kW, kH, 3,
                                                     Numbered("distort/vesk_filtered_%05d.png", i).c_str()),
                  0);
    }
}

// Returns the experiment's own result and hands over its whole output, so callers can test both
// and print the text on failure.
int RunExperiment(int (*experiment)(), std::string* out) {
    testing::internal::CaptureStdout();
    const int result = experiment();
    *out = testing::internal::GetCapturedStdout();
    return result;
}

// The blend of frame 1 re-blurred by a one-pixel shift to the right, with ratio r.
void ExpectShiftedBlend(const std::string& unblendedName, const std::string& blendedName, double r) {
    // The inputs are read back from disk instead of reusing the generated arrays, so the expected
    // values start from the stored samples that the experiment reads too.
    const LoadedPlanes l = LoadPlanes("latent/vesk_latent_00001.png"),
                       d = LoadPlanes("distort/vesk_filtered_00001.png");
    const LoadedPlanes ub = LoadPlanes(unblendedName), b = LoadPlanes(blendedName);
    // Stops before the sample access below when an output picture is missing.
    ASSERT_TRUE(ub.ok() && b.ok()) << unblendedName;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Column 0 has no left neighbour, so the clamp repeats the edge pixel: x = 0 reads
                // column 0, x = 1 reads column 0 and x = 2 reads column 1.
                const double blurred = l.at(c, std::max(x - 1, 0), y);
                EXPECT_NEAR(ub.at(c, x, y), blurred, 1.0 / 255);
                // With r = 0.42 a sample is 0.58 of the distorted picture plus 0.42 of the shifted
                // one. The tolerance is one step of an 8-bit sample, since the result has been
                // through a picture file.
                EXPECT_NEAR(b.at(c, x, y), (1 - r) * d.at(c, x, y) + r * blurred, 1.0 / 255);
            }
}

}  // namespace

TEST(GlassKernelExperiments, WithoutTheirInputsTheyStopWithAMessage) {
    // The fresh folder holds none of the fixed inputs, so each experiment fails at the first file
    // it needs, and the expected message pins which file that is.
    ScopedWorkingDirectory cwd;
    const struct {
        const char* name;
        int (*experiment)();
        int result;
        const char* output;  // the whole output, or its start when it ends in "..."
    } cases[] = {
        {"TestInMemoryCalibration", &Tester::TestInMemoryCalibration, -2, nullptr},
        {"TestGridDeconvolution", &Tester::TestGridDeconvolution, -1,
         "Loading glass kernel...Cannot open file \"obscure_glass_data/glassKernelSaveFile1.sgt\".\n"},
        {"TestPatchCacheFetch", &Tester::TestPatchCacheFetch, -2,
         "Cannot load image training/latent_small/vesk_00001.png.\n"},
        {"TestCachedCalibration", &Tester::TestCachedCalibration, -2,
         "Cannot load image training/latent_small/vesk_00001.png.\n"},
        {"TestSparseGridCalibration", &Tester::TestSparseGridCalibration, -2,
         "Error in loading file distort_calib/vesk_filtered_00001.png.\n"},
        {"TestSklReblurBlend", &Tester::TestSklReblurBlend, -2, "Cannot load image latent/vesk_latent_00001.png.\n"},
        {"TestSklDeconvolution", &Tester::TestSklDeconvolution, -2,
         "Cannot load image distort/vesk_filtered_00001.png.\n"},
        {"TestLargeKernelCalibration", &Tester::TestLargeKernelCalibration, -2,
         "Cannot load image latent2/vesk_latent_00001.png.\n"},
        {"TestSgtReblurBlend", &Tester::TestSgtReblurBlend, -2, "Cannot load image latent/vesk_latent_00001.png.\n"},
        {"TestCalibrationSet", &Tester::TestCalibrationSet, -2,
         "Error in loading file distort_calib/vesk_filtered_00001.png.\n"},
        {"TestSgtDeconvolution", &Tester::TestSgtDeconvolution, -2,
         "Cannot load image distort/vesk_filtered_00001.png.\n"},
        {"TestKernelImageBandDeconvolution", &Tester::TestKernelImageBandDeconvolution, -2,
         "Cannot load image distort_crop_smaller2/vesk_filtered_00001.png.\n"},
        {"TestRescaledReblurBlend", &Tester::TestRescaledReblurBlend, -3,
         "Cannot load image latent/vesk_latent_00001.png.\n"},
        {"TestRescaledDeconvolution", &Tester::TestRescaledDeconvolution, -3,
         "Cannot load image latent/vesk_latent_00001.png.\n"},
        {"TestKernelImageBandDeconvolution2", &Tester::TestKernelImageBandDeconvolution2, -2,
         "Cannot load image distort2_crop_smaller/vesk_filtered_00001.png.\n"},
        {"RunPyramidOnlyTest", &Tester::RunPyramidOnlyTest, -2, "Cannot open file training/vesk_00001.png\n"},
        {"RunBlindGlassPipeline", &Tester::RunBlindGlassPipeline, -2,
         "Start building image pyramid.\nCannot open file "
         "distort_blind/image_index_00001.png\nThe pipeline stopped: building image pyramid failed.\n"},
        {"RunSingleEstimateGlassPipeline", &Tester::RunSingleEstimateGlassPipeline, -2,
         "Cannot open file vesk_filtered_00001.png\nThe pipeline stopped: building "
         "image pyramid failed.\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunExperiment(c.experiment, &out), c.result) << c.name << "\n" << out.substr(0, 300);
        // A null output skips the text check and leaves only the result tested. Any other entry is
        // compared with the complete output, so an extra line fails the case.
        if (c.output) {
            EXPECT_EQ(out, c.output) << c.name;
        }
        // Each experiment must also be registered under its function's name, or it could not be
        // started by that name.
        EXPECT_NE(FindTool(c.name), nullptr) << c.name;
    }
}

TEST(GlassKernelExperiments, ReblurBlendsWithSklAndSgtKernels) {
    ScopedWorkingDirectory base;
    WriteSgt("glassKernelSaveFile_45x45_v1.sgt", ShiftRight());  // one folder up from the run
    fs::create_directories("run");
    // From here on, relative names refer to the run folder: the .sgt grid stays in the parent,
    // while the frames and the .skl file belong inside.
    fs::current_path("run");
    WriteFrames(15);
    WriteSkl("glassKernel_dump.skl", ShiftRight());
    std::string out;
    ASSERT_EQ(RunExperiment(&Tester::TestSklReblurBlend, &out), 0) << out;
    // Position 0 pins the very start of the output. The text breaks off before the measured time,
    // which differs from run to run.
    EXPECT_EQ(out.find("Image size: [12 x 10 x 3].\nLoading glass kernel...\t Done. Computational time "), 0u);
    EXPECT_NE(out.find("Processing image ID 00015...\n"), std::string::npos);
    // Checking the last of the 15 frames shows that the sequence ran to its end.
    ExpectShiftedBlend("distort_blend/ub_vesk_filtered_00015.png", "distort_blend/vesk_filtered_00015.png", 0.42);

    ASSERT_EQ(RunExperiment(&Tester::TestSgtReblurBlend, &out), 0) << out;
    // Both experiments write the same file names. Blends left over from the first run would be off
    // by 0.2 x (blurred - distorted), so the different ratio shows that the files were written
    // anew.
    ExpectShiftedBlend("distort_blend/ub_vesk_filtered_00015.png", "distort_blend/vesk_filtered_00015.png", 0.62);
}

TEST(GlassKernelExperiments, SequenceDeconvolutionsWithSklAndSgtKernels) {
    ScopedWorkingDirectory base;
    // With identity kernels there is no blur to undo, so a restored frame should come out close to
    // its input.
    WriteSgt("glassKernelSaveFile_45x45_v1.sgt", Identity());
    fs::create_directories("run");
    fs::current_path("run");
    WriteFrames(15);
    WriteSkl("glassKernel_dump.skl", Identity());
    for (int (*experiment)() : {&Tester::TestSklDeconvolution, &Tester::TestSgtDeconvolution}) {
        // Both experiments write to this folder; without clearing it, the second could pass on the
        // pictures of the first.
        fs::remove_all("restored");
        std::string out;
        ASSERT_EQ(RunExperiment(experiment, &out), 0) << out;
        EXPECT_NE(out.find("Processing image 00001\n"), std::string::npos);
        for (int i = 1; i <= 15; ++i) {
            const LoadedPlanes restored = LoadPlanes(Numbered("restored/vesk_filtered_%05d_out1.png", i));
            ASSERT_TRUE(restored.ok()) << i;
            // Frame 1 serves as reference for all 15 outputs because WriteFrames gives them the
            // same content. A PSNR limit is used instead of equality, leaving room for small
            // changes by the deconvolution and by rounding in the file.
            EXPECT_GT(Psnr(restored.samples, LoadPlanes("distort/vesk_filtered_00001.png").samples), 30.0);
        }
    }
}

// The ratios 1.00000001 + 0.1 n below 4 (labels 1 .. 30) and 1.0000001 + 0.1 n below 1.95 (labels
// int(r / 0.1) = 10 .. 19).
TEST(GlassKernelExperiments, RescalingExperimentsLabelTheirSteps) {
    ScopedWorkingDirectory cwd;
    WriteFrames(2);
    // The name speaks of 250x182 and 39x39, yet the file holds a 12 x 10 grid of 3 x 3 kernels;
    // the experiments have to work with what the file contains.
    WriteSgt("glassKernelSaveFile_perlin_noise_version_250x182_39x39_v01.sgt", Identity());
    std::string out;
    ASSERT_EQ(RunExperiment(&Tester::TestRescaledReblurBlend, &out), 0) << out;
    EXPECT_NE(out.find("Converting glass kernel to a sparse matrix...\n"), std::string::npos);
    // This is the last step: 1.00000001 + 0.1 x 29 = 3.90000001, printed with six decimals. It
    // carries label 30, since the labels start at 1.
    EXPECT_NE(out.find("Upsampling glass kernel, ratio 3.900000...\n"), std::string::npos);
    for (int n = 1; n <= 30; ++n) {
        EXPECT_TRUE(fs::exists(Numbered("distort_blend/ub_vesk_filtered_%05d_%03d.png", 1, n))) << n;
        EXPECT_TRUE(fs::exists(Numbered("distort_blend/vesk_filtered_%05d_%03d.png", 1, n))) << n;
    }
    // A further step would have the ratio 4.00000001, which is no longer below 4.
    EXPECT_FALSE(fs::exists(Numbered("distort_blend/vesk_filtered_%05d_%03d.png", 1, 31)));

    ASSERT_EQ(RunExperiment(&Tester::TestRescaledDeconvolution, &out), 0) << out;
    EXPECT_NE(out.find("Processing image ID 00002...\n\t Processing channel 1...\n\t Processing channel 2...\n\t "
                       "Processing channel 3...\n"),
              std::string::npos);
    int written = 0;
    // Adds 1 for each regular file, whatever its name, so files under unexpected labels raise the
    // count as well.
    for (const auto& entry : fs::directory_iterator("restored")) written += entry.is_regular_file();
    // Ten ratios times two frames. Together with the name checks below, this rules out both
    // missing and surplus pictures.
    EXPECT_EQ(written, 20);
    // The labels come from truncation: 1.0000001 / 0.1 gives 10 and 1.9000001 / 0.1 gives 19. The
    // small excess in the ratio keeps a quotient from falling just short of a whole number and
    // losing a label, as 12.999 would become 12.
    for (int label = 10; label <= 19; ++label)
        for (int frame : {1, 2})
            EXPECT_TRUE(fs::exists(Numbered("restored/vesk_recovered_%05d_%03d.png", frame, label))) << label;
}
