// Smooth surfaces that fill unknown or unreliable parts of a plane (row-major, x fastest).
//
// FitWeighted solves (B + diag(w)) x = w .* data, B the bi-Laplacian (filter-bank entry 2, built
// on demand, so it needs no start-up) over the plane with clamped borders: the weights say how
// much each observed value is trusted and B asks for smoothness. Some weight must be positive.
//
// The rectangle fillers solve the Laplace or Poisson equation (CTWPDESolver) inside a rectangle
// whose sides come from the plane, write the solution into a copy of the plane, then run
// smoothing stages with filter-bank kernels (start-up must have run), putting the trusted
// pixels back after every pass: pixel = w * src + (1 - w) * current.
//   - totalPasses -1 means 50. stageCount -1 selects the stages (6, min(P, 4)), (1, rest);
//     -2 selects (6, min(P, 2)), (1024, rest), rest = P minus the first count, at least 0 (the
//     minimum is taken unsigned, so a negative P gives 4 or 2, then 0). stageCount, the stages
//     and totalPasses are written back into the record.
//   - x0 < 0 makes the rectangle the whole width (x0 = 0, x1 = width - 1; Neumann sides left
//     and right, "NNDD"); otherwise y0 < 0 makes it the whole height ("DDNN"); otherwise the
//     rectangle is used as given ("DDDD"). The resolved rectangle is written back.
//   - Kernel codes: 1 entry 16, 2 entry 4, 3 entry 11, 4 entry 14, 5 entry 20, 6 entry 23
//     (correlation), 1024 entry 1, the run-time kernel (convolution); each pass filters in place
//     with clamped borders and scale 1. An unknown code keeps the previous stage's kernel; a
//     stage without a kernel runs no pass.
//   - FitRectPoisson's right side is the plane's Laplacian (entry 22, clamped borders) cut to the
//     rectangle, and it saves the plane after the solve, before smoothing, as
//     "surfaceFitOut1.png" (grey, plain scaling) in the working directory.
//
// Results: 0 success; -1 a refused record (null pointers, sizes below 1, a rectangle not inside
// the plane or narrower than 2 x 2, more than ten stages, weights missing where a pass runs, a
// negative or non-finite weight, the filter bank not built where it is needed); -2 the weighted
// fit's system is singular (no positive weight) or its solution is not finite; other negative
// codes from the Poisson solve (CTWPDESolver). On failure a message is printed and the result
// plane is left as it was. dst (result) may equal src (data).
#pragma once

#include "foundation/pde_solver.h"

struct WeightedFitParams {
    const double* data;     // width x height values
    double* result;         // may equal data
    const double* weights;  // one per pixel, not negative
    int width;
    int height;
};

struct SurfaceFitStage {
    int kernelCode;
    int repeats;
};

struct SurfaceFitParams {
    const double* src;      // height rows of width values
    double* dst;            // may equal src
    const double* weights;  // per-pixel trust in [0, 1]
    int width;
    int height;
    int stageCount;  // stages used from the table; -1 and -2 select presets
    SurfaceFitStage stages[10];
    int totalPasses;     // shared out by the presets; -1 means 50
    int x0, x1, y0, y1;  // inclusive rectangle
};

class CTWForwardFilteringSurfaceFitter {
public:
    static constexpr int kMaxStages = 10;

    virtual ~CTWForwardFilteringSurfaceFitter() = default;

    static int FitWeighted(WeightedFitParams* params);
    static int FitRectLaplace(SurfaceFitParams* params);
    static int FitRectPoisson(SurfaceFitParams* params);
    // The Laplace filler with Dirichlet sides all round: the sides a whole-width or whole-height
    // rectangle would leave Neumann are linear ramps between the rectangle's corner values.
    static int FitRectLaplaceLinear(SurfaceFitParams* params);

    // Forward to CTWPDESolver.
    static int SolveLaplace(LaplaceProblem* problem);
    static int SolvePoisson(PoissonProblem* problem);
};
