// Forward substitution with the lower triangle of a square one-based compressed-row matrix.
//
// Entries above the diagonal (column > row) are ignored; repeated entries of one position are
// summed; the diagonal is not taken as unit. The solution may alias the right-hand side.
// The structure must already be valid (rowIndex[0] = 1, non-decreasing starts, columns in
// 1..order). Serial, so the result is bit-identical on every run.
#pragma once

namespace sparse_kernels {

// Solves L x = b for x, where L is the lower triangle of the order x order matrix.
// Returns -1 on success, or the zero-based row whose diagonal is zero or whose solution value
// is not finite; rows before that one are then already written to x, the rest are untouched.
int SolveLowerTriangular(int order, const double* values, const int* columns, const int* rowIndex, const double* b,
                         double* x);

}  // namespace sparse_kernels
