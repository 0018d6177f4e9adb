// Sum of absolute differences of two arrays of doubles, the row measure of the image-patch
// lookup. Accumulated in eight interleaved partial sums (element i goes to sum i mod 8) that are
// added pairwise at the end: a fixed order, so the result is the same on every run, and a loop
// the compiler turns into vector instructions. With exact inputs (for example multiples of a
// power of two) the result equals the plain sequential sum.
#pragma once

#include <cmath>
#include <cstddef>

namespace vector_math {

inline double SumAbsDifference(std::ptrdiff_t n, const double* a, const double* b) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) lane[k] += std::fabs(a[i + k] - b[i + k]);
    for (std::ptrdiff_t k = 0; i + k < n; ++k) lane[k & 7] += std::fabs(a[i + k] - b[i + k]);
    return ((lane[0] + lane[4]) + (lane[2] + lane[6])) + ((lane[1] + lane[5]) + (lane[3] + lane[7]));
}

}  // namespace vector_math
