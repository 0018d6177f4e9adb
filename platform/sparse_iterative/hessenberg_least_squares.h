// The small least-squares problem inside GMRES: min || beta e_1 - H y || over the first k columns
// of the (m + 1) x m upper Hessenberg matrix that the Arnoldi process fills, kept triangular by
// Givens rotations as the columns arrive, so that the residual norm of every step is known at once.
//
//   Reset(beta)      starts a cycle with residual norm beta;
//   H(i, j)          the entries of column j, written by the caller (rows 0 .. j + 1);
//   Rotate(j)        applies the earlier rotations to column j, makes and applies its own and
//                    returns the new residual norm |g_{j+1}|;
//   Solve(k, y)      back-substitution for y (k values); false when the triangle is singular.
#pragma once

#include <cstddef>
#include <vector>

namespace sparse_iterative {

class HessenbergLeastSquares {
public:
    void Reserve(int columns);
    void Reset(double beta);
    double& H(int i, int j) { return h_[static_cast<size_t>(i) * columns_ + j]; }
    double Rotate(int j);
    bool Solve(int k, double* y);

private:
    int columns_ = 0;
    std::vector<double> h_, cosines_, sines_, g_;
};

// The dot product of n values in index order.
double Dot(const double* a, const double* b, size_t n);

}  // namespace sparse_iterative
