/*
 * Solves the weighted fit by iterative refinement: the caller's inverse gives a first solution,
 * then solves again for each residual, and the corrections add up until the residual meets the
 * tolerance. Reserve must come first, since it sets the plane size and work arrays Solve uses.
 */
#include "foundation/weighted_fit_refinement.h"

#include <cmath>
#include <limits>

#include "foundation/clamped_bilaplacian.h"

void WeightedFitRefinement::Reserve(int width, int height) {
    width_ = width;
    height_ = height;
    const size_t n = static_cast<size_t>(width) * height;
    rest_.Resize(n);
    residual_.Resize(n);
    correction_.Resize(n);
}

// Returns the number of corrections made, 0 if the first solution passes, or -1 on failure, which
// leaves x unwritten.
int WeightedFitRefinement::Solve(const double* const* rowWeights, double scale, const Inverse& inverse, const double* b,
                                 double* x, int maxSteps) {
    const size_t n = static_cast<size_t>(width_) * height_;
    backwardError_ = std::numeric_limits<double>::infinity();
    double level = 0.0;
    if (!inverse(b, rest_.data(), &level)) return -1;
    for (int step = 0;; ++step) {
        if (WeightedBiLaplacianResidual(rest_.data(), level, b, residual_.data(), width_, height_, rowWeights,
                                        tolerance_, scale)) {
            const double unscale = 1.0 / scale;  // a power of two: exact
            // The level joins only here: level 10, rest 2 and scale 4 give 10.5.
            for (size_t i = 0; i < n; ++i) x[i] = level + rest_[i] * unscale;
            return step;
        }
        double levelCorrection = 0.0;
        // The last allowed correction is still tested before giving up.
        if (step == maxSteps || !inverse(residual_.data(), correction_.data(), &levelCorrection)) {
            backwardError_ = WeightedBiLaplacianBackwardError(rest_.data(), level, b, residual_.data(), width_, height_,
                                                              rowWeights, scale);
            return -1;
        }
        level += levelCorrection;
        for (size_t i = 0; i < n; ++i) rest_[i] += correction_[i];
    }
}
