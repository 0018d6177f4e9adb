/*
 * Adds synthetic noise to planar pictures, sample by sample. Each kind has an overload that takes
 * a seed and does the work, and one that only supplies a clock seed and forwards to it. The
 * working overloads get their sample count from SampleCount, which also validates the arguments,
 * and then draw from a stream local to the call.
 */
#include "engines/noise/noise_generator.h"

#include <cstddef>
#include <cstdio>

#include "foundation/malloc_array.h"
#include "platform/random_stream/random_stream.h"

namespace {

const int kRefused = -1;
const int kNoMemory = -3;

// The sample count of a planar image, or 0 (after a message) when the call is refused.
std::size_t SampleCount(const char* what, const double* input, const double* output, int width, int height,
                        int channels) {
    if (!input || !output || width < 1 || height < 1 || channels < 1) {
        std::printf("%s refused: a null image or a size below 1.\n", what);
        // An accepted image has at least one sample, which leaves 0 free to mean a refusal.
        return 0;
    }
    const unsigned long long n = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) *
                                 static_cast<unsigned long long>(channels);
    // The limit is on bytes, not samples: a count that passes can be multiplied by sizeof(double)
    // without exceeding PTRDIFF_MAX.
    if (n > static_cast<unsigned long long>(PTRDIFF_MAX) / sizeof(double)) {
        std::printf("%s refused: a %d x %d x %d image is too large.\n", what, width, height, channels);
        return 0;
    }
    return static_cast<std::size_t>(n);
}

}  // namespace

CTWNoiseGenerator::~CTWNoiseGenerator() = default;

int CTWNoiseGenerator::AddGaussianNoise(const double* input, double* output, int width, int height, int channels,
                                        double mean, double sigma) {
    return AddGaussianNoise(input, output, width, height, channels, mean, sigma, random_stream::ClockSeed());
}

int CTWNoiseGenerator::AddGaussianNoise(const double* input, double* output, int width, int height, int channels,
                                        double mean, double sigma, std::uint64_t seed) {
    const std::size_t n = SampleCount("Gaussian noise", input, output, width, height, channels);
    if (n == 0) return kRefused;
    random_stream::Stream stream(seed);
    // Each sample reads its own input before writing its own output, so output may be input.
    for (std::size_t i = 0; i < n; ++i) {
        // Drawing one value at a time avoids a buffer, so this routine has no out-of-memory
        // result, unlike AddBinaryNoise.
        double g;
        stream.FillGaussian(&g, 1, mean, sigma);
        output[i] = input[i] + g;
    }
    return 0;
}

int CTWNoiseGenerator::AddBinaryNoise(const double* input, double* output, int width, int height, int channels,
                                      double mean, double sigma, double probability) {
    return AddBinaryNoise(input, output, width, height, channels, mean, sigma, probability, random_stream::ClockSeed());
}

int CTWNoiseGenerator::AddBinaryNoise(const double* input, double* output, int width, int height, int channels,
                                      double mean, double sigma, double probability, std::uint64_t seed) {
    const std::size_t n = SampleCount("Binary noise", input, output, width, height, channels);
    if (n == 0) return kRefused;
    // Allocated before any output is written, so a shortage of memory leaves output untouched.
    MallocArray<double> gaussian = AllocateMallocArray<double>(n);
    if (!gaussian) {
        std::printf("Binary noise failed: not enough memory for %zu samples.\n", n);
        return kNoMemory;
    }
    random_stream::Stream stream(seed);
    // All n Gaussian values are drawn before the first uniform one. Both come from the same
    // stream, so alternating the draws would change the noise that a given seed produces.
    stream.FillGaussian(gaussian.get(), n, mean, sigma);
    for (std::size_t i = 0; i < n; ++i) {
        double u;
        stream.FillUniform(&u, 1, 0.0, 1.0);
        // u is below 1, so a probability of 1 gives m = 1 at every sample, and a probability of 0
        // gives m = 0.
        const double m = probability > u ? 1.0 : 0.0;
        // With probability 0.3 and a Gaussian value of 0.4, u = 0.2 gives m = 1 and adds 1, while
        // u = 0.7 gives m = 0 and adds 0. A Gaussian value of -0.1 adds 1 in both cases, and one
        // of 1 or more adds 0.
        output[i] = input[i] + (m > gaussian[i] ? 1.0 : 0.0);
    }
    return 0;
}
