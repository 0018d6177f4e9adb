/*
 * Runs the omega tool and its fixed experiment on synthetic pictures and checks the maps, messages
 * and result codes that come back. A helper builds a picture whose channels are smooth in
 * different halves, so the half that turns white in the map tells which channel was read. Tests
 * that touch files first set up a ScopedWorkingDirectory, since the tools are given bare file
 * names. Tool runs go through RunTool, which returns the code and hands back the printed text,
 * while the experiment takes no arguments and has its output captured directly.
 */
#include "harness/ruzuvor_omega_map_tester.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = RUzuvorOmegaMapTester;

constexpr int kW = 40, kH = 30;

// Red is flat on the left half and a fine checker on the right, green the reverse, blue flat
// everywhere: each channel has its own smooth region.
std::vector<double> ChannelRegions(int w = kW, int h = kH) {
    // The planes lie one after another, n samples each, in the order red, green, blue. The cast
    // makes the product a size_t before it is multiplied.
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<double> p(3 * n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The checker swings between 0.2 and 0.8 around the flat value 0.5, so both halves
            // have the same mean and differ only in texture. With w = 40, red is flat in columns 0
            // to 19 and checkered in 20 to 39.
            const double checker = (x + y) % 2 ? 0.8 : 0.2;
            const size_t i = static_cast<size_t>(y) * w + x;
            p[i] = x < w / 2 ? 0.5 : checker;
            p[n + i] = x < w / 2 ? checker : 0.5;
            p[2 * n + i] = 0.5;
        }
    return p;
}

TEST(OmegaTool, StructuringSizeFollowsTheWindow) {
    // Each expected size is three fifths of the window, rounded down: 4 gives 2.4 and so 2, 9
    // gives 5.4 and so 5. Multiples of five land exactly on a whole number, where a product
    // slightly too low would show as one less.
    const int table[][2] = {{2, 1}, {3, 1}, {4, 2}, {5, 3}, {7, 4}, {9, 5}, {10, 6}, {15, 9}, {20, 12}, {25, 15}};
    for (const auto& row : table) EXPECT_EQ(Tester::StructuringSizeFor(row[0]), row[1]) << row[0];
}

TEST(OmegaTool, MapsTheChosenChannelInBlackAndWhite) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> picture = ChannelRegions();
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), kW, kH, 3, "in.png"), 0);
    // The first letter alone selects the channel, in either case: "rouge" must act as red, "b2"
    // and "bogus" as blue. A wrong choice shows in the flags, because red, green and blue each
    // have a different pair of smooth sides.
    const struct {
        const char* channel;
        bool leftSmooth, rightSmooth;
    } cases[] = {
        {"R", true, false}, {"red", true, false}, {"g", false, true}, {"Green", false, true}, {"green", false, true},
        {"b", true, true},  {"Blue", true, true}, {"b2", true, true}, {"bogus", true, true},  {"rouge", true, false},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(RunTool(&Tester::RunOmegaTool, {"in.png", "map.png", c.channel, "5"}, &out), Tester::kOmegaOk)
            << c.channel << ": " << out;
        EXPECT_EQ(out, "");
        const LoadedPlanes map = LoadPlanes("map.png");
        ASSERT_EQ(map.width, kW);
        ASSERT_EQ(map.height, kH);
        for (double v : map.samples) ASSERT_TRUE(v == 0.0 || v == 1.0) << c.channel << " " << v;
        // The seam between the halves is at column 20, so columns 9 and 30 are far enough from it
        // for a window of 5 to see one texture only.
        EXPECT_EQ(map.at(0, 9, 15), c.leftSmooth ? 1.0 : 0.0) << c.channel;
        EXPECT_EQ(map.at(0, 30, 15), c.rightSmooth ? 1.0 : 0.0) << c.channel;
        EXPECT_EQ(map.at(0, 0, 0), 0.0) << c.channel;  // nearer the border than half a window
        // Without this, a later case that wrote no map could pass on the file left by the one
        // before.
        std::filesystem::remove("map.png");
    }
}

TEST(OmegaTool, GreyPictureGivesTheSameMapForEveryLetter) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> red = ChannelRegions();  // its first plane as a grey picture
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(red.data(), kW, kH, "grey.png", kGraySavePlain), 0);
    std::string out;
    ASSERT_EQ(RunTool(&Tester::RunOmegaTool, {"grey.png", "r.png", "r", "5"}, &out), Tester::kOmegaOk) << out;
    // The red run's file is the reference. A grey picture has the same samples whatever letter is
    // asked for, so even the encoded bytes must agree.
    for (const char* letter : {"G", "b"}) {
        ASSERT_EQ(RunTool(&Tester::RunOmegaTool, {"grey.png", "o.png", letter, "5"}, &out), Tester::kOmegaOk) << out;
        EXPECT_EQ(ReadFileBytes("o.png"), ReadFileBytes("r.png")) << letter;
    }
}

