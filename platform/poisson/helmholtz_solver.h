// Fast solver of the two-dimensional Helmholtz equation -Δu + q·u = f on a rectangle, on a
// uniform grid of nx by ny intervals ((nx + 1) x (ny + 1) points, boundary points included),
// with the standard five-point finite differences.
//
// Each side is Dirichlet (its array holds the values of u on that side) or Neumann (its array
// holds the outward normal derivative ∂u/∂n; the condition is discretised with a mirrored ghost
// point). Along each axis both sides must be of one kind: "DD" is solved with a sine transform
// of the interior points, "NN" with a cosine transform of all points (FFTW real-to-real
// transforms). Where two Dirichlet sides meet, the corner value comes from the x = ax / x = bx
// side arrays. A null side array means zeros.
//
// The grid is row-major: y index j (0..ny) is the row, x index i (0..nx) the column, so point
// (i, j) is f[j * (nx + 1) + i]. The right side f is replaced by the solution. Results are
// deterministic (single-threaded transforms with an estimated plan).
#pragma once

namespace poisson {

enum class Side { kDirichlet, kNeumann };

struct HelmholtzProblem {
    int nx, ny;              // intervals along x and y, each at least 2
    double ax, bx, ay, by;   // the rectangle [ax, bx] x [ay, by], bx > ax, by > ay
    double q;                // not negative
    Side sideX0, sideX1;     // x = ax, x = bx
    Side sideY0, sideY1;     // y = ay, y = by
    const double* valuesX0;  // ny + 1 values along x = ax (bottom to top), or null
    const double* valuesX1;  // ny + 1 values along x = bx
    const double* valuesY0;  // nx + 1 values along y = ay (left to right)
    const double* valuesY1;  // nx + 1 values along y = by
};

// Parses four letters in the order x = ax, x = bx, y = ay, y = by ('D' or 'N', either case)
// into the problem's sides; false (sides untouched) for anything else.
bool ParseBoundaryTypes(const char* types, HelmholtzProblem* problem);

// Solves in place. 0 on success; -1 for a null pointer, fewer than 2 intervals, an empty or
// reversed rectangle, or a negative or non-finite q; -2 for sides of different kinds on one
// axis (not supported); -3 when the problem is singular (Neumann on all four sides with q = 0);
// -4 when memory or an FFTW plan cannot be had. On failure f is left unchanged.
int SolveHelmholtz2D(const HelmholtzProblem& problem, double* f);

}  // namespace poisson
