#include "engines/located_kernels/located_kernel_blur.h"

#include "foundation/sparse_linear_system_solver.h"

int ApplyBlurMatrix(const CsrMatrix* K, const double* x, double* y) {
    if (!K || !x || !y) return -1;
    // The product only reads the matrix and the input.
    SparseOperands operands{const_cast<CsrMatrix*>(K), const_cast<double*>(x), y};
    return CTWSparseLinearSystemSolver::Multiply(&operands);
}
