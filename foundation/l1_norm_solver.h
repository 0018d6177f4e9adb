// Least squares with L1 penalties on two linear operators, by half-quadratic splitting.
//
// Minimises 1/2 x^T N x - rhs^T x + (w / 0.05) (|Rx x|_1 + |Ry x|_1) over the n-vector x
// (N = A^T A, rhs = A^T b, w = max(weight, 1e-12)), alternating a shrinkage of Rx x and Ry x
// with a dense solve of (N + c S) x = rhs + c (Rx^T zx + Ry^T zy), S = Rx^T Rx + Ry^T Ry (one LU
// factorisation per beta, shared by that stage's rounds), under
// a coupling weight beta = 1, 2, 4, ... up to a quarter of min(100 lambda, 2^21),
// lambda = 0.05 / w.
// Results: 0 success (x holds the result); -1 a singular system stopped the solve (the
// message is printed, x keeps its start value); -2 a null or mis-sized record.
#pragma once

#include "foundation/dense_matrix.h"

struct L1NormProblem {
    DenseMatrix* normalMatrix;  // n x n, n = its cols
    const double* rhs;          // n
    double* x;                  // n: start value in, result out
    int maxIterations;          // negative means 60, and 60 is written back
    double weight;
    DenseMatrix* regularizerX;  // n x n
    DenseMatrix* regularizerY;  // n x n
};

class CTWL1NormSolver {
public:
    virtual ~CTWL1NormSolver() = default;

    static int Solve(L1NormProblem* problem);
};
