// Iterative refinement of a solve with an inverse that is exact up to rounding (a direct or
// transform-based solver of the same operator): x = M b, then while ||b - A x|| > tolerance ||b||
// and at most maxSteps times, x += M (b - A x). The vector sums run serially in a fixed order,
// so the result is bit-identical whenever the operator's and the inverse's are.
//
// Reserve sizes the work arrays for systems of order n (may throw std::bad_alloc); Solve returns
// the number of refinement steps taken, or -1 when the inverse fails, the residual is not finite
// or the tolerance is not reached (x is then unchanged). x may equal b: it is written last.
#pragma once

#include <functional>
#include <vector>

#include "foundation/work_array.h"

class IterativeRefinement {
public:
    using Operator = std::function<void(const double* in, double* out)>;
    using Inverse = std::function<bool(const double* in, double* out)>;

    void Reserve(int n);
    int Solve(const Operator& apply, const Inverse& inverse, const double* b, double* x, double tolerance,
              int maxSteps);

private:
    WorkArray<double> iterate_, residual_, correction_;
};