TEST(OmegaTool, ExperimentIsTheToolWithRedAndWindow15) {
    ScopedWorkingDirectory cwd;
    const int w = 96, h = 50;  // room for a smooth region that a 15 x 15 window and a disk of 9 keep
    const std::vector<double> picture = ChannelRegions(w, h);
    testing::internal::CaptureStdout();
    // The run without a picture has to come first: it proves the refusal leaves no temp8.png,
    // which the successful run below then creates.
    EXPECT_EQ(Tester::RunOmegaMapTest(), Tester::kOmegaUnreadable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file nvblurImage.png\n");
    EXPECT_FALSE(std::filesystem::exists("temp8.png"));

    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), w, h, 3, "nvblurImage.png"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::RunOmegaMapTest(), Tester::kOmegaOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string out;
    // The same picture goes through the command line with the settings the experiment is expected
    // to use, so any drift in its channel or window changes the bytes.
    ASSERT_EQ(RunTool(&Tester::RunOmegaTool, {"nvblurImage.png", "tool.png", "R", "15"}, &out), Tester::kOmegaOk);
    EXPECT_EQ(ReadFileBytes("temp8.png"), ReadFileBytes("tool.png"));
    const LoadedPlanes map = LoadPlanes("temp8.png");
    ASSERT_EQ(map.width, w);
    ASSERT_EQ(map.height, h);
    // The samples are (24, 25) and (72, 25), both 24 columns from the seam at column 48 and well
    // inside the picture, so neither the border nor the other half reaches them.
    EXPECT_EQ(map.at(0, w / 4, h / 2), 1.0);  // the red plane's flat half
    EXPECT_EQ(map.at(0, 3 * w / 4, h / 2), 0.0);
}

TEST(OmegaTool, RefusesBadCommandLinesAndWritesNothing) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> picture = ChannelRegions();
    // The input is valid and present, so each refusal below that names in.png is caused by the
    // other arguments.
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), kW, kH, 3, "in.png"), 0);
    const std::string usage = "Usage: omega inputImage outputImage channel(R|G|B) windowSize\n";
    // 300 letters and the four of ".png" make the 304 characters quoted in the expected message,
    // above the limit of 255.
    const std::string longName = std::string(300, 'n') + ".png";
    const std::string kChannels = "channel must begin with the first letter of one of R|G|B|r|g|b: ";
    const struct {
        std::vector<std::string> args;
        int result;
        std::string output;  // the whole output, or its start when it ends in "*"
    } cases[] = {
        {{}, Tester::kOmegaBadArguments, usage},
        {{"in.png", "out.png", "R"}, Tester::kOmegaBadArguments, usage},
        {{"in.png", "out.png", "x", "5"}, Tester::kOmegaBadArguments, kChannels + "x\n" + usage},
        {{"in.png", "out.png", "", "5"}, Tester::kOmegaBadArguments, kChannels + "\n" + usage},
        // The first character chooses: one that is no channel's letter is refused.
        {{"in.png", "out.png", "xR", "5"}, Tester::kOmegaBadArguments, kChannels + "xR\n" + usage},
        {{"in.png", "out.png", " R", "5"}, Tester::kOmegaBadArguments, kChannels + " R\n" + usage},
        {{"in.png", "out.png", "R", "1"},
         Tester::kOmegaBadArguments,
         "windowSize must be within [2,2147483647].\n" + usage},
        {{"in.png", "out.png", "R", "abc"},
         Tester::kOmegaBadArguments,
         "windowSize must be a whole number: abc\n" + usage},
        {{"in.png", "out.png", "R", "1e3"},
         Tester::kOmegaBadArguments,
         "windowSize must be a whole number: 1e3\n" + usage},
        {{"missing.png", "out.png", "R", "5"}, Tester::kOmegaUnreadable, "Cannot open the file missing.png\n"},
        {{longName, "out.png", "R", "5"},
         Tester::kOmegaBadArguments,
         "File name too long (304 characters, at most 255): " + longName + "\n" + usage},
        {{"in.png", "out.txt", "R", "5"}, Tester::kOmegaFailed, "Cannot save image out.txt*"},
    };
    // Each row runs in the same directory and none may succeed, so one look for output files after
    // the loop covers them all.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunTool(&Tester::RunOmegaTool, c.args, &out), c.result) << c.output;
        // back() needs a non-empty string, so every row must give some expected output. The star
        // is cut off before the comparison, and rfind from position 0 then tests for a prefix.
        if (c.output.back() == '*') {
            EXPECT_EQ(out.rfind(c.output.substr(0, c.output.size() - 1), 0), 0u) << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
        } else {
            EXPECT_EQ(out, c.output);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("out.png"));
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

}  // namespace
