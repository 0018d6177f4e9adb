// Laplace and Poisson solves on a rectangle of plane samples, for the surface fillers.
//
// The problem is -Δu = f on the unit square (x and y from 0 to 1 whatever the rectangle's shape),
// on a grid whose x index is the plane's column and whose y index is its row; the solution
// includes the boundary points. Boundary types are four letters for the sides x = 0, x = 1,
// y = 0, y = 1 in that order: 'D' Dirichlet (the side's array holds u), 'N' Neumann (it holds
// the outward normal derivative). Both sides of one axis must be of one kind; the fillers use
// "DDDD", "NNDD" and "DDNN".
//
// When nx and ny are both odd the grid is the rectangle itself (nx - 1 by ny - 1 intervals) and
// the side arrays are used as given. Otherwise the grid has (nx & ~1) by (ny & ~1) intervals:
// each side array is resized to its side's length with the bicubic resampler (as a plane one
// pixel wide) and the grid's solution is resized back to nx x ny the same way. The Poisson
// right side is always passed through the bicubic resampler to the grid's size, also when the
// sizes are equal (it is smoothed).
//
// Results: 0 success; -1 a null pointer, nx or ny below 2, or boundary letters other than
// D and N; -2 sides of different kinds on one axis; -3 a singular problem (Neumann on all four
// sides); -4 out of memory. On failure a message is printed and out is not written.
#pragma once

struct LaplaceProblem {
    int nx;               // grid points across
    int ny;               // grid points down
    double* out;          // ny rows of nx values
    const double* rowY0;  // nx values along the first row
    const double* rowY1;  // nx values along the last row
    const double* colX0;  // ny values along the first column
    const double* colX1;  // ny values along the last column
    const char* boundaryTypes;
};

struct PoissonProblem {
    int nx;
    int ny;
    const double* f;  // ny rows of nx values: the right side
    double* out;
    const double* rowY0;
    const double* rowY1;
    const double* colX0;
    const double* colX1;
    const char* boundaryTypes;
};

class CTWPDESolver {
public:
    virtual ~CTWPDESolver() = default;

    // -Δu = 0 with the given boundary values.
    static int SolveLaplace(LaplaceProblem* problem);
    // -Δu = f with the given boundary values.
    static int SolvePoisson(PoissonProblem* problem);
};
