/*
 * Judges the two kernel estimation experiments by what their estimates achieve, not by stored
 * kernels: one must restore a plane whose blur the test rebuilds, the other must peak at a shift
 * the test put in. Inputs are saved as PNG files in a scratch directory, the experiment runs there
 * and its result picture is read back. The successful runs go through RunRegisteredByName, while
 * the refusal table calls the functions directly and so decides for each case whether
 * CSystemInitializer has started.
 */
#include "harness/image_kernel_estimation_engine_tester.h"

#include <gtest/gtest.h>

#include <algorithm>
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

using Tester = CImageKernelEstimationEngineTester;
namespace fs = std::filesystem;

// Planes as an 8-bit file holds them.
std::vector<double> Quantised(std::vector<double> p) {
    // Truncates after clamping: 0.5 becomes floor(127.5) / 255 = 127 / 255. The test can then
    // compute with the same values that the experiment reads from the file.
    for (double& v : p) v = std::floor(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;
    return p;
}

// Every plane moved right by shift pixels (the left column repeated).
std::vector<double> ShiftedRight(const std::vector<double>& p, int w, int h, int channels, int shift) {
    std::vector<double> out(p.size());
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t row = (static_cast<size_t>(c) * h + y) * w;
                // With a shift of 2, column 5 takes column 3, while columns 0, 1 and 2 all take
                // column 0, since max stops the index from going below the row's start.
                out[row + x] = p[row + std::max(x - shift, 0)];
            }
    return out;
}

// PSNR away from the borders, where the unpadded (periodic) deconvolution rings.
double InteriorPsnr(const std::vector<double>& a, const std::vector<double>& b, int w, int h) {
    // Both sides must exceed 40 pixels or nothing is left to compare; a 176 x 172 plane leaves 136
    // x 132 samples.
    const int margin = 20;
    std::vector<double> x, y;
    for (int j = margin; j < h - margin; ++j)
        for (int i = margin; i < w - margin; ++i) {
            x.push_back(a[static_cast<size_t>(j) * w + i]);
            y.push_back(b[static_cast<size_t>(j) * w + i]);
        }
    return Psnr(x, y);
}

TEST(KernelEstimationTester, PatchEstimateRestoresTheBlurredRedPlane) {
    ScopedWorkingDirectory cwd;
    const int w = 176, h = 172;  // the fit region lies 77 pixels inside every border
    const std::vector<double> picture = Quantised(Texture(w, h, 3));
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), w, h, 3, "D20_1354.png"), 0);
    std::string out;
    ASSERT_EQ(RunRegisteredByName("RunPatchKernelEstimationTest", &out), Tester::kEstimationOk) << out;
    EXPECT_EQ(out, "");
    const LoadedPlanes result = LoadPlanes("test1.png");
    ASSERT_EQ(result.width, w);
    ASSERT_EQ(result.height, h);
    for (int c = 1; c < result.channels; ++c) EXPECT_EQ(result.plane(c), result.plane(0));

    // Deconvolved by the estimate, the red plane comes back nearer the sharp one than its blur
    // (some 3 dB for this heavy blur; a wrong or empty estimate loses ground instead).
    CSystemInitializer::Startup();
    // The lookup needs the bank built by Startup, and g->data is still read by the filter call
    // below, so Shutdown has to wait until that call is done.
    const KernelRecord* g = TWKernelLib::CTWKernelLibManager::Entry(Tester::kGaussianEntry);
    std::vector<double> blurred(static_cast<size_t>(w) * h);
    ForwardFilterParams f{picture.data(), blurred.data(), w, h, 1.0, g->data, g->width, g->height, 2, 2};
    ASSERT_EQ(CTWForwardFilteringEngine::Filter(&f), 0);
    CSystemInitializer::Shutdown();
    // Planes lie one after another, so the first w * h samples are the red plane.
    const std::vector<double> red(picture.begin(), picture.begin() + blurred.size());
    const double before = InteriorPsnr(blurred, red, w, h), after = InteriorPsnr(result.plane(0), red, w, h);
    // The 1.5 dB margin is about half of the expected gain, which leaves room for small numeric
    // changes yet fails an estimate that restores nothing.
    EXPECT_GT(after, before + 1.5) << before << " dB blurred";
}

