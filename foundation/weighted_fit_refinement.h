// Iterative refinement of a solve of the weighted fit (B + diag(w)) x = b on a width x height
// plane (B the clamped bi-Laplacian, clamped_bilaplacian.h), accepted only by its backward error.
//
// The solution is carried as a constant level plus a rest, x = level + rest: with small weights
// the fit is close to a constant plane and (B + diag(w)) is nearly singular along it, so a
// solver that finds the level apart from the rest (and the residual that takes B's image of the
// constant as exactly 0) keeps the answer at every positive weight. An inverse returns the rest
// of the solution of A x = in and its level (0 when it does not split them); false when it fails.
//
// The right-hand side may come scaled by a power of two, scale (at least 1), with the inverse
// built to match (its level that of the unscaled solution, its rest scaled): the fit scales tiny
// weights up so that w .* data and the solves stay clear of the subnormal numbers. Then
// x = level + rest / scale.
//
// Solve: x0 from the inverse, then while the backward error
//     max_i |b - A x|_i / (s_i ||x||_inf + |b_i|),   s_i the absolute sum of row i of A,
// is above the tolerance and at most maxSteps times, the inverse of the residual is added. The
// check guards the solver's rest; the level's accuracy comes from the inverse, whose deflated
// form keeps it at any weight (a residual test cannot see a level error of small weights). On
// success x is written (x may equal b: written last) and the number of refinement steps is
// returned; -1 when the inverse fails or the tolerance is not reached (x unchanged), and the
// backward error of that failed Solve stays readable (for its message). Reserve sizes the work
// arrays (may throw std::bad_alloc). Results do not depend on the thread count.
#pragma once

#include <functional>

#include "foundation/work_array.h"

class WeightedFitRefinement {
public:
    // Right solves leave at most a few times 1e-16 (measured on photographs with black and white
    // areas, ramps, steps, large offsets and weights from 1e-300 to 1e300; see the tests); a solve
    // with an error of 1e-9 of the data's range in a weighted pixel is beyond it.
    static constexpr double kTolerance = 1e-12;

    using Inverse = std::function<bool(const double* in, double* rest, double* level)>;

    void Reserve(int width, int height);
    // A tolerance of its own (above 0), for a caller that asks for less or more than kTolerance.
    void SetTolerance(double tolerance) { tolerance_ = tolerance; }
    double Tolerance() const { return tolerance_; }
    // rowWeights[y]: the width weights of row y.
    int Solve(const double* const* rowWeights, double scale, const Inverse& inverse, const double* b, double* x,
              int maxSteps);
    double LastBackwardError() const { return backwardError_; }

private:
    int width_ = 0, height_ = 0;
    double tolerance_ = kTolerance;
    double backwardError_ = 0.0;
    WorkArray<double> rest_, residual_, correction_;
};
