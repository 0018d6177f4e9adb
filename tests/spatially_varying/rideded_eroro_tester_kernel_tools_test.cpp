// The glass-kernel tools: argument counts and refusals, the .okf mask, the lattice conversion
// (with its repaired slots and a failed save), the re-blur blend, the sequence re-blur, the pruned
// deconvolution and the density map; and the road from a synthetic set through the calibration
// tool and the conversion tool to a .skl that the deblur program restores a held-out picture with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "engines/located_kernels/okf_kernel_file.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "spatially_varying/rideded_eroro_02.h"
#include "spatially_varying/rideded_eroro_tester.h"
#include "spatially_varying/spv_kernel_manager.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/grey_picture.h"
#include "tests/support/kernel_field.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Tester = CRidededEroroTester;

// A grid over width x height whose every kernel (kW x kH) is kernelOf(x, y).
template <class KernelOf>
std::vector<double> Grid(int width, int height, int kW, int kH, KernelOf kernelOf) {
    std::vector<double> grid;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::vector<double> k = kernelOf(x, y);
            EXPECT_EQ(k.size(), static_cast<size_t>(kW) * kH);
            grid.insert(grid.end(), k.begin(), k.end());
        }
    return grid;
}

// out(x, y) = in(x - 1, y): the kernel's right tap (the convolution turns it).
std::vector<double> ShiftRight() { return {0, 0, 0, 0, 0, 1, 0, 0, 0}; }

void WriteSgt(const std::string& name, int width, int height, int kW, int kH, const std::vector<double>& grid) {
    ASSERT_EQ(CRidededEroro_01::WriteSgtFile(name.c_str(), width, height, kW, kH, grid.data()), 0);
}

void WriteSkl(const std::string& name, int width, int height, int kW, int kH, const std::vector<double>& grid) {
    SpvKernel* k = CSpvKernelManager::CreateSpvKernel();
    k->imageWidth = width;
    k->imageHeight = height;
    k->kernelWidth = kW;
    k->kernelHeight = kH;
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(width, height, kW, kH, grid.data(), &k->matrix), 0);
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(name.c_str(), k), 0);
    CSpvKernelManager::FreeSpvKernel(k);
}

void WritePicture(const std::string& name, const std::vector<double>& planes, int width, int height, int channels) {
    fs::path folder = fs::path(name).parent_path();
    if (!folder.empty()) fs::create_directories(folder);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), width, height, channels, name.c_str()), 0);
}

std::string Numbered(const char* pattern, int i) {
    char name[128];
    std::snprintf(name, sizeof name, pattern, i);
    return name;
}

std::string OkfName(const std::string& folder, int width, int x, int y) {
    char name[64];
    std::snprintf(name, sizeof name, "/glassKernelSave_%08d_%03d_%03d.okf", y * width + x + 1, x, y);
    return folder + name;
}

// pairs picture pairs of width x height pixels with the given channels for the calibration tool
// ("latent_calib/" and "distort_calib/", indices 1 .. pairs), each picture its own noise.
void WriteCalibrationSet(int pairs, int width, int height, int channels) {
    for (int i = 1; i <= pairs; ++i) {
        WritePicture(Numbered("latent_calib/image_index_%05d.png", i),
                     kernel_field::Noise(width, height, channels, 500 + i), width, height, channels);
        WritePicture(Numbered("distort_calib/image_index_%05d.png", i),
                     kernel_field::Noise(width, height, channels, 700 + i), width, height, channels);
    }
}

}  // namespace

