// The multi-level blind calibration run whole on a small synthetic set (nine 96 x 64 colour
// pictures blurred by a smoothly varying field of 9 x 9 kernels, two levels at the ratio 0.55; the
// 27 equations of a location cover the 25 values of its coarsest, 5 x 5 kernel):
// every level's pictures and grids in the tree with their sizes, the drivers' lines, and a failing
// step stopping the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "spatially_varying/rideded_eroro_04.h"
#include "spatially_varying/rideded_eroro_tester.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/kernel_field.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Tester = CRidededEroroTester;

constexpr int kWidth = 96, kHeight = 64, kKernel = 9, kFrames = 9;

// The distorted set "distort_blind/image_index_%05d.png": textured scenes blurred by the field.
void WriteDistortedSet() {
    fs::create_directories("distort_blind");
    const std::vector<double> field = kernel_field::Field(kWidth, kHeight, kKernel, kKernel);
    for (int i = 1; i <= kFrames; ++i) {
        std::vector<double> sharp;
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> plane = kernel_test::SceneTexture(kWidth, kHeight, 10 * i + c);
            sharp.insert(sharp.end(), plane.begin(), plane.end());
        }
        const std::vector<double> blurred = kernel_field::Blur(sharp, kWidth, kHeight, 3, field, kKernel, kKernel);
        char name[64];
        std::snprintf(name, sizeof name, "distort_blind/image_index_%05d.png", i);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), kWidth, kHeight, 3, name), 0);
    }
}

Tester::GlassPipelineSettings SmallSettings(int frames = kFrames) {
    return Tester::GlassPipelineSettings{"distort_blind/image_index_%05d.png",
                                         CRidededEroro_04::kRootFolder,
                                         1,
                                         frames,
                                         kKernel,
                                         kKernel,
                                         0.55,
                                         1e-4,
                                         true};
}

void ExpectPictures(const std::string& folder, const char* level, int width, int height) {
    for (int i = 1; i <= kFrames; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "lvTmpDirectory/%s/vesk_filtered_lv%s_%05d.png", folder.c_str(), level, i);
        int w = 0, h = 0, c = 0;
        ASSERT_EQ(CMySimpleImageIO::GetImageInfo(name, &w, &h, &c), 0) << name;
        EXPECT_EQ(w, width) << name;
        EXPECT_EQ(h, height) << name;
        EXPECT_EQ(c, 3) << name;
    }
}

class GlassPipeline : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
    ScopedWorkingDirectory cwd_;
};

}  // namespace

TEST_F(GlassPipeline, RunsBothLevelsAndWritesTheTree) {
    WriteDistortedSet();
    testing::internal::CaptureStdout();
    const int result = Tester::RunGlassPipeline(SmallSettings());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0) << out;

    // Level 2 is int(0.55 x 96) x int(0.55 x 64); its doubles twice that; level 1 has the set's size.
    ExpectPictures("dstrImgsLv01", "01", 96, 64);
    ExpectPictures("dstrImgsLv02", "02", 52, 35);
    ExpectPictures("upsmpImgsLv02", "02", 104, 70);
    ExpectPictures("sizeMatchedInitLv01", "01", 96, 64);
    ExpectPictures("rcstrctedImgsLv01", "01", 96, 64);
    // One grid, for level 1 (the coarsest level gets none): 96 x 64 kernels of 9 x 9.
    EXPECT_EQ(fs::file_size("lvTmpDirectory/glassKernels/glass_kernel_lv01.sgt"), 16u + 96u * 64 * 81 * 8);
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator("lvTmpDirectory")) folders.push_back(entry.path().filename());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"dstrImgsLv01", "dstrImgsLv02", "glassKernels", "rcstrctedImgsLv01",
                                                 "sizeMatchedInitLv01", "upsmpImgsLv02"}));

    // The driver's lines in order; the last refinement (level 1) uses the weight itself.
    const char* lines[] = {"Start building image pyramid.\n",
                           "Resampling from 1 to 9...\n",
                           "Done building image pyramid. Running time: ",
                           "Start upsampling images in Lv. 02.\n",
                           "Done upsampling images in Lv. 02. Running time: ",
                           "Start image matching in Lv. 01.\n",
                           "Start kernel estimation in Lv. 01.\n",
                           "Start latent image recovery in Lv. 01, dcv_weight: 0.000100.\n",
                           "Start kernel refinement, iter: 02, in Lv. 01.\n",
                           "Start latent image refinement, iter: 02, in Lv. 01, dcv_weight: 0.000100.\n",
                           "Done latent image refinement, iter: 02, in Lv. 01. Running time: ",
                           "DONE~!\n"};
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

// A picture of another size stops the run at the first step that takes a level's pictures
// together: its message, the driver's line naming the step, and the step's result.
TEST_F(GlassPipeline, AFailingStepStopsTheRunWithItsResult) {
    // No picture at all: the first step names the missing one and makes no folder.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::RunGlassPipeline(SmallSettings(2)), CRidededEroro_04::kPipelineMissingInput);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot open file distort_blind/image_index_00001.png\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists("lvTmpDirectory"));

    fs::create_directories("distort_blind");
    for (int i : {1, 2}) {
        const int height = i == 1 ? 40 : 38;
        const std::vector<double> picture = kernel_test::SceneTexture(48, height, i);
        std::vector<double> planes;
        for (int c = 0; c < 3; ++c) planes.insert(planes.end(), picture.begin(), picture.end());
        char name[64];
        std::snprintf(name, sizeof name, "distort_blind/image_index_%05d.png", i);
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), 48, height, 3, name), 0);
    }
    testing::internal::CaptureStdout();
    const int result = Tester::RunGlassPipeline(SmallSettings(2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, CRidededEroro_04::kPipelineMissingInput);
    EXPECT_NE(out.find("The image lvTmpDirectory/dstrImgsLv02/vesk_filtered_lv02_00002.png is 26 x 20 x 3, not 26 x "
                       "22 x 3.\nThe pipeline stopped: upsampling images in Lv. 02 failed.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Start image matching"), std::string::npos);
    EXPECT_FALSE(fs::exists("lvTmpDirectory/sizeMatchedInitLv01"));
}
