// Restarted flexible GMRES for a square linear system A x = b given as an operator.
//
// Each cycle builds a Krylov basis of at most `restart` vectors by modified Gram-Schmidt,
// keeps the preconditioned directions (which may change from step to step, hence "flexible"),
// and tracks the residual norm through Givens rotations. The run stops when that residual
// norm is at most relativeTolerance times the initial residual norm ||b - A x0||, when the
// basis cannot grow (the generated vector has zero norm), or after maxIterations steps in all.
// Serial vector work, so the result is bit-identical whenever the operator's is.
#pragma once

#include <functional>

namespace sparse_iterative {

// out = Op(in); both arrays hold the system's order of doubles and never alias.
using LinearOperator = std::function<void(const double* in, double* out)>;

struct FgmresSettings {
    int restart = 100;                // basis vectors per cycle (capped at the order)
    double relativeTolerance = 1e-4;  // on the residual norm, relative to the initial one
    int maxIterations = 150;          // steps over all cycles
};

enum class FgmresOutcome {
    kConverged,     // the residual test passed; x holds the solution
    kNotConverged,  // maxIterations steps ran without passing it; x holds the last iterate
    kBreakdown,     // the projected system became singular or the iterate not finite; x unchanged
};

struct FgmresResult {
    FgmresOutcome outcome;
    int iterations;
    double initialResidualNorm;
    double residualNorm;  // the estimate the stopping test used
};

// Solves A x = b. x holds the starting guess on entry. `precondition` may be empty (the
// identity); otherwise it applies an approximate inverse of A.
FgmresResult SolveFgmres(int order, const LinearOperator& apply, const LinearOperator& precondition, const double* b,
                         double* x, const FgmresSettings& settings = FgmresSettings());

}  // namespace sparse_iterative