TEST(GlassKernelTools, ArgumentCountsAndMissingInputs) {
    ScopedWorkingDirectory cwd;
    const struct {
        ToolEntry tool;
        std::vector<std::string> args;
        std::string output;
        int result;
    } cases[] = {
        {&Tester::RunCalibrationTool,
         {"0", "1", "5", "5", "1"},
         "usage: .exe startRow rowCount kernelWidth kernelHeight firstIndex lastIndex\n",
         Tester::kGlassToolBadArguments},
        {&Tester::RunCalibrationTool,
         {"0", "1", "5", "5", "1", "3"},
         "Error in loading file distort_calib/image_index_00001.png.\n",
         Tester::kGlassToolUnreadableImage},
        // Negative indices name pictures as "%05d" writes them.
        {&Tester::RunCalibrationTool,
         {"0", "1", "5", "5", "-1", "3"},
         "Error in loading file distort_calib/image_index_-0001.png.\n",
         Tester::kGlassToolUnreadableImage},
        {&Tester::RunOkfMaskTool,
         {"4", "3"},
         "usage: .exe imWidth imHeight kernelDirName\n",
         Tester::kGlassToolBadArguments},
        {&Tester::RunOkfToSklTool,
         {"4", "3", "1", "1", "1", "1"},
         "usage: .exe imWidth imHeight kWidth kHeight xstepSize ystepSize kernelDirName\n",
         Tester::kGlassToolBadArguments},
        {&Tester::RunGlassReblurBlendTool,
         {"d.png", "l.png", "o.png", "k.skl"},
         "Usage: .exe distort_image_name latent_image_name out_image_name kernel_file_name ratio\n",
         Tester::kGlassToolBadArguments},
        {&Tester::RunGlassReblurBlendTool,
         {"d.png", "l.png", "o.png", "k.skl", "0.5", "x"},
         "Usage: .exe distort_image_name latent_image_name out_image_name kernel_file_name ratio\n",
         Tester::kGlassToolBadArguments},
        {&Tester::RunGlassReblurBlendTool,
         {"d.png", "l.png", "o.png", "k.skl", "0.5"},
         "Cannot open file d.png\n",
         Tester::kGlassToolUnreadableImage},
        {&Tester::RunSequenceReblurTool, {"1"}, "Usage: .exe startIndex endIndex\n", Tester::kGlassToolBadArguments},
        {&Tester::RunSequenceReblurTool,
         {"3", "1"},
         "No frame to re-blur: the start index 3 comes after the end index 1.\n",
         Tester::kGlassToolOk},
        {&Tester::RunSequenceReblurTool,
         {"1", "2"},
         "Cannot open file latent_image_seq/vesk_latent_00001.png\n",
         Tester::kGlassToolUnreadableImage},
        {&Tester::RunTopValuesDeconvTest, {}, "usage: .exe k\n", Tester::kGlassToolBadArguments},
        {&Tester::RunTopValuesDeconvTest,
         {"3"},
         "Cannot open file distort/vesk_filtered_00001.png\n",
         Tester::kGlassToolUnreadableImage},
        {&Tester::RunKernelDensityTool, {}, "[Usage] .exe glassKernelFileName\n", -3},
        {&Tester::RunKernelDensityTool, {"grid"}, "Loading glass kernel...Cannot open file \"grid.sgt\".\n", -1},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunTool(c.tool, c.args, &out), c.result) << c.output;
        EXPECT_EQ(out, c.output);
    }
    EXPECT_EQ(fs::directory_iterator("."), fs::directory_iterator());  // nothing written
}

TEST(GlassKernelTools, MaskMarksTheLatticeFilesThatExist) {
    ScopedWorkingDirectory cwd;
    fs::create_directories("lattice");
    const double one = 1.0;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 0}, {3, 2}})
        ASSERT_EQ(WriteOkfFile(&one, 1, 1, OkfName("lattice", 4, x, y).c_str()), 0);
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunOkfMaskTool, {"4", "3", "lattice"}, &out), 0);
    EXPECT_EQ(out, "processing line 0001...\nprocessing line 0002...\nprocessing line 0003...\n");
    const LoadedPlanes mask = LoadPlanes("lattice_mask.png");
    ASSERT_EQ(mask.width, 4);
    ASSERT_EQ(mask.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool exists = (x == 1 && y == 0) || (x == 3 && y == 2);
            EXPECT_DOUBLE_EQ(mask.at(0, x, y), exists ? 127.0 / 255 : 1.0) << x << ", " << y;  // 0.5 x 255 truncated
        }

    fs::create_directories("empty");
    ASSERT_EQ(RunTool(&Tester::RunOkfMaskTool, {"4", "3", "empty"}, &out), 0);
    for (double v : LoadPlanes("empty_mask.png").samples) EXPECT_EQ(v, 1.0);
}