TEST(KernelEstimationTester, AgentKernelOfAShiftedPairPeaksAtTheShift) {
    ScopedWorkingDirectory cwd;
    const int w = 72, h = 66;  // the fit region lies 30 pixels inside every border
    const std::vector<double> sharp = Quantised(Texture(w, h, 3));
    // Shifting only copies samples, so this picture holds 8-bit levels too and saving it does not
    // disturb the exact shift between the pair.
    const std::vector<double> blurred = ShiftedRight(sharp, w, h, 3, 2);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(sharp.data(), w, h, 3, "clear.png"), 0);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, "blur8bit.png"), 0);
    std::string out;
    ASSERT_EQ(RunRegisteredByName("RunAgentKernelEstimationTest", &out), Tester::kEstimationOk) << out;
    EXPECT_EQ(out, "");
    const LoadedPlanes kernel = LoadPlanes("kernelEstimationOut.png");
    ASSERT_EQ(kernel.width, Tester::kAgentKernelSize);
    ASSERT_EQ(kernel.height, Tester::kAgentKernelSize);
    // Stretched: the largest value white, the smallest black; a move of 2 to the right puts the
    // kernel's peak 2 to the right of its centre (7, 7).
    const std::vector<double> k = kernel.plane(0);
    const size_t peak = std::max_element(k.begin(), k.end()) - k.begin();
    EXPECT_EQ(k[peak], 1.0);
    EXPECT_EQ(*std::min_element(k.begin(), k.end()), 0.0);
    // The remainder gives the column and the quotient the row. A kernel with its direction
    // reversed would peak at column 5 instead of 9.
    EXPECT_EQ(peak % Tester::kAgentKernelSize, 9u);
    EXPECT_EQ(peak / Tester::kAgentKernelSize, 7u);
}

TEST(KernelEstimationTester, UnreadableMismatchedOrUnstartedStopsWithOneMessage) {
    ScopedWorkingDirectory cwd;
    // The pictures differ in width alone, which is enough for the mismatch case.
    const std::vector<double> a = Texture(72, 66, 3), b = Texture(70, 66, 3);
    // Each case lists the files to write, so a picture left out of the list is the missing one.
    // The last case fails on size: a region 77 pixels inside every border needs more than 154
    // pixels each way, and the picture has 72 x 66.
    const struct {
        int (*run)();
        std::vector<std::pair<const char*, const std::vector<double>*>> files;
        bool startup;
        int result;
        std::string output;  // the whole output, or its start when it ends in "*"
    } cases[] = {
        {&Tester::RunPatchKernelEstimationTest,
         {},
         true,
         Tester::kEstimationUnreadable,
         "Cannot open file D20_1354.png\n"},
        {&Tester::RunAgentKernelEstimationTest,
         {{"clear.png", &a}},
         true,
         Tester::kEstimationUnreadable,
         "Cannot open file blur8bit.png\n"},
        {&Tester::RunAgentKernelEstimationTest,
         {{"blur8bit.png", &a}},
         true,
         Tester::kEstimationUnreadable,
         "Cannot open file clear.png\n"},
        {&Tester::RunAgentKernelEstimationTest,
         {{"blur8bit.png", &a}, {"clear.png", &b}},
         true,
         Tester::kEstimationMismatch,
         "The pictures blur8bit.png (72 x 66 x 3) and clear.png (70 x 66 x 3) differ in size.\n"},
        {&Tester::RunPatchKernelEstimationTest,
         {{"D20_1354.png", &a}},
         false,
         Tester::kEstimationFailed,
         "The filter bank is not built: start-up must run first.\n"},
        {&Tester::RunAgentKernelEstimationTest,
         {{"blur8bit.png", &a}, {"clear.png", &a}},
         false,
         Tester::kEstimationFailed,
         "Cannot estimate the kernel: the filter bank is not built.\n"},
        {&Tester::RunPatchKernelEstimationTest,
         {{"D20_1354.png", &a}},
         true,
         Tester::kEstimationFailed,
         "Cannot estimate the kernel: a 72 x 66 picture leaves no pixel*"},
    };
    for (const auto& c : cases) {
        // Clears what the previous case wrote. Otherwise the clear.png of the second case would
        // still be there in the third, which expects it to be missing. Removing an absent file is
        // not an error.
        for (const char* name : {"D20_1354.png", "blur8bit.png", "clear.png"}) fs::remove(name);
        for (const auto& [name, planes] : c.files) {
            // The width is chosen by the vector's address, so another picture size added to the
            // table needs its own branch here.
            const int width = planes == &b ? 70 : 72;
            ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes->data(), width, 66, 3, name), 0);
        }
        // Start-up and shutdown enclose each case, so no bank lasts into a case that expects none.
        // Both stay outside the capture, which then holds only the experiment's own output.
        if (c.startup) CSystemInitializer::Startup();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(), c.result) << c.output;
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.startup) CSystemInitializer::Shutdown();
        if (c.output.back() == '*') {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test once the "*" is cut off.
            EXPECT_EQ(out.rfind(c.output.substr(0, c.output.size() - 1), 0), 0u) << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
        } else {
            EXPECT_EQ(out, c.output);
        }
        // No run in this directory succeeds, so a result file found here could only come from a
        // refused run.
        EXPECT_FALSE(fs::exists("test1.png"));
        EXPECT_FALSE(fs::exists("kernelEstimationOut.png"));
    }
}

}  // namespace
