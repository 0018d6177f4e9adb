// The video super-resolution tools on a three-frame sequence in a temporary working directory,
// run through deblur-tools, and their refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/sr_video_engine_tester.h"
#include "platform/imaging/picture.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using imaging::Picture;

void WriteFrame(const std::string& name, int width, int height, int seed) {
    const std::vector<double> planes = Texture(width + seed, height, 3);
    Picture picture;
    ASSERT_TRUE(picture.Create24(width, height));
    const size_t n = static_cast<size_t>(width + seed) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * (width + seed) + x + seed;
            auto byte = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 1 ? 255 : v * 255); };
            picture.SetPixel(x, y, {byte(planes[i]), byte(planes[n + i]), byte(planes[2 * n + i])});
        }
    ASSERT_TRUE(picture.Save(name, imaging::kFormatPng));
}

std::pair<int, int> SizeOf(const std::string& name) {
    Picture picture;
    if (!picture.Load(name, imaging::kFormatPng)) return {0, 0};
    return {picture.Width(), picture.Height()};
}

int CountLines(const std::string& text, const std::string& start) {
    int count = 0;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) ++count;
    return count;
}

TEST(VideoSRTools, EnlargeAThreeFrameSequenceTwiceAndFourTimes) {
    ScopedWorkingDirectory dir;
    for (int n = 0; n < 3; ++n) WriteFrame("000" + std::to_string(n) + ".png", 24, 20, n);
    const struct {
        std::vector<std::string> arguments;
        int width, height;
        int timeLines;
    } runs[] = {
        {{"RunVideoSRTool", "24", "20", "0", "2"}, 48, 40, 0},
        {{"RunVideoSR2Tool", "24", "20", "0", "2", "2"}, 48, 40, 3},
        {{"RunVideoSR2Tool", "24", "20", "0", "2", "4"}, 96, 80, 3},
    };
    for (const auto& r : runs) {
        const ProgramRun run = RunProgram(DEBLUR_TOOLS_EXE, r.arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(run.output.rfind("frame no. 0000 \n", 0), 0u) << run.output;
        EXPECT_EQ(CountLines(run.output, "frame no. "), 3);
        EXPECT_NE(run.output.find("frame no. 0002 \n"), std::string::npos);
        EXPECT_EQ(CountLines(run.output, "time cost: "), r.timeLines);
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(SizeOf("output000" + std::to_string(n) + ".png"), (std::pair<int, int>{r.width, r.height}))
                << r.arguments[0] << " " << n;
        EXPECT_FALSE(fs::exists("output0003.png"));
    }

    // The second tool loads reference frames and ignores them.
    const std::vector<uint8_t> without = ReadFileBytes("output0001.png");  // scale 4, second tool
    fs::create_directories("orig_x2");
    for (int n = 0; n < 3; ++n) WriteFrame("orig_x2/x2_000" + std::to_string(n) + ".png", 96, 80, 5);
    ASSERT_EQ(RunProgram(DEBLUR_TOOLS_EXE, {"RunVideoSR2Tool", "24", "20", "1", "1", "4"}).exitStatus, 0);
    EXPECT_EQ(ReadFileBytes("output0001.png"), without);

    // The scale is a whole number, so "+4" and "04" are 4.
    for (const char* scale : {"+4", "04"}) {
        fs::remove("output0001.png");
        ASSERT_EQ(RunProgram(DEBLUR_TOOLS_EXE, {"RunVideoSR2Tool", "24", "20", "1", "1", scale}).exitStatus, 0);
        EXPECT_EQ(ReadFileBytes("output0001.png"), without) << scale;
    }
}

TEST(VideoSRTools, RefuseWhatTheyCannotRun) {
    ScopedWorkingDirectory dir;
    WriteFrame("0000.png", 24, 20, 0);
    WriteFrame("0002.png", 24, 20, 2);  // frame 1 is missing
    const struct {
        int (*tool)(int, char**);
        std::vector<std::string> arguments;
        int result;
        std::string output;  // its start
    } cases[] = {
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "24", "20", "0"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "Usage: .exe width height first last\n"},
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "24", "20", "0", "2"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "Usage: .exe width height first last scale\n"},
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "24", "20", "0", "2", "3"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "scale must be one of 2|4: 3\nUsage: .exe width height first last scale\n"},
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "24", "20", "-1", "2"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "first must be within [0,2147483647].\n"},
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "0", "20", "0", "2", "2"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "width must be greater than zero.\n"},
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "24", "abc", "0", "2"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "height must be a whole number: abc\n"},
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "24", "20", "0", "2", "2.0"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "scale must be one of 2|4: 2.0\n"},
        // The frames' size is compared before the engine allocates anything for the given one
        // (16000 x 48 frames would take gigabytes first).
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "16000", "48", "0", "2", "2"},
         CSRVideoEngineTester::kVideoToolFramesFailed,
         "Frame 0 (0000.png) is 24 x 20, not 16000 x 48.\n"},
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "24", "2147483647", "0", "2"},
         CSRVideoEngineTester::kVideoToolFramesFailed,
         "Frame 0 (0000.png) is 24 x 20, not 24 x 2147483647.\n"},
        // The largest frame number names its file in full.
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "24", "20", "2147483647", "2147483647"},
         CSRVideoEngineTester::kVideoToolFramesFailed,
         "Cannot read frame 2147483647 (2147483647.png).\n"},
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "24", "20", "3", "4"},
         CSRVideoEngineTester::kVideoToolFramesFailed,
         "Cannot read frame 3 (0003.png).\n"},
        // Every frame is read before the first is enlarged: nothing is written for frame 0.
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "24", "20", "0", "2"},
         CSRVideoEngineTester::kVideoToolFramesFailed,
         "Cannot read frame 1 (0001.png).\n"},
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "20", "20", "2", "2", "2"},
         CSRVideoEngineTester::kVideoToolFramesFailed,
         "Frame 2 (0002.png) is 24 x 20, not 20 x 20.\n"},
        // A first frame after the last enlarges nothing, whatever the sizes: nothing is read or
        // set up (an engine for such frames would take gigabytes).
        {&CSRVideoEngineTester::RunVideoSRTool,
         {"RunVideoSRTool", "2147483647", "2147483647", "3", "1"},
         CSRVideoEngineTester::kVideoToolOk,
         "No frame to enlarge: the first frame 3 comes after the last 1.\n"},
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "1024", "1024", "2147483647", "0", "4"},
         CSRVideoEngineTester::kVideoToolOk,
         "No frame to enlarge: the first frame 2147483647 comes after the last 0.\n"},
        {&CSRVideoEngineTester::RunVideoSR2Tool,
         {"RunVideoSR2Tool", "24", "20", "0", "2", "3"},
         CSRVideoEngineTester::kVideoToolBadArguments,
         "scale must be one of 2|4: 3\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> text = c.arguments;
        std::vector<char*> argv;
        for (std::string& a : text) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        const int result = c.tool(static_cast<int>(argv.size()), argv.data());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind(c.output, 0), 0u) << printed;
        EXPECT_EQ(result, c.result) << c.output;
    }
    EXPECT_FALSE(fs::exists("output0000.png"));
    EXPECT_FALSE(fs::exists("output0001.png"));
    EXPECT_FALSE(fs::exists("output0002.png"));
}