// With steps 1 x 1 every pixel has its own kernel; the slot of a missing file takes its nearest
// read kernel (the lowest index among equally near ones), and a lattice with no file writes nothing.
TEST(GlassKernelTools, LatticeConversionRepairsMissingSlotsAndReportsAFailedSave) {
    ScopedWorkingDirectory cwd;
    const int w = 4, h = 3;
    fs::create_directories("lattice");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x == 3 && y == 2) continue;  // missing
            const double value = 0.5 + (y * w + x) / 100.0;
            ASSERT_EQ(WriteOkfFile(&value, 1, 1, OkfName("lattice", w, x, y).c_str()), 0);
        }
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunOkfToSklTool, {"4", "3", "1", "1", "1", "1", "lattice"}, &out), 0) << out;
    SpvKernel* skl = CSpvKernelManager::CreateSpvKernel();
    ASSERT_EQ(CSpvKernelManager::LoadSklFile("lattice_kernel_dump.skl", skl), 0);
    EXPECT_EQ(skl->imageWidth, w);
    EXPECT_EQ(skl->kernelWidth, 1);
    ASSERT_EQ(skl->matrix.rows, w * h);
    for (int p = 0; p < w * h; ++p) {
        ASSERT_EQ(skl->matrix.rowIndex[p + 1] - skl->matrix.rowIndex[p], 1) << p;
        EXPECT_EQ(skl->matrix.columns[p], p + 1);
        // Pixel 11 (3, 2) is as near to (2, 2) as to (3, 1); (3, 1) comes first in the lattice.
        EXPECT_DOUBLE_EQ(skl->matrix.values[p], 0.5 + (p == 11 ? 7 : p) / 100.0) << p;
    }
    CSpvKernelManager::FreeSpvKernel(skl);

    fs::remove("lattice_kernel_dump.skl");
    fs::create_directories("lattice_kernel_dump.skl");  // a folder stands where the file must go
    EXPECT_EQ(RunTool(&Tester::RunOkfToSklTool, {"4", "3", "1", "1", "1", "1", "lattice"}, &out),
              Tester::kGlassToolFailed);
    EXPECT_NE(out.find("Cannot create file lattice_kernel_dump.skl\n"), std::string::npos) << out;

    fs::create_directories("none");
    EXPECT_EQ(RunTool(&Tester::RunOkfToSklTool, {"4", "3", "1", "1", "1", "1", "none"}, &out),
              Tester::kGlassToolBadKernel);
    EXPECT_NE(out.find("No kernel of the lattice none could be read.\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("none_kernel_dump.skl"));
}

TEST(GlassKernelTools, ReblurBlendFormulaAndMismatches) {
    ScopedWorkingDirectory cwd;
    const int w = 12, h = 10;
    const std::vector<double> distorted = Texture(w, h, 3), latent = AsymmetricPlanes(w, h, 3);
    WritePicture("d.png", distorted, w, h, 3);
    WritePicture("l.png", latent, w, h, 3);
    WriteSkl("k.skl", w, h, 3, 3, Grid(w, h, 3, 3, [](int, int) { return ShiftRight(); }));
    const LoadedPlanes d = LoadPlanes("d.png"), l = LoadPlanes("l.png");
    for (double ratio : {0.0, 1.0, 0.25}) {
        std::string out;
        ASSERT_EQ(RunTool(&Tester::RunGlassReblurBlendTool, {"d.png", "l.png", "o.png", "k.skl", std::to_string(ratio)},
                          &out),
                  0)
            << out;
        EXPECT_NE(out.find("Image size: [12 x 10 x 3].\nLoading glass kernel...\t Done. Computational time "),
                  std::string::npos);
        EXPECT_NE(out.find("Processing image d.png...\n\t channel 1...\n\t channel 2...\n\t channel 3...\n"),
                  std::string::npos);
        const LoadedPlanes o = LoadPlanes("o.png");
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double blurred = l.at(c, std::max(x - 1, 0), y);
                    EXPECT_NEAR(o.at(c, x, y), (1 - ratio) * d.at(c, x, y) + ratio * blurred, 1.0 / 255)
                        << ratio << " at " << c << ", " << x << ", " << y;
                }
    }

    std::string out;
    WriteSkl("small.skl", w - 1, h, 3, 3, Grid(w - 1, h, 3, 3, [](int, int) { return ShiftRight(); }));
    EXPECT_EQ(RunTool(&Tester::RunGlassReblurBlendTool, {"d.png", "l.png", "o.png", "small.skl", "1"}, &out),
              Tester::kGlassToolBadKernel);
    EXPECT_NE(out.find("The kernel matrix of small.skl is 110 x 110, but the images have 12 x 10 = 120 pixels.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(RunTool(&Tester::RunGlassReblurBlendTool, {"d.png", "l.png", "o.png", "none.skl", "1"}, &out),
              Tester::kGlassToolBadKernel);
    WritePicture("l2.png", Texture(w, h - 1, 3), w, h - 1, 3);
    EXPECT_EQ(RunTool(&Tester::RunGlassReblurBlendTool, {"d.png", "l2.png", "o.png", "k.skl", "1"}, &out),
              Tester::kGlassToolUnreadableImage);
    EXPECT_NE(out.find("The image l2.png is 12 x 9 x 3, not 12 x 10 x 3.\n"), std::string::npos) << out;

    // A ratio that is not a number makes every sample NaN: no picture is written as success.
    fs::remove("o.png");
    EXPECT_LT(RunTool(&Tester::RunGlassReblurBlendTool, {"d.png", "l.png", "o.png", "k.skl", "nan"}, &out), 0) << out;
    EXPECT_FALSE(fs::exists("o.png"));
}

// The sequence tools read their grid one folder up.
TEST(GlassKernelTools, SequenceReblurAndPrunedDeconvolution) {
    ScopedWorkingDirectory base;
    fs::create_directories("run");
    const int w = 12, h = 10;
    WriteSgt("glassKernelSaveFile_45x45_v1.sgt", w, h, 3, 3, Grid(w, h, 3, 3, [](int, int) { return ShiftRight(); }));
    fs::current_path("run");
    for (int i : {1, 2})
        WritePicture(Numbered("latent_image_seq/vesk_latent_%05d.png", i), AsymmetricPlanes(w, h, 3), w, h, 3);
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunSequenceReblurTool, {"1", "2"}, &out), 0) << out;
    EXPECT_NE(out.find("Converting kernels into SparseMatrix...\nProcessing image ID 00001...\nProcessing image ID "
                       "00002...\n"),
              std::string::npos)
        << out;
    const LoadedPlanes in = LoadPlanes("latent_image_seq/vesk_latent_00002.png");
    const LoadedPlanes blurred = LoadPlanes("distort_image_seq/vesk_filtered_00002.png");
    ASSERT_TRUE(blurred.ok());
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x) EXPECT_NEAR(blurred.at(1, x, y), in.at(1, x - 1, y), 1.0 / 255);

    // Negative indices name their files as "%05d" writes them; a start after the end re-blurs nothing.
    fs::copy("latent_image_seq/vesk_latent_00002.png", "latent_image_seq/vesk_latent_-0001.png");
    ASSERT_EQ(RunTool(&Tester::RunSequenceReblurTool, {"-1", "-1"}, &out), 0) << out;
    EXPECT_EQ(ReadFileBytes("distort_image_seq/vesk_filtered_-0001.png"),
              ReadFileBytes("distort_image_seq/vesk_filtered_00002.png"));
    fs::remove_all("distort_image_seq");
    ASSERT_EQ(RunTool(&Tester::RunSequenceReblurTool, {"2", "1"}, &out), 0) << out;
    EXPECT_NE(out.find("No frame to re-blur: the start index 2 comes after the end index 1.\n"), std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists("distort_image_seq"));

    // A grey frame is refused, not read as three planes.
    const std::vector<double> grey(w * h, 0.5);
    ASSERT_TRUE(WriteGreyPng("latent_image_seq/vesk_latent_00003.png", grey.data(), w, h));
    EXPECT_EQ(RunTool(&Tester::RunSequenceReblurTool, {"1", "3"}, &out), Tester::kGlassToolUnreadableImage);
    EXPECT_NE(out.find("The image latent_image_seq/vesk_latent_00003.png is 12 x 10 x 1, not 12 x 10 x 3.\n"),
              std::string::npos)
        << out;

    // Kernels of 0.55 and 0.45: keeping the largest value leaves the identity, so restoring
    // unblurred frames changes them little (the two-tap kernel would make them ring).
    fs::current_path("..");
    WriteSgt("glassKernelSaveFile_45x45_v1.sgt", w, h, 3, 3,
             Grid(w, h, 3, 3, [](int, int) { return std::vector<double>{0, 0, 0, 0, 0.55, 0.45, 0, 0, 0}; }));
    fs::current_path("run");
    const std::vector<double> frame = Texture(w, h, 3);
    for (int i = 1; i <= 15; ++i) WritePicture(Numbered("distort/vesk_filtered_%05d.png", i), frame, w, h, 3);
    // Counts below 1 are refused by the command line's range before any frame is restored; a count
    // of the nine values of a 3 x 3 kernel or more leaves the kernels as they are.
    for (const char* k : {"0", "-2"}) {
        EXPECT_EQ(RunTool(&Tester::RunTopValuesDeconvTest, {k}, &out), Tester::kGlassToolBadArguments) << k;
        EXPECT_FALSE(fs::exists("restored")) << k;
    }
    ASSERT_EQ(RunTool(&Tester::RunTopValuesDeconvTest, {"9"}, &out), 0) << out;
    const std::vector<uint8_t> unpruned = ReadFileBytes("restored/vesk_filtered_00015_out1.png");
    for (const char* k : {"10", "2147483647"}) {
        fs::remove_all("restored");
        ASSERT_EQ(RunTool(&Tester::RunTopValuesDeconvTest, {k}, &out), 0) << out;
        EXPECT_EQ(ReadFileBytes("restored/vesk_filtered_00015_out1.png"), unpruned) << k;
    }
    // A frame of the fifteen missing: refused before the grid is read, no frame restored.
    fs::remove_all("restored");
    fs::rename("distort/vesk_filtered_00007.png", "frame7.png");
    EXPECT_EQ(RunTool(&Tester::RunTopValuesDeconvTest, {"1"}, &out), Tester::kGlassToolUnreadableImage);
    EXPECT_NE(out.find("Cannot load image distort/vesk_filtered_00007.png.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Loading glass kernel"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("restored"));
    fs::rename("frame7.png", "distort/vesk_filtered_00007.png");
    ASSERT_EQ(RunTool(&Tester::RunTopValuesDeconvTest, {"1"}, &out), 0) << out;
    EXPECT_NE(out.find("Picking top 1 values for each kernel...\n"), std::string::npos);
    const LoadedPlanes original = LoadPlanes("distort/vesk_filtered_00015.png");
    const LoadedPlanes restored = LoadPlanes("restored/vesk_filtered_00015_out1.png");
    ASSERT_TRUE(restored.ok());
    EXPECT_GT(Psnr(restored.samples, original.samples), 30.0);
}

