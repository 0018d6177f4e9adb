/*
 * Checks the padded deconvolution and the Poisson padding experiments on a small colour picture
 * whose planes differ, so that work on the wrong plane shows in the result. Each successful test
 * saves the picture under the name its experiment reads, runs it through RunRegisteredByName and
 * loads the saved pictures again. The blur is recomputed here and must match exactly, while the
 * deconvolution need only come closer to the sharp plane. The last test calls the experiments
 * directly, with or without start-up, to check their refusals.
 */
#include "harness/my_deconv_edge_padder_tester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/forward_filtering_engine.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/filter_bank.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CMyDeconvEdgePadderTester;
namespace fs = std::filesystem;

// Width and height differ, so a result with the two swapped fails the size checks. kW also marks
// the full picture in the refusal table, where the height is derived from it.
constexpr int kW = 30, kH = 24;

// A colour picture whose red plane is the texture and whose green and blue planes hold other
// values, so that a plane mixed up shows.
std::vector<double> Picture() {
    std::vector<double> p = Texture(kW, kH, 3);
    const std::vector<double> other = AsymmetricPlanes(kW, kH, 3);
    const size_t n = static_cast<size_t>(kW) * kH;
    // Starts at n = 30 * 24 = 720, the first green sample, and so leaves the red plane as it was.
    for (size_t i = n; i < 3 * n; ++i) p[i] = other[i];
    // Only red is truncated, because no check below compares a result with green or blue. The
    // exact comparisons with saved pictures depend on this step.
    for (size_t i = 0; i < n; ++i) p[i] = std::floor(p[i] * 255.0) / 255.0;  // as the 8-bit file holds it
    return p;
}

// The sizes are asserted first because the loop indexes the samples by w and h. A failure here
// ends this helper but not the test that called it.
void ExpectGrey(const LoadedPlanes& p, int w, int h, const char* name) {
    ASSERT_EQ(p.width, w) << name;
    ASSERT_EQ(p.height, h) << name;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        for (int c = 1; c < p.channels; ++c) ASSERT_EQ(p.samples[c * w * h + i], p.samples[i]) << name;
}

TEST(EdgePadderTester, PaddedDeconvolutionWritesThreeGreyPlanesOfTheRedChannel) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> picture = Picture();
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), kW, kH, 3, "D20_1406.png"), 0);
    std::string out;
    ASSERT_EQ(RunRegisteredByName("RunPaddedDeconvolutionTest", &out), Tester::kEdgePadOk) << out;
    EXPECT_EQ(out, "");
    std::vector<std::vector<double>> saved;  // deconvBlur, deconv0, deconv1
    for (const char* name : {"deconvBlur.png", "deconv0.png", "deconv1.png"}) {
        const LoadedPlanes p = LoadPlanes(name);
        ExpectGrey(p, kW, kH, name);
        // One plane is enough to keep, since ExpectGrey has just compared the others with it.
        saved.push_back(p.plane(0));
    }

    // The blur is the bank's Gaussian over the red plane alone, correlated with clamped edges;
    // both deconvolutions start from it.
    CSystemInitializer::Startup();
    const KernelRecord* g = TWKernelLib::CTWKernelLibManager::Entry(Tester::kGaussianEntry);
    std::vector<double> blurred(static_cast<size_t>(kW) * kH);
    ForwardFilterParams f{picture.data(), blurred.data(), kW, kH, 1.0, g->data, g->width, g->height, 2, 2};
    ASSERT_EQ(CTWForwardFilteringEngine::Filter(&f), 0);
    CSystemInitializer::Shutdown();
    // The comparison is exact, so blur and truncation must both agree with the experiment: a
    // blurred 0.5 has to be saved as level 127, not 128.
    for (size_t i = 0; i < blurred.size(); ++i) ASSERT_EQ(saved[0][i], std::floor(blurred[i] * 255.0) / 255.0) << i;

    // The padded result, cropped at its centre, comes back nearer the sharp plane than the blur.
    const std::vector<double> red(picture.begin(), picture.begin() + blurred.size());
    // Three dB more means about half the mean squared error. It is measured over the whole plane,
    // borders included. The unpadded result in saved[1] is checked only for its size and for being
    // grey.
    EXPECT_GT(Psnr(saved[2], red), Psnr(saved[0], red) + 3.0);
}

