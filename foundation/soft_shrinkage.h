// Soft shrinkage, the proximal step of an L1 penalty: v = sign(v) * max(|v| - threshold, 0),
// element-wise and in place. Values that shrink to nothing (and NaN) become +0.
#pragma once

#include <cmath>
#include <cstddef>

inline void SoftShrink(double* v, std::size_t n, double threshold) {
    for (std::size_t i = 0; i < n; ++i) {
        const double magnitude = std::fabs(v[i]) - threshold;
        v[i] = magnitude > 0.0 ? (v[i] < 0.0 ? -magnitude : magnitude) : 0.0;
    }
}
