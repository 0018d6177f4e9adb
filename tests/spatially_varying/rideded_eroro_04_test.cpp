// The multi-level pipeline's steps on their own: level counts and sizes, the pyramid's folders,
// pictures and refusals, and the later steps' handling of missing or unfitting inputs.
#include "spatially_varying/rideded_eroro_04.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "tests/support/grey_picture.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Pipeline = CRidededEroro_04;

// Paths are relative, so a ScopedWorkingDirectory must be alive when this runs. ASSERT_EQ leaves
// only this helper: after a failed save the test is marked as failed, but the calling test goes
// on.
void WriteSource(int index, int width, int height) {
    const std::vector<double> picture = Texture(width, height, 3);
    char name[64];
    std::snprintf(name, sizeof name, "source/frame_%03d.png", index);
    fs::create_directories("source");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), width, height, 3, name), 0);
}

// The level goes in twice, as folder suffix and in the file name: ("dstrImgsLv", 2, 1) gives
// root/dstrImgsLv02/vesk_filtered_lv02_00001.png. The format has to stay in step with the
// pipeline's own patterns, or the checks look for files that no step writes.
std::string LevelPicture(const char* folder, int level, int index) {
    char name[128];
    std::snprintf(name, sizeof name, "root/%s%02d/vesk_filtered_lv%02d_%05d.png", folder, level, level, index);
    return name;
}

// The ASSERT ends the check when the picture cannot be read, so the zeros set here are not
// reported as a wrong size too.
void ExpectSize(const std::string& name, int width, int height) {
    int w = 0, h = 0, c = 0;
    ASSERT_EQ(CMySimpleImageIO::GetImageInfo(name.c_str(), &w, &h, &c), 0) << name;
    EXPECT_EQ(w, width) << name;
    EXPECT_EQ(h, height) << name;
}

// Passes one kernel side as both width and height. The capture is closed before returning because
// GoogleTest allows only one stdout capture at a time.
int BuildPyramid(int first, int last, int kernel, double ratio, int* levels, std::string* out) {
    testing::internal::CaptureStdout();
    const int result = Pipeline::BuildDistortedPyramid("source/frame_%03d.png", Pipeline::kDistortedLevelPattern,
                                                       "root/", first, last, kernel, kernel, ratio, levels);
    *out = testing::internal::GetCapturedStdout();
    return result;
}

}  // namespace

TEST(GlassPipelineSteps, LevelCountsAndSizes) {
    // The expected counts fit the number of levels whose shrunk kernel side is still above 3,
    // taken from the smaller side: 9 at 0.618 gives 9, 5.56, 3.44 and then 2.12, so 3 levels; 45 x
    // 23 counts like 23 x 23.
    const struct {
        int kW, kH;
        double ratio;
        int levels;
    } counts[] = {{45, 45, 0.618, 6}, {23, 23, 0.618, 5}, {21, 21, 0.618, 5}, {45, 23, 0.618, 5},
                  {9, 9, 0.55, 2},    {9, 9, 0.618, 3},   {3, 3, 0.618, 0},   {4, 4, 0.618, 1}};
    for (const auto& c : counts)
        EXPECT_EQ(Pipeline::LevelCount(c.kW, c.kH, c.ratio), c.levels) << c.kW << " x " << c.kH << " at " << c.ratio;
    EXPECT_LE(Pipeline::LevelCount(2, 2, 0.618), 0);
    // Near 1 the count passes an int (the largest double below 1: about 1.2e16 levels).
    EXPECT_GT(Pipeline::LevelCount(45, 45, 0.9999999999), INT_MAX);
    // The bound lies far beyond 32 bits, so the count has to come back in a wider type and be
    // checked before it is narrowed to an int.
    EXPECT_GT(Pipeline::LevelCount(45, 45, 0.99999999999999989), int64_t{1} << 53);
    // A side of 3 has no level at 0.618 either; a ratio next to 1 must not turn that zero into a
    // huge count.
    EXPECT_EQ(Pipeline::LevelCount(3, 3, 0.99999999999999989), 0);

    // 360 x 240 at 0.618: level 2 is 222 x 148; the kernels of 45 shrink to 28, 18, 11, 7.
    EXPECT_EQ(Pipeline::LevelImageSize(360, 0.618, 1), 360);
    // Level 1 is the full size, so level 2 has shrunk once. Picture sizes are cut down to whole
    // pixels: 222.48 becomes 222.
    EXPECT_EQ(Pipeline::LevelImageSize(360, 0.618, 2), 222);
    EXPECT_EQ(Pipeline::LevelImageSize(240, 0.618, 2), 148);
    std::vector<int> kernels;
    for (int level = 1; level <= 5; ++level) kernels.push_back(Pipeline::LevelKernelSize(45, 0.618, level));
    // Kernel sizes go up instead, each from the full 45: 27.81 gives 28, 17.19 gives 18, 10.62
    // gives 11 and 6.57 gives 7.
    EXPECT_EQ(kernels, (std::vector<int>{45, 28, 18, 11, 7}));
}

