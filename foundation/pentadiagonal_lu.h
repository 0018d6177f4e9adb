// LU factorisation with partial pivoting of a pentadiagonal matrix (two bands below and two above
// the diagonal), kept in caller storage so that many such systems can share one array.
//
// The matrix is given by its five bands: bands[5 i + d] = A(i, i + d - 2) for d = 0 .. 4 (entries
// outside the matrix are not read). Factor writes kFactorStride doubles per row into factor and
// one pivot per row into pivots (row interchanges widen U to four bands above the diagonal); it
// returns false when a pivot column is zero (the matrix is singular); U's diagonal is kept as its
// reciprocal. Solve overwrites b (n
// values) with the solution of A x = b (SolveInterleaved: several at once). SolveUnitColumns solves for the columns
// first .. first + count - 1 of the identity at once (count at most kUnitColumns): x (n rows of kUnitColumns values)
// receives x[i * kUnitColumns + c] = (A^-1)(i, first + c) for c < count (the values in the remaining places of a row
// are not meaningful). All run on the caller's thread in O(n) per right-hand side.
#pragma once

namespace pentadiagonal_lu {

constexpr int kFactorStride = 7;
constexpr int kUnitColumns = 32;
constexpr int kInterleaved = 4;

bool Factor(const double* bands, int n, double* factor, int* pivots);
void Solve(const double* factor, const int* pivots, int n, double* b);
// Solve for kInterleaved independent systems of order n at once (factor[s], pivots[s], b[s]), their
// steps interleaved so that the dependent chains of the substitutions overlap; the same result
// as kInterleaved calls of Solve.
void SolveInterleaved(const double* const* factor, const int* const* pivots, int n, double* const* b);
void SolveUnitColumns(const double* factor, const int* pivots, int n, int first, int count, double* x);

}  // namespace pentadiagonal_lu
