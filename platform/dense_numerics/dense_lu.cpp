/*
 * Copies a row-major matrix, factorises the copy with dgetrf and keeps factors and pivots, so
 * later solves need only dgetrs's substitutions. A successful Factor must come before any solve,
 * and factored_ guards that order. Right-hand sides are solved inside work_ and copied to x only
 * once the checks pass.
 */
#include "platform/dense_numerics/dense_lu.h"

#include <cmath>
#include <cstring>

#include "platform/dense_numerics/blas_threads.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info);
}

namespace dense_numerics {

bool DenseLu::Factor(int n, const double* rowMajor) {
    // Cleared before anything else, so a failed refactorisation cannot leave the earlier factors
    // open to Solve.
    factored_ = false;
    if (n < 0 || (n > 0 && !rowMajor)) return false;
    n_ = n;
    if (n == 0) return factored_ = true;
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    lu_.resize(count);
    pivots_.resize(static_cast<size_t>(n));
    work_.resize(static_cast<size_t>(n));
    std::memcpy(lu_.data(), rowMajor, count * sizeof(double));
    int info = 0;
    {
        const SingleThreadedBlas oneThread;
        dgetrf_(&n, &n, lu_.data(), &n, pivots_.data(), &info);
    }
    factored_ = info == 0;
    return factored_;
}

bool DenseLu::Solve(const double* b, double* x) const { return SolveMany(1, b, x); }

bool DenseLu::SolveMany(int count, const double* b, double* x) const {
    if (!factored_ || !b || !x || count < 0) return false;
    if (n_ == 0 || count == 0) return true;
    const size_t total = static_cast<size_t>(n_) * static_cast<size_t>(count);
    // Grows only: with n = 100, three right-hand sides raise it from 100 values to 300, and later
    // single solves use the first 100.
    if (work_.size() < total) work_.resize(total);
    std::memcpy(work_.data(), b, total * sizeof(double));
    // The factors are those of A^T (row-major A read column-major), so A x = b is the
    // transposed solve.
    const char trans = 'T';
    int info = 0;
    {
        const SingleThreadedBlas oneThread;
        dgetrs_(&trans, &n_, &count, lu_.data(), &n_, pivots_.data(), work_.data(), &n_, &info);
    }
    if (info != 0) return false;
    // A tiny but nonzero pivot passes dgetrf and can still overflow the substitution to infinity
    // or NaN.
    for (size_t i = 0; i < total; ++i)
        if (!std::isfinite(work_[i])) return false;
    std::memcpy(x, work_.data(), total * sizeof(double));
    return true;
}

}  // namespace dense_numerics
