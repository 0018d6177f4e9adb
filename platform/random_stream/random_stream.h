// Random streams: uniform and Gaussian numbers from a seeded generator of our own, so that one
// seed gives the same sequence on every machine and with every C++ library.
//
// The generator is xoshiro256** with its state spread from the 64-bit seed by splitmix64.
// Uniform draws on [0, 1) take the top 53 bits of one output; Gaussian draws use the Box-Muller
// transform on two uniform draws and hand out both results of a pair in turn (cosine first), so
// a stream's Gaussian values depend only on the seed and on the draws made before them.
// A Gaussian fill with sigma 0 writes the mean exactly (it still draws, so the rest of the
// stream does not depend on sigma).
//
// ClockSeed is the seed callers use when they are given none: nanoseconds of the monotonic
// clock mixed with a per-process call counter, so two streams started in the same tick still
// differ. A stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace random_stream {

std::uint64_t ClockSeed();

class Stream {
public:
    explicit Stream(std::uint64_t seed);

    // The next 64 random bits.
    std::uint64_t NextBits();
    // Uniform on [0, 1).
    double NextUnit();
    // Standard normal (mean 0, deviation 1).
    double NextGaussian();

    // out[i] = mean + sigma * NextGaussian(), for i = 0 .. count - 1 in order; sigma 0 writes
    // mean exactly.
    void FillGaussian(double* out, std::size_t count, double mean, double sigma);
    // out[i] = a + (b - a) * NextUnit(), for i = 0 .. count - 1 in order: values in [a, b) when
    // a < b (a value that rounding would carry to b is given as the largest double below b).
    void FillUniform(double* out, std::size_t count, double a, double b);

private:
    std::uint64_t state_[4];
    double spareGaussian_;
    bool hasSpare_;
};

}  // namespace random_stream
