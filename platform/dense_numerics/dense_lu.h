// LU factorisation with partial pivoting of a dense square matrix (LAPACK's blocked dgetrf
// through OpenBLAS, run on one thread so results do not depend on thread settings), kept for
// many solves with the same matrix.
//
// Factor copies the row-major matrix and factorises it; false for a singular matrix (an exact
// zero pivot) or a size below 0. Solve writes x with A x = b (x may be b); false before a
// successful Factor or when the solution is not finite (x is then unchanged). SolveMany does the
// same for count right-hand sides stored one after another (n values each; x may be b). The work arrays
// are kept between factorisations of the same size, so a caller that refactors in a loop
// allocates nothing after the first time.
#pragma once

#include <vector>

namespace dense_numerics {

class DenseLu {
public:
    bool Factor(int n, const double* rowMajor);
    bool Solve(const double* b, double* x) const;
    bool SolveMany(int count, const double* b, double* x) const;
    int size() const { return n_; }

private:
    int n_ = 0;
    bool factored_ = false;
    std::vector<double> lu_;  // column-major factors of A^T (the row-major A read as column-major)
    std::vector<int> pivots_;
    mutable std::vector<double> work_;
};

}  // namespace dense_numerics
