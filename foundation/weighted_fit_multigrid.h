// A multigrid V-cycle for the weighted fit (B + diag(w)) x = b (B the clamped bi-Laplacian,
// clamped_bilaplacian.h) under weights of any shape: the preconditioner of the iterative route
// (multigrid_weighted_fit.h), with which a Krylov solver reaches the fit in a few dozen steps on
// planes whose direct factorisation would take gigabytes.
//
// The system is bordered by its constant level, as the other routes solve it apart: B takes
// constants to 0, so with x = c + y / s (s the right-hand side's scale, weighted_fit_refinement.h)
//     [ A   u ] [ y ]   [ r   ]      A = B + diag(w),  u = s w,  e = 1 / N (the mean of y),
//     [ e^T 0 ] [ c ] = [ rho ],
// which stays well posed however small the weights are (the near-singular constant direction of A
// is carried by c). Vectors of this system hold the N pixels (rows of the plane) and then c.
//
// Levels: the plane and coarser grids of about half the points each way (line_interpolation.h),
// down to a few hundred points, where the bordered system is solved by a dense LU. On a coarse grid
// the smoothness term is the Galerkin product P^T B P of the cubic interpolation, kept exactly as
// three Kronecker products of banded line operators (line_operator.h); the weights are carried by
// the linear interpolation, P_l^T diag(min(w, kPinnedWeight)) P_l, a 3 x 3 stencil per point. The
// cubic transfer is what a fourth-order term needs (linear transfers alone leave the cycle slow);
// the weights are capped because a coarse grid cannot follow the edge of a region that heavy
// weights pin to its data. The plane itself is smoothed with the true weights, and a pixel
// weighted above kPinnedWeight is relaxed by plain Jacobi steps there (its row is dominated by its
// weight), so pinned regions come out right whatever their weight. Weights below
// kNegligibleWeight are left out of A (their products lie far below the rounding of B's), not out
// of u, which carries the level.
// Smoothing: kSmoothingSteps Chebyshev steps before and after the coarse-grid correction, on
// D^-1 A over [lambda / kSmoothingRange, lambda], lambda the largest eigenvalue (a Gershgorin
// bound, below it a power-iteration estimate on the coarse grids).
//
// Apply (the bordered operator) and Cycle (one V-cycle: z approximates the solution of the bordered
// system for r) work on the system with its pixel rows scaled by the inverse of A's diagonal (the
// constraint row as it is): Apply's output and Cycle's input are such rows, which ScaleRows makes
// of a residual. Its 2-norm then weighs the pixels as the backward error does; a pixel pinned by a
// weight of 1e20 would otherwise outweigh all the others, and an iteration judged by that norm
// would stop with the free pixels far from converged. Both are called by every thread of an OpenMP
// team of at most Threads() threads, or outside a parallel region; they share their work through
// orphaned work-sharing loops over fixed blocks of rows, so results do not depend on the team's
// size. v, r, out and z hold Order() values; z must not alias r. Prepare returns false for a
// singular coarsest system; it may throw std::bad_alloc. BytesNeeded estimates what Prepare and the
// cycles allocate.
#pragma once

#include <memory>
#include <vector>

#include "foundation/line_interpolation.h"
#include "foundation/line_operator.h"
#include "foundation/work_array.h"
#include "platform/dense_numerics/dense_lu.h"

class WeightedFitMultigrid {
public:
    static constexpr double kPinnedWeight = 64.0;
    static constexpr double kNegligibleWeight = 1e-30;
    static constexpr int kSmoothingSteps = 3;
    static constexpr double kSmoothingRange = 16.0;
    static constexpr long kCoarsestPixels = 400;

    WeightedFitMultigrid();
    ~WeightedFitMultigrid();
    WeightedFitMultigrid(const WeightedFitMultigrid&) = delete;
    WeightedFitMultigrid& operator=(const WeightedFitMultigrid&) = delete;

    static double BytesNeeded(int width, int height);

    // weights: width * height values, not negative and finite; rhsScale: the scale s above.
    bool Prepare(const double* weights, int width, int height, double rhsScale);

    size_t Order() const { return pixels_ + 1; }
    int Threads() const { return threads_; }
    int Levels() const { return static_cast<int>(levels_.size()); }

    void Apply(const double* v, double* out);
    void Cycle(const double* r, double* z);
    // Multiplies the pixel rows of r (Order() values) by the inverse diagonal, as Apply's output.
    void ScaleRows(double* r);

private:
    struct Level;

    void BuildCoarser(Level& fine, Level& coarse);
    double LargestEigenvalue(Level& level);
    bool FactorCoarsest();

    // (A v) for row y of a level into out.
    void ApplyRow(const Level& level, const double* v, int y, double* out, double* scratch) const;
    void KroneckerRow(const Level& level, const double* v, int y, const double* zeros, double* const* sums,
                      double* out) const;
    void CycleAt(int index, const double* b, double* zOut);
    void Smooth(int index, int step, bool zeroStart, const double* b, double dc, const double* zIn, double* zOut);
    void Residual(int index, const double* b, const double* z, double* t);
    void Restrict(int index, const double* t, double* coarse);
    void Prolong(int index, const double* coarse, double* z);
    double* Scratch();
    template <class Body>
    void ForRows(const Level& level, Body body);
    double SumPartials(const Level& level);

    int width_ = 0, height_ = 0;
    size_t pixels_ = 0;
    double rhsScale_ = 1.0;
    int threads_ = 1;
    std::vector<std::unique_ptr<Level>> levels_;
    WorkArray<double> weights_;  // of A on the plane (negligible ones 0)
    WorkArray<double> border_;   // u on the plane
    // Clamped differences of each point of the plane's lines towards its neighbours (5 each).
    std::vector<double> secondX_, fourthX_, secondY_, fourthY_;
    dense_numerics::DenseLu coarsest_;
    std::vector<double> coarsestRhs_;
    double dc_ = 0.0;
    std::vector<double> scratch_;  // per thread
    size_t scratchStride_ = 0;
};
