// The weighted smooth fit (B + diag(w)) x = b on a width x height plane for weights that depend
// on the column only (w(x, y) = columnWeights[x]), B the 13-point bi-Laplacian
// [0 0 1 0 0; 0 2 -8 2 0; 1 -8 20 -8 1; 0 2 -8 2 0; 0 0 1 0 0] with clamped borders: the system of
// the edge-padding strips and of a fit under one constant weight.
//
// B splits into clamped one-dimensional differences, B = D4x (x) I + 2 Lx (x) Ly + I (x) D4y, with
// L the second difference [-1 2 -1] and D4 the fourth difference [1 -4 6 -4 1], both with clamped
// ends. D4 = L^2 + P L, P picking the first and the last row. So
//     A = B + diag(w) = M + I (x) Py Ly,   M = D4x (x) I + 2 Lx (x) Ly + I (x) Ly^2 + diag(w) (x) I.
// The cosine transform along the columns diagonalises Ly, so M falls apart into one pentadiagonal
// system along x per column frequency k (eigenvalue l_k of Ly), D4x + 2 l_k Lx + l_k^2 I + diag(w),
// factorised once by Prepare. The remaining term acts on the first and the last row only: the
// Sherman-Morrison-Woodbury identity adds it back exactly through two dense width x width systems
// (the sum and the difference of the two rows' corrections, by the transform's mirror symmetry),
// also factorised by Prepare. A solve is then two passes of M^-1 and two small dense solves,
// followed by a residual check on the exact stencil and, when needed, a step or two of iterative
// refinement (iterative_refinement.h) that polishes the rounding.
//
// Prepare costs about 12 height width^2 flops, so callers put the shorter side along x.
//
// Results: Prepare 0, or -1 for sizes below 3 or above INT_MAX pixels, a weight negative or not
// finite, or a singular system (nothing kept); Solve 0, or -1 when not prepared or when the
// refinement does not reach its tolerance (x then unchanged). Both may throw std::bad_alloc. Solve's x may
// equal b. Parallel work runs in fixed blocks, so results are bit-identical at any thread count.
#pragma once

#include <vector>

#include "foundation/frequency_systems.h"
#include "foundation/iterative_refinement.h"
#include "platform/dense_numerics/dense_lu.h"
#include "platform/fft/column_cosine_transform.h"

class ColumnWeightedFit {
public:
    // A solve is accepted when ||b - A x|| <= kRelativeTolerance ||b||.
    static constexpr double kRelativeTolerance = 1e-12;

    int Prepare(const double* columnWeights, int width, int height);
    int Solve(const double* b, double* x);

    bool Prepared() const { return prepared_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Refinement steps of the last Solve.
    int LastIterations() const { return lastIterations_; }

private:
    bool FactorBoundarySystems();
    // spectrum_ (the forward transform of a plane) -> M^-1 of that plane, in spectrum_.
    void SolveSpectrum();
    void ApplyInverse(const double* in, double* out);

    int width_ = 0, height_ = 0;
    bool prepared_ = false;
    int lastIterations_ = 0;
    std::vector<double> weights_;
    std::vector<const double*> rowWeights_;  // every row: weights_
    FrequencySystems frequencies_;
    std::vector<double> spectrum_, corrected_;
    std::vector<double> rowSum_, rowDifference_;  // boundary corrections, width values each
    dense_numerics::DenseLu evenSystem_, oddSystem_;
    fft::ColumnCosineTransform transform_;
    IterativeRefinement refinement_;
};
