// The iterative route of the weighted fit (B + diag(w)) x = b: restarted GMRES on the system
// bordered by its constant level, preconditioned by a multigrid V-cycle (weighted_fit_multigrid.h).
// It serves weight maps of any shape on planes of any size (holes, strokes, half a plane without
// weight, a few weighted pixels), where a direct factorisation grows out of reach, at a cost that
// grows with the pixels: about kRestart + 30 values per pixel of memory, and a few dozen cycles'
// worth of work. A GMRES cycle that leaves more than kSlowCycle of the error it started from (far
// above kGoal) has lost, at its restart, the slow modes it had found (large unweighted regions of
// large planes); the next cycles then run twice as many steps before restarting, up to
// kMaxRestart, as long as the basis fits in the memory available, and the planes solved after it
// under the same preparation keep that length.
//
// Solve is the inverse of WeightedFitRefinement (weighted_fit_refinement.h): for a right-hand side
// `in` (scaled by the fit's power of two) it writes the rest and the level of the solution. Each
// restart forms the true residual and its backward error, row by row against the size of the whole
// solution, as the refinement judges it; the cycles go on until that error reaches kGoal (forward
// errors then stay within 1e-9 of the data's range, as the direct solve's), and end early when a
// cycle no longer halves it and the restart cannot grow: the solve is then returned if it is
// within `tolerance`, and refused otherwise, as it is after kMaxCycles cycles. Failure() then says
// why.
// Rows come from rowWeights (the true weights, rowWeights[y] the width values of row y).
// Prepare may throw std::bad_alloc and returns false when the coarsest system is singular;
// BytesNeeded estimates what Prepare and the solves allocate.
// Parallel work runs in one OpenMP region per GMRES cycle, in fixed blocks: results do not depend
// on the thread count.
#pragma once

#include <string>
#include <vector>

#include "foundation/weighted_fit_multigrid.h"
#include "foundation/work_array.h"
#include "platform/sparse_iterative/gmres_cycle.h"

class MultigridWeightedFit {
public:
    static constexpr int kRestart = 16;
    static constexpr double kGoal = 2.5e-16;
    static constexpr int kMaxCycles = 12;
    static constexpr int kMaxRestart = 64;
    static constexpr double kSlowCycle = 0.2;

    static double BytesNeeded(int width, int height);

    bool Prepare(const double* weights, int width, int height, double rhsScale);
    bool Solve(const double* const* rowWeights, const double* in, double tolerance, double* rest, double* level);

    const std::string& Failure() const { return failure_; }
    // The GMRES steps of the last Solve, for tests and benchmarks.
    int LastSteps() const { return steps_; }

private:
    // Doubles the restart length when the larger basis fits in the memory available.
    bool GrowRestart();

    int width_ = 0, height_ = 0;
    double rhsScale_ = 1.0;
    WeightedFitMultigrid multigrid_;
    sparse_iterative::GmresCycle gmres_;
    WorkArray<double> residual_, correction_;
    std::string failure_;
    int steps_ = 0;
};
