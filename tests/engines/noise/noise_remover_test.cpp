// The sampling denoiser: the 100 blurs and 99 blends of the weighted smoothing, random weights
// reproducible with a seed, one sample and the mean of several, refused sample counts, set-up
// and call-order refusals.
#include "engines/noise/noise_remover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/kernel_generation.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

// Tests a denoiser that smooths with random weights and averages several such samples. Each object
// must be initialised for one picture size before use, and holds its own random state, so two
// objects with equal settings and seed act as twins: one is run through the averaging, the other
// is stepped by hand to predict the result. The smoothing itself is checked apart from chance with
// weights of all 0 and all 1. Pictures are saved under relative names, so the tests that sample
// work in a temporary directory.
const int kW = 40, kH = 36;

// Runs a step with its printing captured and returns the text. Captures cannot be nested, so the
// step must not start one itself.
std::string Quietly(const std::function<void()>& step) {
    testing::internal::CaptureStdout();
    step();
    return testing::internal::GetCapturedStdout();
}

TEST(NoiseRemover, WeightedSmoothingBlursAHundredTimesAndBlendsNinetyNine) {
    const int size = 64;
    const double sigma = 0.4;  // a 5 x 5 blur kernel: odd, so the blurs do not move the picture
    CTWNoiseRemover remover;
    ASSERT_EQ(remover.Initialize(size, size, 1, 1.0, sigma), 0);
    std::vector<double> delta(size * size, 0.0), zeros(delta.size(), 0.0), ones(delta.size(), 1.0);
    delta[32 * size + 32] = 1.0;

    // Weights 0: a hundred blurs of a point, whose spread along x is a hundred times the kernel's.
    std::vector<double> output(delta.size());
    WeightedSmoothParams none{delta.data(), zeros.data(), output.data(), size, size};
    ASSERT_EQ(remover.SmoothWithWeights(&none), 0);
    double* kernel = BuildGaussianKernel(5, 5, sigma);
    double kernelSpread = 0.0;
    // i % 5 - 2 is the column's distance from the middle, so this sums the kernel's variance along
    // x. Variances add up under repeated convolution, which is what makes the factor of a hundred
    // exact.
    for (int i = 0; i < 25; ++i) kernelSpread += kernel[i] * std::pow(i % 5 - 2, 2);
    std::free(kernel);
    double mass = 0.0, spread = 0.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            mass += output[y * size + x];
            spread += output[y * size + x] * (x - 32) * (x - 32);
        }
    // A blur with a normalised kernel keeps the sum, so the spread below needs no division by the
    // mass.
    EXPECT_NEAR(mass, 1.0, 1e-12);
    EXPECT_NEAR(spread, CTWNoiseRemover::kSmoothingBlurs * kernelSpread, 1e-9);

    // Weights 1: every blend puts the data back, so only the last blur is left.
    WeightedSmoothParams all{delta.data(), ones.data(), output.data(), size, size};
    ASSERT_EQ(remover.SmoothWithWeights(&all), 0);
    std::vector<double> once(delta.size());
    // The remover's own blur is used as the reference, so the comparison can be exact.
    ASSERT_EQ(remover.sharpener->Blur(delta.data(), once.data()), 0);
    EXPECT_EQ(output, once);
}

TEST(NoiseRemover, SeededWeightsAreReproducibleAndEverySampleDrawsAfresh) {
    CTWNoiseRemover a, b;
    ASSERT_EQ(a.Initialize(kW, kH, 1, 1.0, 1.0), 0);
    ASSERT_EQ(b.Initialize(kW, kH, 1, 1.0, 1.0), 0);
    a.SetSeed(31);
    b.SetSeed(31);
    std::vector<double> first(kW * kH), second(first.size()), other(first.size());
    RandomWeightsParams p{first.data(), kW, kH, 3, 3};
    ASSERT_EQ(a.FillRandomWeights(&p), 0);
    p.weights = second.data();
    // This draws from a for the second time, so it must differ from the first set, while b, with
    // the same seed, repeats the first.
    ASSERT_EQ(a.GenerateSampleWeights(&p), 0);
    p.weights = other.data();
    ASSERT_EQ(b.FillRandomWeights(&p), 0);
    EXPECT_EQ(first, other);
    EXPECT_NE(first, second);
    // The upper limit is exclusive: a weight may be 0 but never reaches kMaxWeight.
    for (double w : second) ASSERT_TRUE(w >= 0.0 && w < CTWNoiseRemover::kMaxWeight) << w;
}

