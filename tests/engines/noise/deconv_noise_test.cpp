// The noise-amplification measure: a delta kernel's gain is 1 at every size, a zero of the
// transform counts 1e10, wider blurs amplify more, the averaging skips the sizes a kernel does
// not fit (0 x 0 always) and says which it used, and bad calls are refused.
#include "engines/noise/deconv_noise.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/kernel_generation.h"

namespace {

// Checks a gain that is the mean of 1 / (|K^|^2 + 1e-10) over the frequencies of a padded picture,
// and its average over a fixed list of square sizes. A delta kernel has |K^|^2 = 1 at every
// frequency, so its gain is the constant here whatever the size, and it serves as the reference
// for several tests. The others use a kernel whose transform can be worked out by hand, Gaussians
// of growing width, and kernels too large for some or all of the sizes.
const double kDeltaGain = 1.0 / (1.0 + 1e-10);

TEST(NoiseGain, ADeltaKernelGainsOneAtEverySize) {
    const double delta = 1.0;
    const struct { int width, height; } sizes[] = {{1, 1}, {7, 5}, {16, 16}, {33, 20}, {400, 400}};
    for (const auto& s : sizes)
        EXPECT_NEAR(CDeconvNoise::ComputeNoiseGain(&delta, 1, 1, s.width, s.height), kDeltaGain, 1e-13)
            << s.width << " x " << s.height;
}

TEST(NoiseGain, AZeroOfTheTransformCountsTenToTheTen) {
    // [0.5 0.5] over four samples: |K^|^2 = 1, 0.5, 0, 0.5.
    const double pair[2] = {0.5, 0.5};
    // The four terms are about 1, 4 and 1e10, so the mean is near 2.5e9. The tolerance is relative
    // because rounding scales with a value that large.
    const double expected = (1.0 / (1.0 + 1e-10) + 2.0 / (0.5 + 1e-10) + 1.0 / 1e-10) / 4.0;
    EXPECT_NEAR(CDeconvNoise::ComputeNoiseGain(pair, 2, 1, 4, 1), expected, expected * 1e-6);
}

TEST(NoiseGain, WiderBlursAmplifyMore) {
    // Starting from the delta's gain makes the narrowest Gaussian prove itself against no blur at
    // all.
    double previous = kDeltaGain;
    for (const double sigma : {0.5, 1.0, 1.5}) {
        // The cast drops the fraction, so the sizes are 3, 7 and 9 for the three sigmas, always
        // odd.
        const unsigned size = 2 * static_cast<unsigned>(3 * sigma) + 1;
        double* kernel = BuildGaussianKernel(size, size, sigma);
        const double gain = CDeconvNoise::ComputeNoiseGain(kernel, size, size, 64, 64);
        std::free(kernel);
        EXPECT_GT(gain, previous) << sigma;
        previous = gain;
    }
}

TEST(NoiseGain, TheAveragingUsesTheSizesTheKernelFits) {
    const std::vector<int> all = {400, 800, 1200, 1600, 2000, 2400, 2800, 3200, 3600};
    const struct {
        int width, height;
        // A kernel fits when neither side exceeds the size: 400 still fits 400, while a height of
        // 401 alone rules that size out. 3600 leaves just the largest, and 3601 leaves none.
        std::vector<int> sizes;
    } cases[] = {
        {1, 1, all},          {400, 3, all}, {3, 401, {800, 1200, 1600, 2000, 2400, 2800, 3200, 3600}},
        {3600, 3600, {3600}}, {3601, 1, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CDeconvNoise::UsableSizes(c.width, c.height), c.sizes) << c.width;

    const double delta = 1.0;
    std::vector<int> used;
    testing::internal::CaptureStdout();
    const double amplification = CDeconvNoise::ComputeNoiseAmplification(&delta, 1, 1, &used);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(amplification, kDeltaGain, 1e-13);
    EXPECT_EQ(used, all);
    EXPECT_EQ(printed, "Noise gain averaged over the sizes 400 800 1200 1600 2000 2400 2800 3200 3600 (skipped 0).\n");
}

TEST(NoiseGain, RefusesWhatCannotBeMeasured) {
    const std::vector<double> kernel(3601, 1.0 / 3601);
    // The list starts with an entry so that finding it empty at the end proves a refused call
    // clears it.
    std::vector<int> used = {1};
    testing::internal::CaptureStdout();
    // A gain is a mean of positive terms, so a negative result can only mean refusal. The calls
    // try a null kernel, a zero width, a kernel of 9 on a picture of 8, and an empty picture.
    EXPECT_LT(CDeconvNoise::ComputeNoiseGain(nullptr, 1, 1, 8, 8), 0.0);
    EXPECT_LT(CDeconvNoise::ComputeNoiseGain(kernel.data(), 0, 1, 8, 8), 0.0);
    EXPECT_LT(CDeconvNoise::ComputeNoiseGain(kernel.data(), 9, 1, 8, 8), 0.0);
    EXPECT_LT(CDeconvNoise::ComputeNoiseGain(kernel.data(), 1, 1, 0, 0), 0.0);
    EXPECT_LT(CDeconvNoise::ComputeNoiseAmplification(kernel.data(), 3601, 1, &used), 0.0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(used.empty());
    EXPECT_NE(printed.find("fits none of the padded sizes"), std::string::npos) << printed;
}

}  // namespace
