// Products, solves and record operations on CsrMatrix (one-based compressed rows).
// Products treat the matrix as square of order cols and allow output == input.
// FreeMatrix / CopyMatrix are the record operations; the products run row-parallel and give
// bit-identical results for any thread count.
// The solves check the record first (square, row starts from 1 to nnz + 1, columns in range)
// and return 0 on success; on failure they print a message, return a negative code and leave
// output unchanged: -1 a null or malformed record, -2 a singular system (or, for the
// positive definite solve, one that is not positive definite), -3 no convergence.
#pragma once

#include "foundation/csr_matrix.h"

struct SparseOperands {
    CsrMatrix* matrix;
    double* input;
    double* output;
};

class CTWSparseLinearSystemSolver {
public:
    virtual ~CTWSparseLinearSystemSolver() = default;

    // Record operations.
    // Frees a heap record with its arrays and nulls the pointer; a null record is ignored. 0.
    static int FreeMatrix(CsrMatrix** m);
    // Replaces destination's arrays by exact-size copies of source's; -1 for a null record.
    static int CopyMatrix(CsrMatrix* destination, const CsrMatrix* source);

    // Products: output = A * input, A^T * input, and the plain-loop A * input. 0.
    static int Multiply(SparseOperands* operands);
    static int MultiplyTranspose(SparseOperands* operands);
    static int MultiplyPlain(SparseOperands* operands);

    // Solves A * output = input by sparse LU (any square A).
    static int SolveGeneral(SparseOperands* operands);
    // The same for symmetric positive definite A by sparse Cholesky; only the upper triangle
    // (diagonal included) is read, so a matrix stored as its upper triangle is accepted.
    static int SolveSymmetricPositive(SparseOperands* operands);
    // output = solution of L * output = input, L the lower triangle of A (entries above the
    // diagonal ignored, non-unit diagonal). A zero diagonal is singular (-2).
    static int SolveTriangular(SparseOperands* operands);
    // Restarted flexible GMRES (restart 100, residual reduced to 1e-4 of the initial one, at
    // most 150 steps); output holds the starting guess on entry and the solution on success.
    static int SolveFgmres(SparseOperands* operands);

    // Kind 0: rows * cols; 1: sum |v|; 2 and 3: sum v^2; 4: running max(v, running); above 4: 0.
    static double ComputeMeasure(const CsrMatrix* m, unsigned kind);
};