TEST(NoiseRemover, SamplingAveragesSamplesAndWritesEachOne) {
    ScopedWorkingDirectory dir;
    const std::vector<double> input = Texture(kW, kH, 3);
    const size_t n = input.size();
    const struct {
        int samples;
        double sharpen;
    } cases[] = {{1, 0.0}, {2, 0.25}};
    for (const auto& t : cases) {
        // Pictures from the previous case are removed, so the checks of file names below speak for
        // this case alone.
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        CTWNoiseRemover sampler, single;
        ASSERT_EQ(sampler.Initialize(kW, kH, 3, 1.2, 1.05), 0);
        ASSERT_EQ(single.Initialize(kW, kH, 3, 1.2, 1.05), 0);
        sampler.SetSeed(7);
        // Both objects now draw the same sequence, so the samples taken one by one from single are
        // those that sampler averages.
        single.SetSeed(7);
        std::vector<double> mean(n), expected(n, 0.0), sample(n);
        DenoiseSamplingParams p{input.data(), mean.data(), 0.0001, t.sharpen, t.samples};
        int result = 0;
        // The result is carried out of the lambda and asserted afterwards, because an ASSERT
        // inside would leave only the lambda.
        const std::string printed = Quietly([&] { result = sampler.DenoiseBySampling(&p); });
        ASSERT_EQ(result, 0) << printed;
        EXPECT_NE(printed.find("Sampling 01...\n"), std::string::npos);
        std::vector<std::vector<double>> samples;
        for (int i = 0; i < t.samples; ++i) {
            // A sample count of 0 is accepted here, since DenoiseOnce makes one sample regardless;
            // DenoiseBySampling refuses it.
            DenoiseSamplingParams once{input.data(), sample.data(), 0.0001, t.sharpen, 0};
            Quietly([&] { ASSERT_EQ(single.DenoiseOnce(&once), 0); });
            samples.push_back(sample);
            for (size_t k = 0; k < n; ++k) expected[k] += sample[k];
        }
        // The means are compared exactly, so the sum is taken in drawing order and scaled once.
        // The factors 1 and 0.5 are exact in binary.
        for (size_t k = 0; k < n; ++k) expected[k] *= 1.0 / t.samples;
        EXPECT_EQ(mean, expected) << t.samples;
        if (t.samples == 2) {
            // Without fresh weights for each sample the two would be equal and averaging would
            // gain nothing.
            EXPECT_NE(samples[0], samples[1]);
        }
        for (const char* name : {"noisyIn.png", "noisyOut1.png", "noisyOut2.png", "dnOut01.png"})
            EXPECT_TRUE(fs::exists(name)) << name;
        // One dnOut picture is saved per sample, numbered from 01, so the second exists only in
        // the two-sample case.
        EXPECT_EQ(fs::exists("dnOut02.png"), t.samples == 2);
        EXPECT_FALSE(fs::exists("dnOut03.png"));
    }
}

TEST(NoiseRemover, RefusesBadCountsSizesAndCallsBeforeSetUp) {
    ScopedWorkingDirectory dir;
    const std::vector<double> input = Texture(kW, kH, 1);
    std::vector<double> output(input.size(), 3.0);
    CTWNoiseRemover remover;
    DenoiseSamplingParams p{input.data(), output.data(), 0.0001, 0.0, 1};
    const std::string printed = Quietly([&] {
        // The record itself is valid, so the refusal is due to the missing set-up alone.
        EXPECT_EQ(remover.DenoiseOnce(&p), CTWNoiseRemover::kRefused);                     // not initialised
        EXPECT_EQ(remover.Initialize(30, 30, 1, 1.0, 1.0), CTWNoiseRemover::kStepFailed);  // below 35 x 35
        EXPECT_EQ(remover.Initialize(kW, kH, 1, 0.0, 1.0), CTWNoiseRemover::kRefused);
        EXPECT_EQ(remover.Initialize(kW, kH, 1, 1.0, -2.0), CTWNoiseRemover::kRefused);
        // A successful set-up is needed from here on, so that the refusals below are due to their
        // arguments.
        ASSERT_EQ(remover.Initialize(kW, kH, 1, 1.0, 1.0), 0);
        for (int count : {0, -3}) {
            p.sampleCount = count;
            EXPECT_EQ(remover.DenoiseBySampling(&p), CTWNoiseRemover::kRefused) << count;
        }
        // The array is large enough for the extra row, so the call is refused because 37 rows
        // differ from the 36 set up, not for lack of memory.
        std::vector<double> weights(kW * (kH + 1));
        RandomWeightsParams other{weights.data(), kW, kH + 1, 3, 3};
        EXPECT_EQ(remover.FillRandomWeights(&other), CTWNoiseRemover::kRefused);
        // The output may not be the input: every sample starts again from the input, which the
        // result would overwrite.
        DenoiseSamplingParams aliased{input.data(), const_cast<double*>(input.data()), 0.0001, 0.0, 1};
        EXPECT_EQ(remover.DenoiseBySampling(&aliased), CTWNoiseRemover::kRefused);
    });
    EXPECT_NE(printed.find("the sample count 0 is below 1"), std::string::npos) << printed;
    EXPECT_EQ(output, std::vector<double>(input.size(), 3.0));
    // No refused call, not even the aliased one on a prepared object, gets as far as saving a
    // picture.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
