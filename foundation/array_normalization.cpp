/*
 * Copies an array into new memory and divides it by its sum, its largest value or 1, as the mode
 * asks.
 */
#include "foundation/array_normalization.h"

#include <cstdlib>

double* NormalizeArrayCopy(double* src, int n, int mode, int freeSource) {
    double* out = nullptr;
    if (n > 0 && src) out = static_cast<double*>(std::malloc(sizeof(double) * n));
    if (out) {
        double divisor = 1.0;
        if (mode == 1) {
            divisor = 0.0;
            for (int i = 0; i < n; ++i) divisor += src[i];
        } else if (mode == 2) {
            divisor = 0.0;
            for (int i = 0; i < n; ++i)
                if (src[i] > divisor) divisor = src[i];
        }
        // In mode 1 {2, -2} sums to 0, and in mode 2 {-3, -1} never raises the starting 0, so both
        // are divided by 1.
        if (divisor == 0.0) divisor = 1.0;
        for (int i = 0; i < n; ++i) out[i] = src[i] / divisor;
    }
    if (freeSource == 1) std::free(src);
    return out;
}
