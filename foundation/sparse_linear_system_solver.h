// Products, solves and record operations on CsrMatrix (one-based compressed rows).
// Products treat the matrix as square of order cols and allow output == input.
// FreeMatrix / CopyMatrix are the record operations; the products run row-parallel and give
// bit-identical results for any thread count.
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

    // Kind 0: rows * cols; 1: sum |v|; 2 and 3: sum v^2; 4: running max(v, running); above 4: 0.
    static double ComputeMeasure(const CsrMatrix* m, unsigned kind);
};
