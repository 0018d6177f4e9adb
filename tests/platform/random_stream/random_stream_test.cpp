// The random streams: the moments of large seeded samples, sigma 0, the uniform range, and that
// a seed reproduces its sequence while the clock gives different ones.
#include "platform/random_stream/random_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Moments {
    double mean, deviation;
};

Moments Of(const std::vector<double>& v) {
    double sum = 0.0, squares = 0.0;
    for (double x : v) sum += x;
    const double mean = sum / v.size();
    for (double x : v) squares += (x - mean) * (x - mean);
    return {mean, std::sqrt(squares / v.size())};
}

TEST(RandomStream, LargeSamplesHaveTheirMeanAndDeviation) {
    const size_t n = 400000;
    const struct { double mean, sigma; } gaussians[] = {{0.0, 1.0}, {0.1, 0.05}, {-3.0, 2.5}};
    for (const auto& g : gaussians) {
        random_stream::Stream stream(12345);
        std::vector<double> v(n);
        stream.FillGaussian(v.data(), n, g.mean, g.sigma);
        const Moments m = Of(v);
        // Five standard errors of the mean and of the deviation.
        EXPECT_NEAR(m.mean, g.mean, 5.0 * g.sigma / std::sqrt(n)) << g.mean << " " << g.sigma;
        EXPECT_NEAR(m.deviation, g.sigma, 5.0 * g.sigma / std::sqrt(2.0 * n)) << g.mean << " " << g.sigma;
        size_t within = 0;
        for (double x : v) within += std::fabs(x - g.mean) <= g.sigma;
        EXPECT_NEAR(static_cast<double>(within) / n, 0.682689, 0.004);  // the normal shape, not just moments
    }

    random_stream::Stream stream(777);
    std::vector<double> u(n);
    stream.FillUniform(u.data(), n, 0.0, 0.25);
    const Moments m = Of(u);
    EXPECT_NEAR(m.mean, 0.125, 0.001);
    EXPECT_NEAR(m.deviation, 0.25 / std::sqrt(12.0), 0.001);
    for (double x : u) ASSERT_TRUE(x >= 0.0 && x < 0.25) << x;
}

TEST(RandomStream, SigmaZeroGivesTheMeanExactly) {
    random_stream::Stream stream(1);
    std::vector<double> v(1000);
    stream.FillGaussian(v.data(), v.size(), 0.1, 0.0);
    for (double x : v) ASSERT_EQ(x, 0.1);
}

TEST(RandomStream, ASeedReproducesItsSequenceAndTheClockVaries) {
    auto draw = [](random_stream::Stream stream) {
        std::vector<double> v(64);
        stream.FillGaussian(v.data(), 33, 0.0, 1.0);  // an odd count leaves a spare value
        stream.FillUniform(v.data() + 33, 31, -1.0, 1.0);
        return v;
    };
    EXPECT_EQ(draw(random_stream::Stream(42)), draw(random_stream::Stream(42)));
    EXPECT_NE(draw(random_stream::Stream(42)), draw(random_stream::Stream(43)));
    EXPECT_NE(draw(random_stream::Stream(random_stream::ClockSeed())),
              draw(random_stream::Stream(random_stream::ClockSeed())));
}

}  // namespace