TEST(GlassPipelineSteps, PyramidWritesEveryLevelAndNothingWhenAFrameIsMissing) {
    ScopedWorkingDirectory cwd;
    // Frame 4 exists beyond the gap, so frame 3 alone can cause the refusal, and the later run
    // over 1 to 2 has a source picture it must leave out.
    for (int i : {1, 2, 4}) WriteSource(i, 40, 30);
    int levels = 0;
    std::string out;
    // Frame 3 is missing: every frame is read before the first folder is made, so nothing is left.
    EXPECT_EQ(BuildPyramid(1, 4, 9, 0.618, &levels, &out), Pipeline::kPipelineMissingInput);
    // The level count is stored even though the call is refused.
    EXPECT_EQ(levels, 3);
    EXPECT_EQ(out, "Cannot open file source/frame_003.png\n");
    EXPECT_FALSE(fs::exists("root"));

    ASSERT_EQ(BuildPyramid(1, 2, 9, 0.618, &levels, &out), Pipeline::kPipelineOk) << out;
    EXPECT_EQ(out,
              "Resampling from 1 to 2...\nImage source/frame_001.png loaded.\nImage source/frame_002.png loaded.\n");
    for (int i : {1, 2}) {
        ExpectSize(LevelPicture("dstrImgsLv", 1, i), 40, 30);
        ExpectSize(LevelPicture("dstrImgsLv", 2, i), 24, 18);  // int(0.618 x 40) x int(0.618 x 30)
        // 0.381924 x 40 = 15.28 and 0.381924 x 30 = 11.46, both cut down.
        ExpectSize(LevelPicture("dstrImgsLv", 3, i), 15, 11);  // 0.618^2 by repeated multiplication
    }
    EXPECT_FALSE(fs::exists(LevelPicture("dstrImgsLv", 1, 4)));
    EXPECT_FALSE(fs::exists("root/dstrImgsLv04"));
}

