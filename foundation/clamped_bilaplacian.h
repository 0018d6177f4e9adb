// The 13-point bi-Laplacian [0 0 1 0 0; 0 2 -8 2 0; 1 -8 20 -8 1; 0 2 -8 2 0; 0 0 1 0 0] with
// clamped borders (a tap beyond the plane reads the edge pixel) and its one-dimensional parts.
//
// With L the second difference [-1 2 -1] and D4 the fourth difference [1 -4 6 -4 1] along a line,
// both clamped, the plane operator is B = D4x (x) I + 2 Lx (x) Ly + I (x) D4y.
// ClampedSecondDifference(i, j, n) and ClampedFourthDifference(i, j, n) are the entries (i, j)
// of L and D4 on n points (the taps of row i that clamp onto j, added up).
// ApplyWeightedBiLaplacian writes out = (B + diag(w)) in for a width x height plane (both at
// least 1, in and out never alias), the weights of row y read from rowWeights[y] (width values).
// It runs in fixed blocks of rows (on several threads for planes of at least
// kParallelValues values; a parallel region costs more than a small plane's work), so results
// do not depend on the thread count.
#pragma once

constexpr long kParallelValues = 1L << 17;

double ClampedSecondDifference(int i, int j, int n);
double ClampedFourthDifference(int i, int j, int n);

void ApplyWeightedBiLaplacian(const double* in, double* out, int width, int height, const double* const* rowWeights);
