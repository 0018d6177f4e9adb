/*
 * Scans samples in index order, stopping at the first NaN or infinity.
 */
#include "foundation/finite_samples.h"

#include <cmath>

int64_t FirstNonFiniteSample(const double* samples, int64_t count) {
    if (!samples) return -1;
    for (int64_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) return i;
    return -1;
}