// Kernels of 0.3, 0.3, 0.2, 0.2 keep both tied largest values with k = 1 (then 0.5 each): frames
// blurred by that two-tap kernel come back sharper. Keeping one of the ties would leave the
// identity, which restores nothing.
TEST(GlassKernelTools, PrunedDeconvolutionKeepsTiedValues) {
    ScopedWorkingDirectory base;
    const int w = 24, h = 20;
    WriteSgt("glassKernelSaveFile_45x45_v1.sgt", w, h, 3, 3,
             Grid(w, h, 3, 3, [](int, int) { return std::vector<double>{0, 0.2, 0, 0, 0.3, 0.3, 0, 0.2, 0}; }));
    fs::create_directories("run");
    fs::current_path("run");
    std::vector<double> sharp;
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> plane = kernel_test::SceneTexture(w, h, 20 + c);
        sharp.insert(sharp.end(), plane.begin(), plane.end());
    }
    const std::vector<double> twoTaps = {0, 0, 0, 0, 0.5, 0.5, 0, 0, 0};
    const std::vector<double> blurred =
        kernel_field::Blur(sharp, w, h, 3, Grid(w, h, 3, 3, [&](int, int) { return twoTaps; }), 3, 3);
    for (int i = 1; i <= 15; ++i) WritePicture(Numbered("distort/vesk_filtered_%05d.png", i), blurred, w, h, 3);
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunTopValuesDeconvTest, {"1"}, &out), 0) << out;
    const double before = Psnr(LoadPlanes("distort/vesk_filtered_00001.png").samples, sharp);
    const double after = Psnr(LoadPlanes("restored/vesk_filtered_00001_out1.png").samples, sharp);
    std::printf("pruned deconvolution (tied values kept): blurred %.2f dB, restored %.2f dB\n", before, after);
    EXPECT_GE(after, before + 3.0);
}

