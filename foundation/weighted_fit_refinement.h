// Iterative refinement of a solve of the weighted fit (B + diag(w)) x = b on a width x height
// plane (B the clamped bi-Laplacian, clamped_bilaplacian.h), accepted only by a componentwise
// backward error.
//
// The solution is carried as a constant level plus a rest, x = level + rest: with small weights
// the fit is close to a constant plane and (B + diag(w)) is nearly singular along it, so a
// solver that finds the level apart from the rest (and the residual that takes B's image of the
// constant as exactly 0) keeps the answer at every positive weight. An inverse returns the rest
// of the solution of A x = in and its level (0 when it does not split them); false when it fails.
//
// Solve: x0 from the inverse, then while the componentwise backward error
//     max_i |b - A x|_i / ((|B| + diag(w)) |x| + |b|)_i
// is above kTolerance and at most maxSteps times, the inverse of the residual is added. The
// check guards the solver's rest; the level's accuracy comes from the inverse, whose deflated
// form keeps it at any weight (a residual test cannot see a level error of small weights). On
// success x = level + rest (x may equal b: written last) and the number of refinement steps is
// returned; -1 when the inverse fails or the tolerance is not reached (x unchanged), and the
// backward error of that failed Solve stays readable (for its message). Reserve sizes the work arrays (may throw
// std::bad_alloc). Results do not depend on the thread count.
#pragma once

#include <functional>

#include "foundation/work_array.h"

class WeightedFitRefinement {
public:
    // Well above the rounding of a residual of a dozen terms (about 2e-15 of its bound). Faulty
    // solves of heavy weights were seen to leave forward errors up to about 200 times their
    // backward error, so this keeps an accepted fit within about 2e-10 of the data's range.
    static constexpr double kTolerance = 1e-12;

    using Inverse = std::function<bool(const double* in, double* rest, double* level)>;

    void Reserve(int width, int height);
    // rowWeights[y]: the width weights of row y.
    int Solve(const double* const* rowWeights, const Inverse& inverse, const double* b, double* x, int maxSteps);
    double LastBackwardError() const { return backwardError_; }

private:
    int width_ = 0, height_ = 0;
    double backwardError_ = 0.0;
    WorkArray<double> rest_, residual_, correction_;
};