TEST(GlassPipelineSteps, PyramidWithoutLevelsOrPixelsWritesNothing) {
    ScopedWorkingDirectory cwd;
    WriteSource(1, 12, 8);
    // Starts at a value no call here yields, so the 0 expected below proves that the pipeline
    // stored it.
    int levels = 7;
    std::string out;
    EXPECT_EQ(BuildPyramid(1, 1, 3, 0.618, &levels, &out), Pipeline::kPipelineOk);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists("root"));

    // 45 x 45 kernels need 6 levels: an 8-row picture has no row left at level 6.
    EXPECT_EQ(BuildPyramid(1, 1, 45, 0.618, &levels, &out), Pipeline::kPipelineBadSettings);
    // At level 6 the ratio has been applied five times: 8 x 0.0901 = 0.72 rows, cut down to 0,
    // while the 12 columns would still leave 1.
    EXPECT_NE(out.find("is too small for 6 levels"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("root"));
    // At ratio 1 the kernel never shrinks, so no finite level count exists.
    EXPECT_EQ(BuildPyramid(1, 1, 9, 1.0, &levels, &out), Pipeline::kPipelineBadSettings);
    EXPECT_EQ(BuildPyramid(1, 1, 9, 0.9999999999, &levels, &out), Pipeline::kPipelineBadSettings);
    EXPECT_NE(out.find("more than 2147483647 levels"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("root"));
}

TEST(GlassPipelineSteps, LaterStepsReportMissingAndUnfittingPictures) {
    ScopedWorkingDirectory cwd;
    for (int i : {1, 2}) WriteSource(i, 80, 60);  // level 3 keeps the 20 rows the doubling pads from
    int levels = 0;
    std::string out;
    ASSERT_EQ(BuildPyramid(1, 2, 9, 0.618, &levels, &out), 0);

    // Doubling goes on past a missing picture and then reports it.
    testing::internal::CaptureStdout();
    // The range asks for frames 1 to 3 while only two were written, so the last one is missing.
    EXPECT_EQ(Pipeline::UpsampleLevelImages("root/", Pipeline::kDistortedLevelPattern, Pipeline::kDoubledPattern, 3, 1,
                                            3, 1.5),
              Pipeline::kPipelineMissingInput);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot open file root/dstrImgsLv03/vesk_filtered_lv03_00003.png.\n"), std::string::npos) << out;
    // Level 3 is 30 x 22 (30.55 and 22.92 cut down). The doubled size shows a factor of two, not
    // the 1.5 passed last.
    ExpectSize(LevelPicture("upsmpImgsLv", 3, 1), 60, 44);
    ExpectSize(LevelPicture("upsmpImgsLv", 3, 2), 60, 44);

    // Size matching: the doubled level-3 pictures to the size of level 2.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Pipeline::MatchLevelSizes("root/", Pipeline::kDistortedLevelPattern, Pipeline::kDoubledPattern,
                                        Pipeline::kMatchedPattern, 2, 1, 2),
              0);
    testing::internal::GetCapturedStdout();
    // 0.618 x 80 = 49.44 and 0.618 x 60 = 37.08, so the 60 x 44 picture has to come down to 49 x
    // 37.
    ExpectSize(LevelPicture("sizeMatchedInitLv", 2, 2), 49, 37);

    // A grey picture among colour ones is refused, not read past.
    const std::vector<double> grey(49 * 37, 0.5);
    // Replaces frame 2 of level 2 by a grey picture of the same width and height, leaving the
    // channel count as the only mismatch. It comes after the size matching, which still needs the
    // colour picture.
    ASSERT_TRUE(WriteGreyPng(LevelPicture("dstrImgsLv", 2, 2), grey.data(), 49, 37));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Pipeline::EstimateLevelKernels("root/", Pipeline::kDistortedSetPattern, Pipeline::kMatchedSetPattern,
                                             Pipeline::kGridPattern, 2, 0.618, 1, 2, 9, 9),
              Pipeline::kPipelineMissingInput);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "The image root/dstrImgsLv02/vesk_filtered_lv02_00002.png is 49 x 37 x 1, not 49 x 37 x 3.\n");

    // Recovery without the level's grid.
    testing::internal::CaptureStdout();
    // The refused estimate above left no grid behind, which is what this call runs into.
    EXPECT_EQ(Pipeline::RecoverLevelImages("root/", Pipeline::kDistortedLevelPattern, Pipeline::kReconstructedPattern,
                                           Pipeline::kGridPattern, 2, 1, 2, 1e-3),
              Pipeline::kPipelineMissingInput);
    out = testing::internal::GetCapturedStdout();
    // This is the whole output, so the missing grid is reported alone, without a word about the
    // grey frame 2.
    EXPECT_EQ(out, "Cannot open file \"root/glassKernels/glass_kernel_lv02.sgt\".\n");
}