TEST(GlassKernelTools, DensityMapCountsEveryPixelsEntries) {
    ScopedWorkingDirectory cwd;
    const int w = 6, h = 5;
    std::vector<double> single = {0, 0, 0, 0, 1, 0, 0, 0, 0}, full(9, 1.0 / 9);
    WriteSgt("uniform.sgt", w, h, 3, 3, Grid(w, h, 3, 3, [&](int, int) { return single; }));
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunKernelDensityTool, {"uniform.sgt"}, &out), 0) << out;
    for (double v : LoadPlanes("glassKernelElementDensity_01.png").samples) EXPECT_EQ(v, 0.0);  // no range: black

    // Pixel (3, 2) has nine entries, (0, 0) four (its clamped taps meet), the others one.
    WriteSgt("mixed.sgt", w, h, 3, 3,
             Grid(w, h, 3, 3, [&](int x, int y) { return (x == 3 && y == 2) || (x == 0 && y == 0) ? full : single; }));
    ASSERT_EQ(RunTool(&Tester::RunKernelDensityTool, {"mixed.sgt"}, &out), 0) << out;
    const LoadedPlanes density = LoadPlanes("glassKernelElementDensity_01.png");
    EXPECT_EQ(density.at(0, 3, 2), 1.0);
    EXPECT_NEAR(density.at(0, 0, 0), 3.0 / 8, 1.0 / 255);
    EXPECT_EQ(density.at(0, 5, 4), 0.0);
}

