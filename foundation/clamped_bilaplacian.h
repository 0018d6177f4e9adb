// The 13-point bi-Laplacian [0 0 1 0 0; 0 2 -8 2 0; 1 -8 20 -8 1; 0 2 -8 2 0; 0 0 1 0 0] with
// clamped borders (a tap beyond the plane reads the edge pixel) and its one-dimensional parts.
//
// With L the second difference [-1 2 -1] and D4 the fourth difference [1 -4 6 -4 1] along a line,
// both clamped, the plane operator is B = D4x (x) I + 2 Lx (x) Ly + I (x) D4y.
// ClampedSecondDifference(i, j, n) and ClampedFourthDifference(i, j, n) are the entries (i, j)
// of L and D4 on n points (the taps of row i that clamp onto j, added up).
// WeightedBiLaplacianBackwardError writes, for a width x height plane (both at least 1; the
// weights of row y read from rowWeights[y], width values) and a solution given as a constant
// level plus a rest (x = level + rest, so that (B + diag(w)) x = (B + diag(w)) rest + level w
// exactly, B taking constants to 0), the residual r = b - (B + diag(w)) rest - level w, and returns
// the backward error of x measured row by row against the size of the whole solution:
//     max_i |r_i| / (s_i ||x||_inf + |b_i|),   s_i = sum_j |(B + diag(w))_ij|
// (the clamped taps merged; a pixel whose bound is 0 counts 0 when its residual is 0, else
// infinity; NaN when a value is not finite). A right solve leaves a few roundings of that bound
// on every row, wherever the fit decays far below its neighbours (a black area); a componentwise
// bound, (|B| + diag(w)) |x| + |b|, would shrink with the fit there and refuse right answers.
// Formed from the rest, the residual does not lose to rounding what a large level and small
// weights leave of it.
// b, the rest and the residual may be given scaled by a power of two `scale` (at least 1: the
// weighted fit scales tiny weights up so that its right-hand sides stay normal numbers): the
// level is then that of the unscaled solution, r = b - (B + diag(w)) rest - level (scale w) and
// ||x|| is that of scale x = scale level + rest (infinite when that is beyond the largest double:
// every finite residual then passes, the rest being below the rounding of the level).
// WeightedBiLaplacianResidual writes the same residual and only says whether that backward error
// is within tolerance, in about half the time.
// Both run in fixed blocks of rows (on several threads for planes of at least kParallelValues
// values; a parallel region costs more than a small plane's work), so results do not depend on
// the thread count.
#pragma once

constexpr long kParallelValues = 1L << 17;

double ClampedSecondDifference(int i, int j, int n);
double ClampedFourthDifference(int i, int j, int n);

bool WeightedBiLaplacianResidual(const double* rest, double level, const double* b, double* residual, int width,
                                 int height, const double* const* rowWeights, double tolerance, double scale = 1.0);
double WeightedBiLaplacianBackwardError(const double* rest, double level, const double* b, double* residual, int width,
                                        int height, const double* const* rowWeights, double scale = 1.0);
