// The banded systems left when a transform along y diagonalises the second difference Ly of a
// weighted bi-Laplacian whose weights depend on x only: one pentadiagonal system along x per
// eigenvalue l_k of Ly,
//     M_k = D4x + 2 l_k Lx + l_k^2 I + diag(w),
// with D4x and Lx the clamped differences along a line of width points (clamped_bilaplacian.h).
//
// Factor factorises every M_k (in parallel, fixed blocks of frequencies); false for a width below
// 1, a singular M_k or memory it cannot get (nothing usable is kept then). SolveRow solves
// M_k x = b in place on the caller's thread, SolveRows a run of frequencies likewise.
//
// An eigenvalue of exactly 0 (the constant along y of a band clamped at both ends) leaves
// M_0 = D4x + diag(w), nearly singular along the constant when the weights are small (D4x takes
// constants to 0), so that its solution's level would be lost in rounding. That frequency is
// deflated: its solution is found as a level c plus a rest y pinned to 0 at the middle point p,
//     M_0 (c 1 + y) = b,  M_0 1 = w,
// through P = M_0 with column p's entries off the diagonal struck out (pentadiagonal, and well
// conditioned at any weight: it no longer sees the constant): with h = P^-1 w and q = P^-1 b,
// c = q_p / h_p and y = q - c h. SolveDeflated does this; SolveRow and SolveRows must not be
// given frequency 0 then, and no sum of InverseSums may have a coefficient there. With rhsScale
// (a power of two) h is P^-1 (rhsScale w): a right-hand side scaled by rhsScale then gives the
// level of the unscaled one and its rest scaled (so that tiny weights leave no subnormal numbers
// in h or in the scaled right-hand sides).
// InverseSums forms, for each
// coefficient vector c_s (one value per frequency), the sum over k of c_s[k] M_k^-1, folded by `fold` (mirror_fold.h,
// whose width must be the systems' width and which may fold only mirror-symmetric weights):
// sums[p] receives the sums' halves of part p one after another (Size(p)^2 values each,
// row-major). Each column of a sum is added up over k in order by one thread, so the result does
// not depend on the thread count; with mirror-symmetric weights only the left half of the
// columns is solved (M_k^-1 then commutes with the mirror). Under one weight w on every point
// (at least 3 points) the sums come in closed form instead: M_k = N_k + Px Lx with
// N_k = (Lx + l_k)^2 + w diagonal in the cosine basis along x, and the clamped ends' rank-two term
// added back by the Sherman-Morrison-Woodbury identity, so a sum costs cosine transforms and one
// matrix product rather than a banded solve per frequency and column.
#pragma once

#include <vector>

#include "foundation/mirror_fold.h"
#include "foundation/work_array.h"

class FrequencySystems {
public:
    bool Factor(const double* weights, int width, const double* eigenvalues, int count, double rhsScale = 1.0);
    void SolveRow(int k, double* row) const;
    // Solves the rows first .. first + count - 1 of a plane (width values each, row k at
    // plane + k * width) in place, several systems interleaved; same result as SolveRow.
    void SolveRows(int first, int count, double* plane) const;
    // Frequency 0 when deflated: row (width values) becomes the rest y, *level = c.
    void SolveDeflated(double* row, double* level) const;
    bool Deflated() const { return deflated_; }
    void InverseSums(const MirrorFold& fold, const std::vector<std::vector<double>>& coefficients,
                     std::vector<std::vector<double>>* sums) const;

    int Width() const { return width_; }
    int Count() const { return count_; }
    // The weights read the same from both ends.
    bool Mirrored() const { return mirrored_; }

private:
    void ConstantWeightInverseSums(const MirrorFold& fold, const std::vector<std::vector<double>>& coefficients,
                                   std::vector<std::vector<double>>* sums) const;

    int width_ = 0, count_ = 0;
    bool mirrored_ = false;
    bool constant_ = false;  // one weight on every point
    bool deflated_ = false;  // frequency 0 holds the factors of P, not of M_0
    int pinned_ = 0;
    std::vector<double> pinnedImage_;  // h = P^-1 w
    double weight_ = 0.0;
    std::vector<double> eigenvalues_;
    WorkArray<double> factors_;  // per frequency: width * pentadiagonal_lu::kFactorStride values
    WorkArray<int> pivots_;      // per frequency: width pivots
};