// The user's road: a synthetic set calibrated by the calibration tool (every pixel), the lattice
// converted by the conversion tool, and a held-out picture blurred by the same field restored by
// the deblur program with that .skl.
TEST(GlassKernelTools, CalibratedLatticeBecomesASklThatRestoresAHeldOutPicture) {
    ScopedWorkingDirectory cwd;
    const int w = 40, h = 30, k = 7, frames = 20;
    const std::vector<double> field = kernel_field::Field(w, h, k, k);
    for (int i = 1; i <= frames; ++i) {
        const std::string latent = Numbered("latent_calib/image_index_%05d.png", i);
        WritePicture(latent, kernel_field::Noise(w, h, 3, 300 + i), w, h, 3);
        const LoadedPlanes sharp = LoadPlanes(latent);
        WritePicture(Numbered("distort_calib/image_index_%05d.png", i),
                     kernel_field::Blur(sharp.samples, w, h, 3, field, k, k), w, h, 3);
    }
    CSystemInitializer::Startup();
    std::string out;
    const int calibrated = RunTool(&Tester::RunCalibrationTool, {"0", "-1", "7", "7", "1", "20"}, &out);
    CSystemInitializer::Shutdown();
    ASSERT_EQ(calibrated, 0) << out.substr(0, 2000);
    EXPECT_EQ(out.find("Image size: [40 x 30 x 3]. Calibration input images: 1-20, 20 in total.\nPre-set kernel size "
                       "[7x7].\n"),
              0u);
    const std::string lattice = "_kernel_saves_calib_001-020_[007x007]_";
    // Every pixel's kernel close to the field's; windows that reach past the edge repeat pixels.
    double worstInside = 0.0, worstAtEdges = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<double> kernel(k * k);
            int fileW = 0, fileH = 0;
            ASSERT_EQ(ReadOkfFile(kernel.data(), k * k, &fileW, &fileH, OkfName(lattice, w, x, y).c_str()), 0);
            const double e = kernel_field::RelativeError(
                kernel.data(), field.data() + (static_cast<size_t>(y) * w + x) * k * k, k * k);
            const bool inside = x >= k / 2 && x + k / 2 < w && y >= k / 2 && y + k / 2 < h;
            double& worst = inside ? worstInside : worstAtEdges;
            worst = std::max(worst, e);
        }
    EXPECT_LT(worstInside, 0.08);
    ASSERT_EQ(RunTool(&Tester::RunOkfToSklTool, {"40", "30", "7", "7", "1", "1", lattice}, &out), 0) << out;

    std::vector<double> sharp;
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> plane = kernel_test::SceneTexture(w, h, 60 + c);
        sharp.insert(sharp.end(), plane.begin(), plane.end());
    }
    WritePicture("heldout.png", kernel_field::Blur(sharp, w, h, 3, field, k, k), w, h, 3);
    const ProgramRun run =
        RunProgram(DEBLUR_EXE, {"heldout.png", "restored.png", lattice + "_kernel_dump.skl", "0.00002"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const double before = Psnr(LoadPlanes("heldout.png").samples, sharp);
    const double after = Psnr(LoadPlanes("restored.png").samples, sharp);
    std::printf(
        "calibration tool -> conversion tool -> deblur: held-out picture blurred %.2f dB, restored %.2f dB; worst "
        "kernel error %.4f inside, %.4f at the edges\n",
        before, after, worstInside, worstAtEdges);
    EXPECT_GE(after, before + 3.0);
}

// A location gives one equation per picture channel (three here); its first least-squares system
// (the coarsest level's, every value free) needs at least as many as its kernel values, or the
// calibration refuses before it creates its folder.
TEST(GlassKernelTools, CalibrationRefusesFewerEquationsThanTheFirstLevelsValues) {
    const struct {
        int pairs;
        const char* kernel;
        const char* message;  // null: calibrates
    } cases[] = {
        {1, "5",
         "Cannot calibrate 5 x 5 kernels from 1 picture pair: a location gives 3 equations (one per picture "
         "channel), fewer than the 25 values of its kernel at the coarsest level (5 x 5); at least 9 pairs "
         "are needed.\n"},
        // 40 x 40 kernels are solved from 5 x 5 upwards (four levels).
        {2, "40",
         "Cannot calibrate 40 x 40 kernels from 2 picture pairs: a location gives 6 equations (one per "
         "picture channel), fewer than the 25 values of its kernel at the coarsest level (5 x 5); at least "
         "9 pairs are needed.\n"},
        {2, "3", "from 2 picture pairs: a location gives 6 equations"},
        {3, "3", nullptr},
    };
    for (const auto& c : cases) {
        ScopedWorkingDirectory cwd;
        WriteCalibrationSet(c.pairs, 4, 3, 3);
        CSystemInitializer::Startup();
        std::string out;
        const int result =
            RunTool(&Tester::RunCalibrationTool, {"0", "-1", c.kernel, c.kernel, "1", std::to_string(c.pairs)}, &out);
        CSystemInitializer::Shutdown();
        const std::string folder = Numbered("_kernel_saves_calib_001-%03d_[", c.pairs) +
                                   Numbered("%03dx", std::stoi(c.kernel)) + Numbered("%03d]_", std::stoi(c.kernel));
        if (c.message) {
            EXPECT_EQ(result, Tester::kGlassToolFailed) << out;
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_FALSE(fs::exists(folder)) << folder;
        } else {
            EXPECT_EQ(result, Tester::kGlassToolOk) << out;
            EXPECT_TRUE(fs::exists(OkfName(folder, 4, 3, 2))) << folder;
        }
    }
}

// Six RGB pairs give 18 equations a location, enough for the coarsest level of the kernels
// below; what stops them is memory.
TEST(GlassKernelTools, CalibrationBeyondMemoryIsRefusedFirst) {
    ScopedWorkingDirectory cwd;
    WriteCalibrationSet(6, 2, 1, 3);
    // 1024 x 1024 kernels (the largest the command line takes): dense systems of (1.05e6)^2
    // values a location, refused before any is made and before the lattice folder is created.
    CSystemInitializer::Startup();
    std::string out;
    const int result = RunTool(&Tester::RunCalibrationTool, {"0", "-1", "1024", "1024", "1", "6"}, &out);
    CSystemInitializer::Shutdown();
    EXPECT_EQ(result, Tester::kGlassToolFailed);
    EXPECT_NE(out.find("Cannot calibrate 1024 x 1024 kernels: a location's dense system needs "), std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists("_kernel_saves_calib_001-006_[1024x1024]_"));
}

TEST(GlassKernelTools, CalibrationThatRunsOutOfMemoryEndsWithAMessage) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "an address-space limit cannot serve AddressSanitizer";
    ScopedWorkingDirectory cwd;
    WriteCalibrationSet(6, 2, 1, 3);
    // 127 x 127 kernels (about 10 GB a location) with the address space limited to 1 GB: the
    // coarse levels fit, the finest level's priors (2 GB) throw inside the parallel loop over the
    // row's locations; the program says so and ends with the tool's failure instead of aborting.
    // (A machine with less than 10 GB refuses them before, with the message of the test above.)
    const ProgramRun run = RunProgramWithMemoryLimit(
        DEBLUR_TOOLS_EXE, {"RunCalibrationTool", "0", "-1", "127", "127", "1", "6"}, int64_t{1} << 30);
    EXPECT_EQ(run.exitStatus, 252) << run.output;
    EXPECT_TRUE(
        run.output.find("Not enough memory to estimate the 127 x 127 kernel at (0, 0).\n") != std::string::npos ||
        run.output.find("Cannot calibrate 127 x 127 kernels: a location's dense system needs ") != std::string::npos)
        << run.output;
}
