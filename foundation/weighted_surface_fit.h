// The weighted smooth fit of planes with its factorisation kept: (B + diag(w)) x = w .* data, B
// the bi-Laplacian (filter-bank entry 2, built on demand, so no start-up is needed) over a
// width x height plane with clamped borders.
//
// Prepare takes one weight map and readies a solver for it; Fit then solves for any number of
// planes (the colour planes of one mask, say) at the cost of one solve each. Three solvers give
// the same solution (to the accuracy below):
//   - weights whose rows fall into a few bands of identical rows, each band weighted by column
//     only, or the same for columns (planes of at least 3 x 3): BandedWeightedFit, on the
//     transposed plane when that plans cheaper. One band covers weights by column, by row or
//     constant (the edge-padding strips, a constant-weight fit), solved in about linear time by
//     a cosine transform, banded and small dense solves (the plane transposed so that the shorter
//     side runs along the banded solves); several bands (the edge-padding corner block) are
//     joined through a dense Schur complement on two separator rows at each band boundary;
//   - any other weight map on a plane of at most kDirectPixels pixels: sparse LU (the platform's
//     direct solver). B + diag(w) is nearly singular along the constant plane when the weights
//     are small (B takes constants to 0), so the fit is solved as a level c plus a rest y that is
//     0 at the middle pixel p: with P the matrix with the entries of column p off the diagonal
//     struck out (well conditioned at any weight), h = P^-1 w and q = P^-1 (w .* data),
//     c = q_p / h_p and y = q - c h. A later Prepare of the same size keeps the pattern and the
//     solver's ordering and redoes only the numerical factorisation. The first route falls back
//     to this one if its solve does not reach its tolerance;
//   - any other weight map on a larger plane: MultigridWeightedFit, GMRES preconditioned by a
//     multigrid cycle, whose time and memory grow with the pixels (a direct factorisation of such
//     a plane needs gigabytes and minutes: its fill grows faster than the pixels). Its memory is
//     checked against what the machine has available before anything is built; a solve that
//     stops short of the accuracy is solved again by the sparse LU where the plane is small
//     enough for it (kFallbackPixels).
// Every route accepts a solution only by its backward error measured row by row against the size
// of the solution (weighted_fit_refinement.h), refining it at most kRefinements times; a fit that
// no route reaches is refused with the reason. The data are fitted about the middle of their
// weighted values (the fit of data + k is the fit of data plus k), so a texture on a large offset
// keeps its digits, and the right-hand sides are formed with the weights scaled by a power of two
// that brings the largest near 1, so tiny (even subnormal) weights leave no subnormal numbers in
// the solves. The fit of a single pixel is its value.
// Accuracy, in units of the data's range: within 1e-9 on every route wherever the weights hold
// the surface (constant, banded and per-pixel weights, masks with holes, the padding's strips and
// corner blocks, every weight from the least subnormal number to 1e300); where a few pixels or a
// small patch carry all the weight, the fit rests on B's smallest eigenvalues, and the banded
// route finds it to within 1e-5 (the other routes still to 1e-9).
// CTWForwardFilteringSurfaceFitter::FitWeighted is one Prepare and one Fit.
//
// Results, with a one-line message on failure: 0; -1 a refused call (null pointers, sizes below
// 1 or above INT_MAX pixels, a weight negative or not finite, Fit before a successful Prepare)
// or a matrix the solver refuses; -2 no positive weight (the surface is not determined), a plane
// holding a value that is not finite, a singular matrix, or a solution that is not finite or
// does not reach the accuracy asked; -4 no memory (also a plane whose solver would not fit the
// memory available, refused before it is built). A failed Prepare leaves the object unprepared;
// a failed Fit leaves result as it was. result may equal data.
#pragma once

#include <vector>

#include "foundation/banded_weighted_fit.h"
#include "foundation/csr_matrix.h"
#include "foundation/multigrid_weighted_fit.h"
#include "foundation/weighted_fit_refinement.h"
#include "foundation/work_array.h"
#include "platform/sparse_direct/lu_factorization.h"

class WeightedSurfaceFit {
public:
    WeightedSurfaceFit() = default;
    WeightedSurfaceFit(const WeightedSurfaceFit&) = delete;
    WeightedSurfaceFit& operator=(const WeightedSurfaceFit&) = delete;

    // Planes of at most this many pixels that the banded route does not take go to the sparse
    // LU, larger ones to the multigrid route; a multigrid solve that fails is solved again by the
    // sparse LU on planes of at most kFallbackPixels.
    static constexpr long kDirectPixels = 20000;
    static constexpr long kFallbackPixels = 400000;

    // kFastest takes the banded route where the weights allow it, else the sparse or the
    // multigrid route by the plane's size; kSparse and kMultigrid always that route (to check one
    // route against another).
    enum class Route { kFastest, kSparse, kMultigrid };

    // weights: width * height values, one per pixel, copied.
    int Prepare(const double* weights, int width, int height, Route route = Route::kFastest);
    // data and result: width * height values of the prepared size.
    int Fit(const double* data, double* result);

    // The backward error a solve must reach on either route (WeightedFitRefinement::kTolerance
    // unless set; a test sets 0 to see a fit that no route reaches refused). Before Prepare.
    void SetTolerance(double tolerance) { refinement_.SetTolerance(tolerance); }

    bool Prepared() const { return prepared_; }
    // Whether the prepared weights are solved by the banded route (see above), and with one band.
    bool Banded() const { return banded_; }
    bool Separable() const { return banded_ && bandedFit_.SingleBand(); }
    // Whether the prepared weights are solved by the multigrid route.
    bool Multigrid() const { return multigrid_; }
    // The GMRES steps of the multigrid route's last solve (for tests and benchmarks).
    int MultigridSteps() const { return multigridFit_.LastSteps(); }

private:
    int BuildBiLaplacian(int width, int height);
    static constexpr int kRefinements = 3;

    int PrepareSparse();
    bool SparseInverse(const double* in, double* rest, double* level);
    // b = (rhsScale_ w) .* (data - shift), the right-hand side both routes solve for.
    void FormRightHandSide(const double* data, double shift, double* b) const;
    // data - shift is fitted (the caller adds shift back).
    int FitSparse(const double* data, double shift, double* result);
    bool PrepareBanded();
    // rhs = w .* (data - shift), transposed when the solver works on the transposed plane.
    int FitBanded(const double* data, double shift, double* result);
    int PrepareMultigrid();
    int FitMultigrid(const double* data, double shift, double* result);

    ScopedCsrMatrix biLaplacian_;
    std::vector<int> diagonal_;  // position of each row's diagonal entry in biLaplacian_, or -1
    std::vector<double> values_;
    std::vector<double> weights_;
    std::vector<const double*> rowWeights_;
    double rhsScale_ = 1.0;            // the power of two the right-hand sides are scaled by
    int pinned_ = 0;                   // p of the sparse route
    std::vector<double> pinnedImage_;  // h = P^-1 w
    WeightedFitRefinement refinement_;
    sparse_direct::LuFactorization lu_;
    bool luReady_ = false;
    BandedWeightedFit bandedFit_;
    bool banded_ = false;
    bool transposed_ = false;  // the banded solver works on the transposed plane
    MultigridWeightedFit multigridFit_;
    bool multigrid_ = false;
    WorkArray<double> rhs_, solution_;
    int matrixWidth_ = 0, matrixHeight_ = 0;  // of biLaplacian_
    int width_ = 0;
    int height_ = 0;
    bool prepared_ = false;
};
