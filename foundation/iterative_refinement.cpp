/*
 * Solves a system by applying an approximate inverse and feeding the remaining residual back
 * through it until that is small enough. Reserve must come first, because Solve takes the system's
 * order from the size of the work arrays.
 */
#include "foundation/iterative_refinement.h"

#include <algorithm>
#include <cmath>

void IterativeRefinement::Reserve(int n) {
    iterate_.Resize(static_cast<size_t>(n));
    residual_.Resize(static_cast<size_t>(n));
    correction_.Resize(static_cast<size_t>(n));
}

int IterativeRefinement::Solve(const Operator& apply, const Inverse& inverse, const double* b, double* x,
                               double tolerance, int maxSteps) {
    const size_t n = iterate_.size();
    double bNorm = 0.0;
    for (size_t i = 0; i < n; ++i) bNorm += b[i] * b[i];
    bNorm = std::sqrt(bNorm);
    if (!inverse(b, iterate_.data())) return -1;
    for (int step = 0;; ++step) {
        apply(iterate_.data(), residual_.data());
        double norm = 0.0;
        for (size_t i = 0; i < n; ++i) {
            residual_[i] = b[i] - residual_[i];
            norm += residual_[i] * residual_[i];
        }
        // A NaN would fail the comparison below at each step and run on until maxSteps, so it ends
        // here.
        if (!std::isfinite(norm)) return -1;
        // Tested before the step limit, so with maxSteps 2 the result of the second correction is
        // still checked. A zero b is met only by a residual of exactly 0.
        if (std::sqrt(norm) <= tolerance * bNorm) {
            std::copy(iterate_.begin(), iterate_.end(), x);
            return step;
        }
        if (step == maxSteps || !inverse(residual_.data(), correction_.data())) return -1;
        for (size_t i = 0; i < n; ++i) iterate_[i] += correction_[i];
    }
}
