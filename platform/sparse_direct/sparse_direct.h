// Direct solves of sparse square systems given in one-based compressed rows, on SuiteSparse:
// UMFPACK (LU) for a general matrix, CHOLMOD (Cholesky) for a symmetric positive definite one.
//
// The structure must already be valid (rowIndex[0] = 1, non-decreasing starts ending at
// nnz + 1, columns in 1..order); entries need not be sorted within a row, and repeated
// (row, column) entries are summed. The solution may alias the right-hand side. On any status
// other than kSolved the solution array is left unchanged. BLAS runs on one thread during a
// solve, so results are bit-identical whatever the thread settings.
#pragma once

namespace sparse_direct {

// An order x order matrix in one-based compressed rows (borrowed arrays).
struct OneBasedCsr {
    int order;
    const int* rowIndex;  // order + 1 starts, one-based
    const int* columns;   // one-based column of each entry
    const double* values;
};

enum class Status {
    kSolved,
    kSingular,             // a zero pivot: the system has no unique solution
    kNotPositiveDefinite,  // the Cholesky factorisation broke down
    kNotFinite,            // the solution holds an infinity or NaN (ill-conditioned or bad values)
    kFailed,               // the library refused the matrix or ran out of memory
};

// A short description of a status, for messages.
const char* Describe(Status status);

// Solves A x = b by sparse LU with partial pivoting (one LuFactorization, lu_factorization.h).
Status SolveGeneral(const OneBasedCsr& a, const double* rhs, double* solution);

// Solves A x = b for symmetric positive definite A by sparse Cholesky. Only the upper
// triangle (column >= row, diagonal included) is read: it defines the symmetric matrix, and
// entries below the diagonal are ignored, so either triangle-only or full storage works.
Status SolveSymmetricPositive(const OneBasedCsr& a, const double* rhs, double* solution);

}  // namespace sparse_direct
