// Synthetic noise for test pictures: Gaussian noise, and a binary rule that adds 0 or 1 per
// sample. Every call draws from a random stream of its own (platform/random_stream), seeded from
// the clock unless a seed is given; one seed gives the same noise everywhere.
//
// Images are planar: channels planes of width x height doubles, n = width x height x channels
// samples in all. output may equal input.
//   AddGaussianNoise  output[i] = input[i] + g[i], g[i] the i-th Gaussian draw of mean and
//                     sigma (sigma 0 adds the mean exactly).
//   AddBinaryNoise    g = n Gaussian draws (mean, sigma), then u = n uniform draws on [0, 1)
//                     from the same stream; m = 1 where probability > u, else 0; output[i] =
//                     input[i] + 1 where m[i] > g[i], else input[i] + 0.
// Results: 0; -1 (with a message, output untouched) for a null image or a size below 1, or a
// sample count beyond the address space; -3 when memory is short.
#pragma once

#include <cstdint>

class CTWNoiseGenerator {
public:
    virtual ~CTWNoiseGenerator();

    static int AddGaussianNoise(const double* input, double* output, int width, int height, int channels, double mean,
                                double sigma);
    static int AddGaussianNoise(const double* input, double* output, int width, int height, int channels, double mean,
                                double sigma, std::uint64_t seed);
    static int AddBinaryNoise(const double* input, double* output, int width, int height, int channels, double mean,
                              double sigma, double probability);
    static int AddBinaryNoise(const double* input, double* output, int width, int height, int channels, double mean,
                              double sigma, double probability, std::uint64_t seed);
};
