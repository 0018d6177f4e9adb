// A banded matrix on a line of n points: Entry(i, d) is M(i, i + d) for |d| <= Radius() (0 where
// i + d lies outside the line). The one-dimensional factors of the weighted fit's smoothness term
// (clamped second and fourth differences, the identity) and their coarse-grid forms P^T M P under
// a LineInterpolation (line_interpolation.h), whose band grows to what the product needs.
// Diagonal(d) points at the n entries M(i, i + d), i = 0 .. n - 1, so that a product runs along
// the line in contiguous memory.
#pragma once

#include <vector>

#include "foundation/line_interpolation.h"

class LineOperator {
public:
    enum class Kind { kIdentity, kClampedSecond, kClampedFourth };

    static LineOperator Make(Kind kind, int n);
    // P^T M P, the entries merged, the band as wide as its outermost nonzero.
    LineOperator Galerkin(const LineInterpolation& p) const;

    int Size() const { return n_; }
    int Radius() const { return radius_; }
    double Entry(int i, int d) const { return values_[static_cast<std::size_t>(d + radius_) * n_ + i]; }
    const double* Diagonal(int d) const { return values_.data() + static_cast<std::size_t>(d + radius_) * n_; }
    // Sum of the magnitudes of row i.
    double AbsoluteRowSum(int i) const;
    // Rows InteriorBegin() .. InteriorEnd() - 1 all equal the middle row, Entry(Size() / 2, d):
    // away from the ends the operator is the same stencil everywhere.
    int InteriorBegin() const { return interiorBegin_; }
    int InteriorEnd() const { return interiorEnd_; }

private:
    void FindInterior();
    double& At(int i, int d) { return values_[static_cast<std::size_t>(d + radius_) * n_ + i]; }
    int Width() const { return 2 * radius_ + 1; }

    int n_ = 0, radius_ = 0;
    int interiorBegin_ = 0, interiorEnd_ = 0;
    std::vector<double> values_;
};
