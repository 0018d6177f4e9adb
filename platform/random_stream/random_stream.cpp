/*
 * Produces reproducible random numbers from four words of state. The constructor expands a seed
 * into that state, NextBits advances it, and the uniform and Gaussian draws and both fills are
 * built on NextBits. Gaussian values come in pairs, with the second kept in the object until the
 * next Gaussian call. Changing the number or order of draws in a method therefore shifts
 * everything the stream gives afterwards.
 */
#include "platform/random_stream/random_stream.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace random_stream {

namespace {

std::uint64_t SplitMix64(std::uint64_t* x) {
    std::uint64_t z = (*x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// k must lie in 1 to 63, since shifting by 64 bits is undefined.
std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double kTwoPi = 6.283185307179586476925286766559;

}  // namespace

std::uint64_t ClockSeed() {
    static std::atomic<std::uint64_t> calls{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
    std::uint64_t mix = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count());
    // Relaxed order is enough: the atomic increment alone gives callers different counts.
    mix ^= calls.fetch_add(1, std::memory_order_relaxed) * 0xD1B54A32D192ED03ULL;
    return SplitMix64(&mix);
}

Stream::Stream(std::uint64_t seed) : spareGaussian_(0.0), hasSpare_(false) {
    std::uint64_t x = seed;
    // SplitMix64 maps distinct counters to distinct outputs, so the four words cannot all be zero,
    // a state the generator would never leave.
    for (std::uint64_t& s : state_) s = SplitMix64(&x);
}

std::uint64_t Stream::NextBits() {
    // The output uses state_[1] from before the update.
    const std::uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    return result;
}

// The largest result is 1 - 2^-53, so 1.0 is never returned.
double Stream::NextUnit() { return static_cast<double>(NextBits() >> 11) * 0x1.0p-53; }

double Stream::NextGaussian() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spareGaussian_;
    }
    // 1 - u lies in (0, 1], so the logarithm is finite.
    const double radius = std::sqrt(-2.0 * std::log(1.0 - NextUnit()));
    // Drawn in its own statement after the radius, which fixes the order of the two draws.
    const double angle = kTwoPi * NextUnit();
    spareGaussian_ = radius * std::sin(angle);
    hasSpare_ = true;
    return radius * std::cos(angle);
}

void Stream::FillGaussian(double* out, std::size_t count, double mean, double sigma) {
    for (std::size_t i = 0; i < count; ++i) {
        const double z = NextGaussian();
        out[i] = sigma == 0.0 ? mean : mean + sigma * z;
    }
}

void Stream::FillUniform(double* out, std::size_t count, double a, double b) {
    // For a >= b no value is replaced.
    const double below = a < b ? std::nextafter(b, a) : b;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = a + (b - a) * NextUnit();
        out[i] = (a < b && v >= b) ? below : v;
    }
}

}  // namespace random_stream
