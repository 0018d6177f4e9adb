// Dense matrix product C = alpha op(A) op(B) + beta C on row-major, tightly packed matrices (BLAS
// dgemm run on one thread, so the result does not depend on thread settings).
//
// C is m x n, op(A) m x k and op(B) k x n; op transposes when asked (A is then stored k x m, B
// n x k). With beta 0, C is not read. Sizes of 0 do nothing (C is left as it is when k is 0 and
// beta is 1). Not for concurrent use, like every single-threaded BLAS call (see blas_threads.h).
#pragma once

namespace dense_numerics {

void Multiply(int m, int n, int k, double alpha, const double* a, bool transposeA, const double* b, bool transposeB,
              double beta, double* c);

}  // namespace dense_numerics
