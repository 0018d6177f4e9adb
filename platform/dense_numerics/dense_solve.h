// Solves of small dense square systems A x = b on Eigen 3. A is given row-major.
//
// SolveFullPivot eliminates with full (row and column) pivoting; a matrix whose rank Eigen's
// rank-revealing decomposition finds below n counts as singular. SolveSymmetric factorises
// the symmetric A as L D L^T with pivoting (reading only its lower triangle) and falls back to
// full pivoting when that factorisation does not reproduce b. Both return false for a
// singular system or a solution that is not finite, and then leave x unchanged. x may alias b.
// Deterministic for given inputs.
#pragma once

namespace dense_numerics {

// Solves A x = b, or A^T x = b when transposed is true.
bool SolveFullPivot(int n, const double* rowMajor, bool transposed, const double* b, double* x);

// Solves A x = b for symmetric A.
bool SolveSymmetric(int n, const double* rowMajor, const double* b, double* x);

}  // namespace dense_numerics
