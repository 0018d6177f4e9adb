/*
 * Forwards a row-major product to cblas_dgemm on one thread, handling empty sizes itself.
 */
#include "platform/dense_numerics/matrix_product.h"

#include <cblas.h>

#include "platform/dense_numerics/blas_threads.h"

namespace dense_numerics {

void Multiply(int m, int n, int k, double alpha, const double* a, bool transposeA, const double* b, bool transposeB,
              double beta, double* c) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        // With no inner terms only beta C remains; zero is assigned because 0 * NaN would stay
        // NaN.
        for (long i = 0; i < static_cast<long>(m) * n; ++i) c[i] = beta == 0.0 ? 0.0 : beta * c[i];
        return;
    }
    const SingleThreadedBlas oneThread;
    // Leading dimensions are stored row lengths: with m = 2 and k = 3, a transposed A is stored 3
    // x 2, so its is 2.
    cblas_dgemm(CblasRowMajor, transposeA ? CblasTrans : CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m, n, k,
                alpha, a, transposeA ? m : k, b, transposeB ? k : n, beta, c, n);
}

}  // namespace dense_numerics
