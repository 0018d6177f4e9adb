// Small dense linear algebra over DenseMatrix records: measures, matrix-vector and
// matrix-matrix products (CBLAS or plain loops), the normal matrix A^T A, element-wise sums,
// normalisation to unit sum and solves of A x = b. The caller owns every array and sizes
// them to agree; the operations read sizes from the records as each comment says.
// Results: 0 success; -1 a failed operation (a message is printed); -2 a null record.
#pragma once

#include "foundation/dense_matrix.h"

// output = op(matrix) * input.
struct DenseMatVecOp {
    DenseMatrix* matrix;
    int op;  // MatrixOp
    const double* input;
    double* output;
};

// product = op(a) * op(b); product's data is allocated by the caller.
struct DenseMatMulOp {
    DenseMatrix* a;
    DenseMatrix* b;
    DenseMatrix* product;
    int opA;
    int opB;
};

// out = a + b over a's rows x cols elements.
struct DenseAddOp {
    DenseMatrix* a;
    DenseMatrix* b;
    DenseMatrix* out;
};

// op(matrix) * solution = rhs; solution may be the rhs array.
struct DenseSolveOp {
    DenseMatrix* matrix;
    const double* rhs;
    double* solution;
    int op;
};

class CTWDenseMatrix {
public:
    virtual ~CTWDenseMatrix() = default;

    // Kind 0: element count; 1: sum |v|; 2 and 3: sum v^2; 4: adds max(v, running value) to
    // the running value for each element; above 4: 0.
    static double ComputeMeasure(const DenseMatrix* m, unsigned kind);
    static double ComputeVectorMeasure(const double* data, int count, unsigned kind);

    // output = op(A) input through cblas_dgemv (op 102 and 103 transpose; other codes act as
    // 101). output may be the input array. 0.
    static int MultiplyVectorBlas(DenseMatVecOp* op);
    static int MultiplyVectorBlasSwapped(DenseMatVecOp* op);
    // Plain loops: op 101 output = A input, op 102 output = A^T input, other codes do
    // nothing. output must not be the input array. 0.
    static int MultiplyVector(DenseMatVecOp* op);
    // product = op(A) op(B) through cblas_dgemm (codes other than 102 and 103 act as 101);
    // product's data may be a's or b's. product's sizes are left to the caller. 0.
    static int MultiplyMatrix(DenseMatMulOp* op);
    // product = A^T B through cblas_dgemm, whatever the record's codes. 0.
    static int MultiplyMatrixTransposedA(DenseMatMulOp* op);
    // out = A^T A (a's cols x cols values of out's data); -2 for a null record.
    static int ComputeNormalMatrix(const DenseMatrix* a, DenseMatrix* out);
    static int Add(DenseAddOp* op);
    // out = data / sum(data) (out may be data). A sum within 1e-10 of zero cannot be divided
    // by: out receives data unchanged, a message is printed and the result is -1.
    static int NormalizeToUnitSum(const double* data, int count, double* out);
    static bool IsSquare(const DenseMatrix* m);

    // Solves op(A) solution = rhs (A for op 101 and other codes, A^T for 102 and 103) by
    // elimination with full pivoting. A matrix that is not square or is singular prints
    // "Something's wrong in solving the linear system.\n", returns -1 and leaves solution
    // unchanged; -2 for a null record.
    static int Solve(DenseSolveOp* op);
    // The same for a symmetric A (its lower triangle is read), with the same failure report.
    static int SolveSymmetric(DenseSolveOp* op);
};
