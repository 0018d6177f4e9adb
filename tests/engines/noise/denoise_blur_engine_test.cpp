// The experimental denoise-deblur routines run their steps on a small picture (ten numbered
// rounds for DenoiseDeblur), write none of their arguments, and refuse what they cannot use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engines/noise/denoise_blur_engine.h"
#include "engines/noise/denoise_blur_engine2.h"
#include "foundation/kernel_generation.h"
#include "tests/support/test_images.h"

namespace {

// Runs three denoise-deblur routines on one small textured picture and checks their return codes,
// what they print, and that their inputs stay as they were. The first test keeps copies of the
// inputs, makes the successful calls, and compares at the end, so a change by any of the calls
// would show. The second passes unusable arguments and checks that no round was started.
const int kW = 24, kH = 20, kC = 3;

TEST(DenoiseDeblurEngines, RunTheirStepsAndLeaveTheirArgumentsAlone) {
    const std::vector<double> observed = Texture(kW, kH, kC), subtrahend(observed.size(), 0.1),
                              blend(observed.size(), 0.5);
    double* kernel = BuildGaussianKernel(5, 5, 1.0);
    const std::vector<double> kernelCopy(kernel, kernel + 25);
    const std::vector<double> observedCopy = observed;

    testing::internal::CaptureStdout();
    EXPECT_EQ(CDeNoiseBlurEngine::DenoiseDeblur(observed.data(), subtrahend.data(), blend.data(), kW, kH, kC, kernel, 5,
                                                5, 0.01),
              0);
    std::string printed = testing::internal::GetCapturedStdout();
    std::string rounds;
    for (int i = 0; i < 10; ++i) rounds += "\t Iter - 0" + std::to_string(i) + "\n";
    // Comparing the whole text, not searching in it, also proves that nothing but the ten round
    // lines, 00 to 09, is printed.
    EXPECT_EQ(printed, rounds);
    // Prepare accepts null for all three pictures and still reports success.
    EXPECT_EQ(CDeNoiseBlurEngine::Prepare(nullptr, nullptr, nullptr, kW, kH, kC), 0);

    testing::internal::CaptureStdout();
    // The null third picture is accepted here and by DeblurWithAgent, whereas DenoiseDeblur
    // refuses it in the next test.
    EXPECT_EQ(CDeNoiseBlurEngine2::DeblurNaturalPrior(observed.data(), subtrahend.data(), nullptr, kW, kH, kC, kernel,
                                                      5, 5, 0.0),
              0);
    EXPECT_EQ(CDeNoiseBlurEngine2::DeblurWithAgent(observed.data(), subtrahend.data(), nullptr, kW, kH, kC, kernel, 5,
                                                   5, 0.01),
              0);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(observed, observedCopy);
    EXPECT_EQ(subtrahend, std::vector<double>(observed.size(), 0.1));
    EXPECT_EQ(blend, std::vector<double>(observed.size(), 0.5));
    // The kernel must still be allocated for this comparison, so it is released only afterwards.
    EXPECT_EQ(std::vector<double>(kernel, kernel + 25), kernelCopy);
    std::free(kernel);
}

TEST(DenoiseDeblurEngines, RefuseMissingImagesAndOversizedKernels) {
    // The kernel array holds 25 x 25 values, so the oversized call below describes real memory,
    // and the refusal comes from 25 exceeding both the width 24 and the height 20.
    const std::vector<double> image = Texture(kW, kH, 1), kernel(25 * 25, 1.0 / 625);
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        CDeNoiseBlurEngine::DenoiseDeblur(image.data(), image.data(), nullptr, kW, kH, 1, kernel.data(), 5, 5, 0.01),
        -1);
    EXPECT_EQ(CDeNoiseBlurEngine::DenoiseDeblur(image.data(), image.data(), image.data(), kW, kH, 1, kernel.data(), 25,
                                                25, 0.01),
              -1);
    EXPECT_EQ(
        CDeNoiseBlurEngine2::DeblurNaturalPrior(nullptr, image.data(), nullptr, kW, kH, 1, kernel.data(), 5, 5, 0.0),
        -1);
    // The pictures are valid here; the height of zero is what gets refused.
    EXPECT_EQ(
        CDeNoiseBlurEngine2::DeblurWithAgent(image.data(), image.data(), nullptr, kW, 0, 1, kernel.data(), 5, 5, 0.01),
        -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The round lines are printed as the work proceeds, so their absence shows that the refusals
    // come before the first round.
    EXPECT_EQ(printed.find("Iter"), std::string::npos) << printed;
}

}  // namespace
