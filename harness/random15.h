// A 15-bit pseudo-random generator of our own for the experiments that draw numbers in 0 .. 32767
// (the range the run-time generator had where they were written; glibc's rand() reaches 2^31 - 1,
// which would push every scaled draw to the top of its range). A seed gives the same sequence on
// every platform: state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF.
#pragma once

#include <cstdint>

class Random15 {
public:
    static constexpr int kMax = 32767;

    explicit Random15(uint32_t seed) : state_(seed) {}

    // The next value, 0 .. kMax.
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};
