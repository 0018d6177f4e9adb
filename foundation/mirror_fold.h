// Folding along x about the middle of a line of width points, for operators that commute with
// the mirror x -> width - 1 - x (weights that read the same from both ends).
//
// Such an operator keeps even vectors (v[x] = v[width-1-x]) even and odd ones odd, so it falls
// apart into two independent halves: Parts() is 2, part 0 the even half (Size ceil(width/2),
// the middle point included) and part 1 the odd half (Size floor(width/2)). Without the mirror
// there is one part, the whole line, and every operation copies. For a vector,
//     Fold:   e[i] = (v[i] + v[w-1-i]) / 2,  o[i] = (v[i] - v[w-1-i]) / 2,  e[middle] = v[middle];
//     Unfold: v[i] = e[i] + o[i],  v[w-1-i] = e[i] - o[i],  v[middle] = e[middle].
// For a width x width matrix A commuting with the mirror, FoldMatrix gives the half A_p with
// (A v)_p = A_p v_p (A_p(i, j) = A(i, j) +- A(i, w-1-j), the middle column taken once); then
// (A B)_p = A_p B_p and (A^-1)_p = (A_p)^-1, so products and solves run on the halves.
// FoldColumns writes the folds of the columns first .. first + count - 1 (below Size(part)) of
// such a matrix, given as width rows of x (column first + t of row i at x[i * stride + t]), as
// Size(part) rows of out in the same layout.
// SolveRows solves A x = r in place for a matrix of count x count blocks, each width x width and
// commuting with the mirror, given by the LU factors of its folded halves (part p: count x
// count blocks of Size(p)); r is count rows of width values, work holds count * width values.
// False when a part's solve fails (rows then unspecified).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/dense_numerics/dense_lu.h"

class MirrorFold {
public:
    void Init(int width, bool mirrored) {
        width_ = width;
        mirrored_ = mirrored;
    }
    int Width() const { return width_; }
    bool Mirrored() const { return mirrored_; }
    int Parts() const { return mirrored_ ? 2 : 1; }
    int Size(int part) const { return mirrored_ ? (part == 0 ? (width_ + 1) / 2 : width_ / 2) : width_; }

    void Fold(const double* v, int part, double* half) const;
    // v = the unfolded sum of the parts halves[0 .. Parts()-1].
    void Unfold(const double* const* halves, double* v) const;
    void FoldMatrix(const double* a, int part, double* half) const;
    void FoldColumns(const double* x, int stride, int first, int count, int part, double* out) const;
    bool SolveRows(const std::vector<dense_numerics::DenseLu>& halves, int count, double* rows, double* work) const;

private:
    int width_ = 0;
    bool mirrored_ = false;
};
