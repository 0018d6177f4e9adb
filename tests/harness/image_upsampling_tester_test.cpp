// The image upsampling experiments on small pictures in a temporary working directory: each
// writes its enlargement (or phases) at the right size, and refuses missing or unfit inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/image_upsampling_tester.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

// A failed ASSERT leaves only this helper, not the calling test, which goes on with the file
// missing or incomplete. The macro also requires the function to return void.
void Write(const std::string& name, int width, int height, int channels) {
    const std::vector<double> planes = Texture(width, height, channels);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), width, height, channels, name.c_str()), 0) << name;
}

struct Info {
    int width = 0, height = 0, channels = 0;
    // EXPECT_EQ compares through this operator, so one check covers both sizes and the channel
    // count.
    bool operator==(const Info& o) const { return width == o.width && height == o.height && channels == o.channels; }
};

Info InfoOf(const std::string& name) {
    // The sizes start at 0, which no expected output has, and the return value of the call below
    // is not looked at.
    Info info;
    CMySimpleImageIO::GetImageInfo(name.c_str(), &info.width, &info.height, &info.channels);
    return info;
}

TEST(ImageUpsamplingTester, ExperimentsWriteTheirResultsAtTheirSizes) {
    ScopedWorkingDirectory dir;
    // The experiments use paths with folders, so these must exist before anything is written into
    // them. create_directories also makes the parent, here velmora for fishExample1.
    fs::create_directories("watch");
    fs::create_directories("velmora/fishExample1");
    Write("watch/watch_nn1.png", 12, 12, 3);
    Write("watch/watch_ref.png", 48, 48, 3);
    Write("velmora/fishExample1/0020.png", 10, 8, 3);
    // Halved in both directions this gives phases of 32 x 24, the same size as the three frames
    // written below, so the split's output can be blended with them.
    Write("velmora/inFrameOrig3.png", 64, 48, 3);
    // The phase split leaves "velmora/inFrame04_3.png", the blending's fourth frame.
    for (const char* name : {"velmora/inFrame01_4.png", "velmora/inFrame02_4.png", "velmora/inFrame03_4.png"})
        Write(name, 32, 24, 3);
    Write("tl.png", 10, 8, 3);
    Write("0023.png", 20, 18, 3);

    // The order of the cases matters: the phase split has to run before the blending, which reads
    // a frame that the split writes.
    const struct {
        int (*experiment)();
        std::vector<std::pair<std::string, Info>> outputs;
    } cases[] = {
        {&CImageUpsamplingTester::RunSRImageEngineTest, {{"watch/outputImage1.png", {48, 48, 3}}}},
        {&CImageUpsamplingTester::RunSRImageEngine3Test, {{"velmora/fishExample1/0020_out_2.png", {20, 16, 3}}}},
        {&CImageUpsamplingTester::RunPhaseSplitTest,
         {{"velmora/inFrame01_3.png", {32, 24, 3}}, {"velmora/inFrame04_3.png", {32, 24, 3}}}},
        {&CImageUpsamplingTester::RunErrorMapBlendingTest,
         {{"velmora/outFrame09.png", {64, 48, 3}}, {"velmora/errorMap06.png", {64, 48, 3}}}},
        {&CImageUpsamplingTester::RunUpsampleImageTest, {{"tl_x2_1.4_0.7_1.05.png", {20, 16, 3}}}},
        {&CImageUpsamplingTester::RunPaddedUpsampleTest, {{"0023_x2_1.28_0.5_1.05.png", {40, 36, 3}}}},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const int result = c.experiment();
        const std::string output = testing::internal::GetCapturedStdout();
        // The captured text is printed only when the code is wrong, so that the experiment's own
        // message explains the failure.
        EXPECT_EQ(result, CImageUpsamplingTester::kUpsamplingOk) << output;
        for (const auto& [name, info] : c.outputs) EXPECT_EQ(InfoOf(name), info) << name;
    }
}

TEST(ImageUpsamplingTester, ExperimentsRefuseMissingAndUnfitInputs) {
    ScopedWorkingDirectory dir;
    fs::create_directories("velmora");
    Write("velmora/inFrameOrig3.png", 9, 8, 1);  // odd width
    Write("velmora/inFrame01_4.png", 8, 6, 1);
    Write("velmora/inFrame02_4.png", 8, 6, 1);
    Write("velmora/inFrame03_4.png", 8, 4, 1);  // another size
    // The phase split is refused in this test and cannot supply this frame, so it is written here.
    // It has the first frame's size, which leaves the third as the only one that differs.
    Write("velmora/inFrame04_3.png", 8, 6, 1);
    // Frames of unequal size return the same code as a missing file, whereas an odd size for the
    // split returns kUpsamplingFailed. The last message says x 3 although the frames were written
    // from one plane.
    const struct {
        int (*experiment)();
        int result;
        const char* output;
    } cases[] = {
        {&CImageUpsamplingTester::RunUpsampleImageTest, CImageUpsamplingTester::kUpsamplingInputMissing,
         "Cannot open file tl.png\n"},
        {&CImageUpsamplingTester::RunSRImageEngineTest, CImageUpsamplingTester::kUpsamplingInputMissing,
         "Cannot open file watch/watch_nn1.png\n"},
        {&CImageUpsamplingTester::RunPhaseSplitTest, CImageUpsamplingTester::kUpsamplingFailed,
         "The phase split needs even sizes; the image is 9 x 8.\n"},
        {&CImageUpsamplingTester::RunErrorMapBlendingTest, CImageUpsamplingTester::kUpsamplingInputMissing,
         "velmora/inFrame03_4.png is 8 x 4 x 3, unlike velmora/inFrame01_4.png (8 x 6 x 3).\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const int result = c.experiment();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(result, c.result) << c.output;
    }

    // The guide of the single-image engine must be four times the input's size.
    fs::create_directories("watch");
    // Written only after the loop, because its second case needs this file to be missing.
    Write("watch/watch_nn1.png", 12, 12, 3);
    // Four times 12 is 48, so only the width is wrong here and a check of the height alone would
    // let it pass.
    Write("watch/watch_ref.png", 40, 48, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CImageUpsamplingTester::RunSRImageEngineTest(), CImageUpsamplingTester::kUpsamplingFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The reference picture is 40 x 48, not the output size 48 x 48.\n");
    // The refusal has to come before anything is saved.
    EXPECT_FALSE(fs::exists("watch/outputImage1.png"));
}

}  // namespace
