/*
 * Checks the splitting of an image into four half-size phases, the interleaving that undoes it,
 * and the restoration built on both. A plain reference split written from the layout rule serves
 * as the yardstick, and the blurred split is compared with a separate filtering followed by that
 * reference. The restoration is compared with a deconvolution engine driven by hand on the
 * interleaved samples. These comparisons are exact, so both sides have to use the same kernels and
 * the same arithmetic.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/super_resolution/polyphase_upsampling.h"
#include "foundation/forward_filtering_engine.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

// Splits an image into its phase set by the layout rule (no blur).
std::vector<double> Split(const std::vector<double>& image, int w, int h, int channels) {
    // Phase p starts at column p % 2 and row p / 2 and takes every second sample; the result is
    // ordered by phase, channel, row and column. For a 10 x 8 image with 3 channels, the first
    // sample of phase 3 comes from row 1, column 1 (index 11) and goes to index 3 * 3 * 4 * 5 =
    // 180.
    const int hw = w / 2, hh = h / 2;
    std::vector<double> phases(image.size());
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < hh; ++y)
                for (int x = 0; x < hw; ++x)
                    phases[((size_t(p) * channels + c) * hh + y) * hw + x] =
                        image[(size_t(c) * h + 2 * y + p / 2) * w + 2 * x + p % 2];
    return phases;
}

TEST(Polyphase, SplitAndInterleaveAreExactInverses) {
    const int w = 10, h = 8, channels = 3;
    const std::vector<double> image = AsymmetricPlanes(w, h, channels);
    // A sample that the interleaving skipped would keep its -1 and show up in the comparison.
    std::vector<double> back(image.size(), -1.0);
    ASSERT_EQ(InterleavePhases(Split(image, w, h, channels).data(), back.data(), w / 2, h / 2, channels), kPhaseOk);
    EXPECT_EQ(back, image);

    // BlurAndSplitPhases: the phases of the image filtered by the 7 x 7 Gaussian of 1.08.
    std::vector<double> phases(image.size());
    ASSERT_EQ(BlurAndSplitPhases(image.data(), phases.data(), w, h, channels), kPhaseOk);
    MallocArray<double> gauss(BuildGaussianKernel(7, 7, 1.08));
    std::vector<double> blurred(image.size());
    for (int c = 0; c < channels; ++c) {
        // Each channel is filtered as a plane of its own, w * h samples apart, so no channel
        // bleeds into the next.
        ForwardFilterParams f{image.data() + c * w * h, blurred.data() + c * w * h, w, h, 1.0, gauss.get(), 7, 7, 2, 2};
        ASSERT_EQ(CTWForwardFilteringEngine::Filter(&f), 0);
    }
    // BlurAndSplitPhases has to give bit for bit what filtering first and splitting afterwards
    // gives.
    EXPECT_EQ(phases, Split(blurred, w, h, channels));
    ASSERT_EQ(InterleavePhases(phases.data(), back.data(), w / 2, h / 2, channels), kPhaseOk);
    EXPECT_EQ(back, blurred);
}

TEST(Polyphase, SplitRefusesOddSizesWithAMessage) {
    std::vector<double> image(9 * 8), phases(image.size());
    testing::internal::CaptureStdout();
    // An odd width would leave the phases with different sizes: 9 columns give 5 even and 4 odd
    // ones.
    EXPECT_EQ(BlurAndSplitPhases(image.data(), phases.data(), 9, 8, 1), kPhaseBadArguments);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The phase split needs even sizes; the image is 9 x 8.\n");
    // Zero is even, so the evenness test alone would let this height through; empty sizes are
    // refused too. Only the status is checked here, since the capture has already ended.
    EXPECT_EQ(BlurAndSplitPhases(image.data(), phases.data(), 8, 0, 1), kPhaseBadArguments);
    EXPECT_EQ(InterleavePhases(nullptr, phases.data(), 4, 4, 1), kPhaseBadArguments);
}

// With every weight 1 each blend returns the interleaved samples, so the result is their
// seventh deconvolution alone; six error maps are left in velmora/.
TEST(Polyphase, ErrorMapBlendingWithAllWeightsOneKeepsTheSamples) {
    ScopedWorkingDirectory dir;
    const int hw = 8, hh = 6, channels = 1;
    // The four phases are made as one tall plane: 8 x 24 = 192 samples, as many as the 16 x 12
    // output holds.
    const std::vector<double> phases = Texture(hw, hh * 4, channels);
    const std::vector<double> ones(phases.size(), 1.0);
    std::vector<double> out(phases.size());
    ASSERT_EQ(UpsampleWithErrorMapBlending(phases.data(), ones.data(), out.data(), hw, hh, channels, 0.0, 1.08),
              kPhaseOk);

    std::vector<double> samples(out.size());
    ASSERT_EQ(InterleavePhases(phases.data(), samples.data(), hw, hh, channels), kPhaseOk);
    MallocArray<double> gauss(BuildGaussianKernel(7, 7, 1.08));  // 2 floor(3.24) + 1
    CImageDeconvolutionEngine engine;
    // The size is set first, then kernel and input, and only then does the deconvolution run.
    // Kernel, input and the argument of Deconvolve all have to match the last round of the
    // blending, or the exact comparison below fails.
    ASSERT_EQ(engine.Initialize(nullptr, 2 * hw, 2 * hh, 0), 0);
    ASSERT_EQ(engine.SetKernel(gauss.get(), 7, 7), 0);
    ASSERT_EQ(engine.SetInput(samples.data()), 0);
    ASSERT_EQ(engine.Deconvolve(0.000025), 0);
    EXPECT_EQ(out, std::vector<double>(engine.GetResult(), engine.GetResult() + out.size()));

    for (int i = 1; i <= 6; ++i) {
        // The zeros make the size checks fail as well if a map cannot be read.
        int w = 0, h = 0, c = 0;
        const std::string name = "velmora/errorMap0" + std::to_string(i) + ".png";
        EXPECT_EQ(CMySimpleImageIO::GetImageInfo(name.c_str(), &w, &h, &c), 0) << name;
        EXPECT_EQ(w, 2 * hw);
        EXPECT_EQ(h, 2 * hh);
    }
    // The seventh round yields the result and leaves no map.
    EXPECT_FALSE(fs::exists("velmora/errorMap07.png"));

    // A folder that cannot be made is reported and the restoration still completes.
    fs::remove_all("velmora");
    // The temporary stream creates the file and closes it at the end of the statement. The folder
    // of the first run has to be gone by then, because a file cannot take the name of an existing
    // folder.
    std::ofstream("velmora") << "a file in the folder's place";
    testing::internal::CaptureStdout();
    EXPECT_EQ(UpsampleWithErrorMapBlending(phases.data(), ones.data(), out.data(), hw, hh, channels, 0.0, 1.08),
              kPhaseOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot create the folder velmora; the error maps are not saved.\n");
}

}  // namespace
