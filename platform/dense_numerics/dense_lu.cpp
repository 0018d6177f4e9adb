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

bool DenseLu::Solve(const double* b, double* x) const {
    if (!factored_ || !b || !x) return false;
    if (n_ == 0) return true;
    std::memcpy(work_.data(), b, static_cast<size_t>(n_) * sizeof(double));
    // The factors are those of A^T (row-major A read column-major), so A x = b is the
    // transposed solve.
    const char trans = 'T';
    const int one = 1;
    int info = 0;
    {
        const SingleThreadedBlas oneThread;
        dgetrs_(&trans, &n_, &one, lu_.data(), &n_, pivots_.data(), work_.data(), &n_, &info);
    }
    if (info != 0) return false;
    for (int i = 0; i < n_; ++i)
        if (!std::isfinite(work_[static_cast<size_t>(i)])) return false;
    std::memcpy(x, work_.data(), static_cast<size_t>(n_) * sizeof(double));
    return true;
}

}  // namespace dense_numerics
