// The weighted smooth fit (B + diag(w)) x = b on a width x height plane (B the clamped 13-point
// bi-Laplacian, clamped_bilaplacian.h) for weight maps whose rows fall into a few horizontal
// bands of identical rows, each band with its own weights by column: weights by column alone
// (one band: the edge-padding strips, a constant weight), and the corner block of the edge
// padding (known rows above and below, known columns at both ends between them).
//
// One band is the whole plane, solved by RowBandSystem alone. Else substructuring: two
// separator rows at each band boundary (the last row above it and the first below it; the
// stencil reaches two rows) cut the plane into row bands whose weights depend on the column
// only, each solved exactly by RowBandSystem (a sine or cosine basis along y, pentadiagonal
// systems along x, an exact correction for its end rows). The separator unknowns then solve
// with the dense Schur complement
//     S = A_ss - sum over bands i of A_si A_ii^-1 A_is,
// whose band terms need only the blocks of A_ii^-1 between the rows next to the separators.
// When every row reads the same from both ends, all of it is folded by the mirror into an even
// and an odd half of about width/2 columns (mirror_fold.h), which quarters the dense work. A
// solve is two spectral solves per band (the second from the interface rows only) and one of
// S, followed by a componentwise residual check on the exact stencil and at most kRefinements
// steps of iterative refinement (weighted_fit_refinement.h).
//
// With one band the constant level of the fit is solved apart (row_band_system.h), so every
// positive weight is in reach. Several bands are not deflated: S carries the near-constant mode
// whose size is about the mean weight, and the level then comes out to about 1e-16 / mean weight
// of the data's range; maps of several bands whose mean weight is below kMinimumMeanWeight are
// therefore not for this solver.
//
// Prepare costs about rows width^2 flops per band and (separator rows x width)^3 / 6 (halved
// again when folded) for S; a solve about rows^2 width per band that is not the whole plane.
// PlannedCost gives an estimate (in flops), or -1 when a map is not for this solver: a size
// below 3, a Schur complement above kMaxSchurOrder per half, or several bands of too small a
// mean weight.
//
// Right-hand sides may come scaled by a power of two, rhsScale (at least 1), as the weighted fit
// scales them for tiny weights (weighted_fit_refinement.h): Solve then writes the unscaled
// solution.
//
// Results: Prepare 0, or -1 for a map that is not for this solver, a weight negative or not
// finite, or a singular system (nothing kept); Solve 0, or -1 when not prepared or when the
// backward error does not fall to WeightedFitRefinement::kTolerance (x then unchanged). Both may throw
// std::bad_alloc. Solve's x may equal b. Parallel work runs in fixed blocks and dense products
// on one BLAS thread, so results are bit-identical at any thread count.
#pragma once

#include <memory>
#include <vector>

#include "foundation/mirror_fold.h"
#include "foundation/row_band_system.h"
#include "foundation/weighted_fit_refinement.h"
#include "foundation/work_array.h"
#include "platform/dense_numerics/dense_lu.h"

class BandedWeightedFit {
public:
    static constexpr int kRefinements = 3;
    static constexpr double kMinimumMeanWeight = 1e-3;
    static constexpr int kMaxSchurOrder = 1600;

    static double PlannedCost(const double* weights, int width, int height);
    // Every row of the map the same (a size of at least 3 each way): one band, in about linear time.
    static bool OneBand(const double* weights, int width, int height);

    int Prepare(const double* weights, int width, int height, double rhsScale = 1.0);
    int Solve(const double* b, double* x);

    // The backward error a solve must reach (WeightedFitRefinement::kTolerance unless set).
    void SetTolerance(double tolerance) { refinement_.SetTolerance(tolerance); }

    bool Prepared() const { return prepared_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // One band: the weights depend on the column only.
    bool SingleBand() const { return prepared_ && separatorRows_.empty(); }
    // Refinement steps of the last Solve.
    int LastRefinements() const { return lastRefinements_; }

private:
    struct Band {
        int y0 = 0, rows = 0;
        std::vector<int> interfaceRows;  // band rows within two rows of a separator
        std::unique_ptr<RowBandSystem> system;
        // Direct's work: the spectrum of the solution, of its update, the interface rows.
        WorkArray<double> spectrum, update, interface;
    };

    // x = the rest of A^-1 b, *level its constant level (0 with several bands).
    bool Direct(const double* b, double* x, double* level);
    // out (width values) += scale times the coupling of plane row `to` to plane row `from`
    // (D4y(to, from) I + 2 Ly(to, from) Lx) applied to in.
    void AddCoupling(int to, int from, const double* in, double scale, double* out) const;

    int width_ = 0, height_ = 0;
    double rhsScale_ = 1.0;
    bool prepared_ = false;
    int lastRefinements_ = 0;
    std::vector<double> weights_;  // one row of weights per run of identical rows
    std::vector<const double*> rowWeights_;
    std::vector<int> separatorRows_;  // plane rows, increasing
    std::vector<Band> bands_;
    MirrorFold fold_;
    std::vector<dense_numerics::DenseLu> schur_;  // per fold part
    std::vector<double> separatorRhs_, folded_;
    WeightedFitRefinement refinement_;
    std::vector<double> schurMatrix_, greenTimesCoupling_;  // Prepare's work, kept
};
