// The noise generator: Gaussian noise with its mean and deviation on a large seeded sample,
// sigma 0 adding the mean exactly in place or not, the binary rule, reproducibility with a seed,
// and refusals.
#include "engines/noise/noise_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/test_images.h"

namespace {

// Checks additive Gaussian and binary noise by subtracting the known input or counting changed
// pixels. Random results are held to statistical bounds on large samples with fixed seeds, while
// settings that leave nothing to chance are held to exact values. The remaining tests compare runs
// with equal and different seeds, and check that refused calls leave the picture alone.
TEST(NoiseGenerator, GaussianNoiseHasItsMeanAndDeviation) {
    const int w = 300, h = 200, c = 3;
    const std::vector<double> input = Texture(w, h, c);
    std::vector<double> output(input.size());
    ASSERT_EQ(CTWNoiseGenerator::AddGaussianNoise(input.data(), output.data(), w, h, c, 0.02, 0.05, 99), 0);
    double sum = 0.0, squares = 0.0;
    for (size_t i = 0; i < input.size(); ++i) sum += output[i] - input[i];
    const double mean = sum / input.size();
    for (size_t i = 0; i < input.size(); ++i) squares += std::pow(output[i] - input[i] - mean, 2);
    const double n = static_cast<double>(input.size());
    // The bounds are five standard errors. With n = 300 * 200 * 3 = 180000, the mean may be off by
    // 5 * 0.05 / sqrt(n), about 0.0006, and the deviation by about 0.0004.
    EXPECT_NEAR(mean, 0.02, 5.0 * 0.05 / std::sqrt(n));
    EXPECT_NEAR(std::sqrt(squares / n), 0.05, 5.0 * 0.05 / std::sqrt(2.0 * n));
}

TEST(NoiseGenerator, SigmaZeroAddsTheMeanExactlyInPlaceOrNot) {
    const std::vector<double> input = Texture(7, 5, 2);
    std::vector<double> separate(input.size()), inPlace = input;
    // No seed is given, since with sigma 0 the draws cannot affect the result.
    ASSERT_EQ(CTWNoiseGenerator::AddGaussianNoise(input.data(), separate.data(), 7, 5, 2, 0.1, 0.0), 0);
    ASSERT_EQ(CTWNoiseGenerator::AddGaussianNoise(inPlace.data(), inPlace.data(), 7, 5, 2, 0.1, 0.0), 0);
    for (size_t i = 0; i < input.size(); ++i) {
        // Exact equality holds only if the mean is added in a single addition, without going
        // through another precision.
        ASSERT_EQ(separate[i], input[i] + 0.1) << i;
        ASSERT_EQ(inPlace[i], input[i] + 0.1) << i;
    }
}

TEST(NoiseGenerator, BinaryNoiseFollowsItsRule) {
    // b = 1 where (probability > u) > g, g ~ N(mean, sigma), u uniform on [0, 1).
    const struct {
        double mean, sigma, probability, expectedShare, tolerance;
    } cases[] = {
        {0.0, 0.0, 1.0, 1.0, 0.0},        // m = 1 > 0 everywhere
        {0.0, 0.0, 0.0, 0.0, 0.0},        // m = 0, never above g = 0
        {0.5, 0.0, 1.0, 1.0, 0.0},        // 1 > 0.5
        {1.0, 0.0, 1.0, 0.0, 0.0},        // 1 is not above 1
        {-1.0, 0.0, 0.0, 1.0, 0.0},       // 0 > -1 whatever u
        {0.0, 0.0, 0.3, 0.3, 0.01},       // the share of u below the probability
        {0.5, 0.5, 1.0, 0.841345, 0.01},  // P(g < 1) for g ~ N(0.5, 0.5) = Phi(1)
        {0.5, 0.5, 0.0, 0.158655, 0.01},  // P(g < 0) = Phi(-1)
    };
    for (const auto& t : cases) {
        const int w = 200, h = 100;
        // A flat 0.25 makes the two allowed results 0.25 and 1.25, both exact in binary, so they
        // can be compared with ==.
        const std::vector<double> input(static_cast<size_t>(w) * h, 0.25);
        std::vector<double> output(input.size());
        ASSERT_EQ(
            CTWNoiseGenerator::AddBinaryNoise(input.data(), output.data(), w, h, 1, t.mean, t.sigma, t.probability, 5),
            0);
        double ones = 0.0;
        for (double v : output) {
            ASSERT_TRUE(v == 0.25 || v == 1.25) << v;
            // The comparison counts as 1 or 0, so this counts the pixels that were raised.
            ones += v == 1.25;
        }
        // A tolerance of 0 demands that every pixel follow the rule. For the random cases, 20000
        // pixels at a share of 0.3 have a standard error of about 0.0032, so 0.01 is roughly three
        // of them.
        EXPECT_NEAR(ones / output.size(), t.expectedShare, t.tolerance)
            << t.mean << " " << t.sigma << " " << t.probability;
    }
}

TEST(NoiseGenerator, ASeedReproducesTheNoise) {
    const std::vector<double> input = Texture(16, 12, 3);
    auto noisy = [&](unsigned long long seed, bool binary) {
        std::vector<double> out(input.size());
        if (binary) CTWNoiseGenerator::AddBinaryNoise(input.data(), out.data(), 16, 12, 3, 0.2, 0.3, 0.5, seed);
        else CTWNoiseGenerator::AddGaussianNoise(input.data(), out.data(), 16, 12, 3, 0.0, 0.1, seed);
        return out;
    };
    for (bool binary : {false, true}) {
        EXPECT_EQ(noisy(8, binary), noisy(8, binary)) << binary;
        // The seeds differ by just one, so neighbouring seeds too must give different noise.
        EXPECT_NE(noisy(8, binary), noisy(9, binary)) << binary;
    }
}

TEST(NoiseGenerator, RefusesNullImagesAndEmptySizes) {
    std::vector<double> image(4, 0.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTWNoiseGenerator::AddGaussianNoise(nullptr, image.data(), 2, 2, 1, 0.0, 1.0), -1);
    // Sigma is 1 in these calls, so any pixel processed before the refusal would almost surely no
    // longer be zero.
    EXPECT_EQ(CTWNoiseGenerator::AddGaussianNoise(image.data(), image.data(), 2, 0, 1, 0.0, 1.0), -1);
    EXPECT_EQ(CTWNoiseGenerator::AddBinaryNoise(image.data(), nullptr, 2, 2, 1, 0.0, 1.0, 0.5), -1);
    EXPECT_EQ(CTWNoiseGenerator::AddBinaryNoise(image.data(), image.data(), 2, 2, 0, 0.0, 1.0, 0.5), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(image, std::vector<double>(4, 0.0));
}

}  // namespace
