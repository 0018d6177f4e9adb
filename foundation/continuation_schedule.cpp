/*
 * Measures how far an iterate moved between rounds, relative to its own size.
 */
#include "foundation/continuation_schedule.h"

#include <cmath>

ChangeMeasure MeasureChange(const double* x, const double* previous, std::size_t n) {
    double dist[4] = {0.0, 0.0, 0.0, 0.0};
    double norm[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double v = x[i + k];
            const double d = v - previous[i + k];
            dist[k] += d * d;
            norm[k] += v * v;
        }
    }
    // The leftovers join lane 0: for n = 6, elements 4 and 5. Another grouping could change the
    // last bits.
    for (; i < n; ++i) {
        const double d = x[i] - previous[i];
        dist[0] += d * d;
        norm[0] += x[i] * x[i];
    }
    return {(dist[0] + dist[1]) + (dist[2] + dist[3]), (norm[0] + norm[1]) + (norm[2] + norm[3])};
}

double RelativeChange(const double* x, const double* previous, std::size_t n) {
    const ChangeMeasure m = MeasureChange(x, previous, n);
    // An all-zero x divides by 0: infinity when previous differs, NaN when previous is zero too.
    return std::sqrt(m.distanceSquared) / std::sqrt(m.normSquared);
}
