// A picture sample in [0, 1] as an 8-bit component: v x 255 truncated toward zero, at most 255;
// a negative sample or NaN gives 0, infinity 255.
#pragma once

#include <cmath>
#include <cstdint>

inline uint8_t SampleToByte(double v) {
    const double scaled = v * 255.0;
    if (std::isnan(scaled) || scaled < 0) return 0;
    return static_cast<uint8_t>(scaled < 255.0 ? scaled : 255.0);
}
