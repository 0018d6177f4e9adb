// The non-negative kernel fit shared by the kernel estimators: minimises
// 1/2 x^T N x - rhs^T x + L1 penalties on Rx x and Ry x (the L1 solver, 60 iterations, from
// zeros) over the active coefficients, all active at first; every active coefficient that comes
// out below -0.001 is dropped for good and the fit repeats, until none is below. Each pass drops
// at least one coefficient, so at most n + 1 solves run.
//
// Matrices are n x n row-major; x receives n values in the order of the system: the last
// solution's value where it is positive, 0 elsewhere (dropped coefficients included).
// Results: 0; -1 when the L1 solver fails (its message printed), x then all zeros.
#pragma once

int SolveNonNegativeL1(const double* normal, const double* rhs, const double* priorX, const double* priorY, int n,
                       double priorWeight, double* x);
