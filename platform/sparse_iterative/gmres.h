// Restarted GMRES with a fixed right preconditioner and kept workspace, for solving many systems
// of one order without allocating during a solve.
//
// Solves A x = b as A M^-1 u = b, x = M^-1 u: each cycle builds an orthonormal Krylov basis of at
// most `restart` vectors by modified Gram-Schmidt and tracks the true residual norm ||b - A x||
// through Givens rotations; at the end of a cycle the correction is M^-1 (V y), one more
// preconditioner application (M must be the same linear map throughout, unlike flexible GMRES,
// which is why no preconditioned vectors are stored), or none after a cycle of one step, whose
// M^-1 v_0 is still at hand. The run stops when the residual norm is at
// most relativeTolerance * ||b||, or after maxIterations steps in all. The vector work is serial
// and in a fixed order, so the result is bit-identical whenever the operator's and the
// preconditioner's are.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/sparse_iterative/hessenberg_least_squares.h"

namespace sparse_iterative {

class Gmres {
public:
    // out = Op(in); both hold order values and never alias.
    using Operator = std::function<void(const double* in, double* out)>;

    struct Settings {
        int restart = 20;
        double relativeTolerance = 1e-12;
        int maxIterations = 200;
    };
    struct Result {
        bool converged = false;
        int iterations = 0;
        double residualNorm = 0.0;  // ||b - A x|| as the rotations estimate it
        double rhsNorm = 0.0;
    };

    // Sizes the workspace for systems of this order (0 < order); may throw std::bad_alloc.
    void Reserve(int order, int restart);

    // x holds the starting guess on entry and the iterate on return (unchanged when the iterate
    // became non-finite, which counts as not converged).
    Result Solve(const Operator& apply, const Operator& precondition, const double* b, double* x,
                 const Settings& settings);

private:
    int order_ = 0, restart_ = 0;
    // Uninitialised: every value is written before it is read.
    std::unique_ptr<double[]> basis_, work_, correction_, iterate_;
    HessenbergLeastSquares leastSquares_;
    std::vector<double> y_;
};

}  // namespace sparse_iterative