// Frames whose engine cannot fit the memory the process may use are refused, with what it needs,
// before anything of their size is allocated (the set-up would otherwise fail part way, or, with
// no limit, take the machine's memory). Each limit leaves the tool more room than half its
// engine's need, so an estimate that counted only half would let the set-up start.
TEST(VideoSRTools, RefuseFramesWhoseEngineCannotFitTheMemory) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "an address-space limit cannot serve AddressSanitizer";
    const struct {
        int side;
        std::vector<std::string> arguments;
        int64_t addressSpace;
        std::string refusal;
    } cases[] = {
        // 2048 x 2048 output pixels at 56 doubles each: about 1.75 GiB, in 1.5 GiB.
        {1024,
         {"RunVideoSRTool", "1024", "1024", "1", "1"},
         int64_t{3} << 29,
         "Cannot enlarge 1024 x 1024 frames by 2: it needs about 1.8 GiB, more than is available"},
        // 2048 x 2048 output pixels at 30 doubles each: about 0.94 GiB, in 0.75 GiB.
        {512,
         {"RunVideoSR2Tool", "512", "512", "1", "1", "4"},
         int64_t{3} << 28,
         "Cannot enlarge 512 x 512 frames by 4: it needs about 0.9 GiB, more than is available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ScopedWorkingDirectory dir;
        WriteFrame("0001.png", c.side, c.side, 0);
        const ProgramRun run = RunProgramWithMemoryLimit(DEBLUR_TOOLS_EXE, c.arguments, c.addressSpace);
        EXPECT_EQ(run.exitStatus, 254) << run.output;
        EXPECT_EQ(run.output.rfind(c.refusal, 0), 0u) << run.output;
        EXPECT_FALSE(fs::exists("output0001.png"));
    }
}

}  // namespace