TEST(EdgePadderTester, PoissonPaddingKeepsTheRedPlaneAtTheCentre) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> picture = Picture();
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), kW, kH, 3, "D20_1354.png"), 0);
    std::string out;
    ASSERT_EQ(RunRegisteredByName("RunPoissonPaddingTest", &out), Tester::kEdgePadOk) << out;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::exists("surfaceFitOut1.png"));
    const LoadedPlanes padded = LoadPlanes("paddedImage.png");
    ExpectGrey(padded, kW + 2 * Tester::kPad, kH + 2 * Tester::kPad, "paddedImage.png");
    // Sample (3, 2), index 2 * 30 + 3 = 63 of the picture, must turn up unchanged at (3 + kPad, 2
    // + kPad). Padding may add values around the picture but not alter those inside.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(padded.at(0, x + Tester::kPad, y + Tester::kPad), picture[y * kW + x]) << x << "," << y;
}

TEST(EdgePadderTester, MissingSmallOrUnstartedStopsWithOneMessage) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> small = Texture(15, 15, 3);
    const std::vector<double> picture = Picture();
    // A null content means that no file is written, and its size of 0 is then unused. Otherwise
    // size is the width of the picture.
    const struct {
        int (*run)();
        const char* input;
        const std::vector<double>* content;
        int size;
        bool startup;
        int result;
        // A lone "*" leaves an empty prefix, which every output begins with, so that case does not
        // fix the wording.
        std::string output;  // the whole output, or its start when it ends in "*"
    } cases[] = {
        {&Tester::RunPaddedDeconvolutionTest, "D20_1406.png", nullptr, 0, true, Tester::kEdgePadUnreadable,
         "Cannot open file D20_1406.png\n"},
        {&Tester::RunPoissonPaddingTest, "D20_1354.png", nullptr, 0, true, Tester::kEdgePadUnreadable,
         "Cannot open file D20_1354.png\n"},
        {&Tester::RunPaddedDeconvolutionTest, "D20_1406.png", &small, 15, true, Tester::kEdgePadFailed,
         "Smooth edge padding refused: *"},
        {&Tester::RunPaddedDeconvolutionTest, "D20_1406.png", &picture, kW, false, Tester::kEdgePadFailed,
         "The filter bank is not built: start-up must run first.\n"},
        {&Tester::RunPoissonPaddingTest, "D20_1354.png", &picture, kW, false, Tester::kEdgePadFailed, "*"},
    };
    for (const auto& c : cases) {
        // Several cases share an input name, so the file of an earlier case must go before one
        // that expects it to be missing.
        fs::remove(c.input);
        if (c.content) {
            // Width 30 stands for the full picture and gives height 24; any other size is taken as
            // square, so 15 gives 15 x 15.
            const int h = c.size == kW ? kH : c.size;
            ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(c.content->data(), c.size, h, 3, c.input), 0);
        }
        // The last two cases supply a picture that the tests above accept and omit only start-up.
        // Shutting down after each started case keeps a bank from lasting into them.
        if (c.startup) CSystemInitializer::Startup();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(), c.result) << c.output;
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.startup) CSystemInitializer::Shutdown();
        if (c.output.back() == '*') {
            EXPECT_EQ(out.rfind(c.output.substr(0, c.output.size() - 1), 0), 0u) << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
        } else {
            EXPECT_EQ(out, c.output);
        }
        // surfaceFitOut1.png is not in this list, so the test says nothing about it after a
        // refusal.
        for (const char* name : {"deconvBlur.png", "deconv0.png", "deconv1.png", "paddedImage.png"})
            EXPECT_FALSE(fs::exists(name)) << name;
    }
}

}  // namespace
