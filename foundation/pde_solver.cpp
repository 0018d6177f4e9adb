/*
 * Solves Laplace and Poisson problems on the unit square from values on its four sides. Both entry
 * points forward to Solve, Laplace with a null right side. Solve works on a grid with an odd
 * number of points each way: it resamples the inputs to that grid where needed, lets the Helmholtz
 * solver replace the right side by the solution in place, and brings the result back to nx x ny.
 * Failures print a line and return a nonzero code.
 */
#include "foundation/pde_solver.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/my_image_pyramid_toolkit.h"
#include "platform/poisson/helmholtz_solver.h"

namespace {

const int kBadProblem = -1;
// Equals the solver's own out-of-memory status, and is also returned when a resize fails.
const int kNoMemory = -4;

int Refuse(const char* reason) {
    std::printf("Cannot solve the Poisson problem: %s.\n", reason);
    return kBadProblem;
}

// Bicubic resize of a width x height plane into dst (dstWidth x dstHeight); false when the
// resampler cannot run.
bool Resize(const double* src, int width, int height, double* dst, int dstWidth, int dstHeight) {
    ResampleParams r{};
    r.src = src;
    r.srcWidth = width;
    r.srcHeight = height;
    r.dst = dst;
    r.dstWidth = dstWidth;
    r.dstHeight = dstHeight;
    return CMyImagePyramidToolkit::ResizeBicubic(&r) == kResampleOk;
}

// The shared solve; f is null for the Laplace problem.
int Solve(int nx, int ny, const double* f, double* out, const double* rowY0, const double* rowY1, const double* colX0,
          const double* colX1, const char* boundaryTypes) {
    if (!out || !rowY0 || !rowY1 || !colX0 || !colX1 || !boundaryTypes) return Refuse("a null array or boundary type");
    if (nx < 2 || ny < 2) return Refuse("the rectangle needs at least 2 x 2 points");
    poisson::HelmholtzProblem h{};
    if (!poisson::ParseBoundaryTypes(boundaryTypes, &h))
        return Refuse("the boundary types must be four letters D or N");
    // Rounds down to an even number of intervals, one less than the grid's points: nx = 5 gives 4
    // intervals and keeps 5 points, nx = 4 also gives 4 intervals but grows to 5 points.
    h.nx = nx & ~1;
    h.ny = ny & ~1;
    h.ax = 0.0;
    h.bx = 1.0;
    h.ay = 0.0;
    h.by = 1.0;
    h.q = 0.0;
    const int gx = h.nx + 1, gy = h.ny + 1;
    const bool direct = (nx & 1) && (ny & 1);

    // Declared outside the try block because h keeps pointers into the side arrays until the solve
    // is over.
    std::vector<double> grid, x0, x1, y0, y1;
    try {
        grid.assign(static_cast<size_t>(gx) * gy, 0.0);
        if (!direct) {
            x0.resize(gy);
            x1.resize(gy);
            y0.resize(gx);
            y1.resize(gx);
        }
    } catch (const std::bad_alloc&) {
        std::printf("Cannot solve the Poisson problem: out of memory.\n");
        return kNoMemory;
    }
    if (direct) {
        h.valuesX0 = colX0;
        h.valuesX1 = colX1;
        h.valuesY0 = rowY0;
        h.valuesY1 = rowY1;
    } else {
        // Each side is passed as a plane one value wide, so row sides are resampled along the
        // height just like column sides.
        if (!Resize(colX0, 1, ny, x0.data(), 1, gy) || !Resize(colX1, 1, ny, x1.data(), 1, gy) ||
            !Resize(rowY0, 1, nx, y0.data(), 1, gx) || !Resize(rowY1, 1, nx, y1.data(), 1, gx)) {
            std::printf("Cannot solve the Poisson problem: the sides cannot be resampled.\n");
            return kNoMemory;
        }
        h.valuesX0 = x0.data();
        h.valuesX1 = x1.data();
        h.valuesY0 = y0.data();
        h.valuesY1 = y1.data();
    }
    // Laplace skips this and solves with the zeros already in grid. For Poisson the resize runs
    // even at equal sizes, which smooths f rather than copying it.
    if (f && !Resize(f, nx, ny, grid.data(), gx, gy)) {
        std::printf("Cannot solve the Poisson problem: the right side cannot be resampled.\n");
        return kNoMemory;
    }

    const int status = poisson::SolveHelmholtz2D(h, grid.data());
    if (status != 0) {
        switch (status) {
            case -2:
                std::printf("Cannot solve the Poisson problem: the sides of one axis differ in kind.\n");
                break;
            case -3:
                std::printf("Cannot solve the Poisson problem: Neumann sides all round make it singular.\n");
                break;
            case -4:
                std::printf("Cannot solve the Poisson problem: out of memory.\n");
                break;
            default:
                std::printf("Cannot solve the Poisson problem: the solver refused it.\n");
                break;
        }
        return status;
    }
    if (direct) {
        std::copy(grid.begin(), grid.end(), out);
        return 0;
    }
    if (!Resize(grid.data(), gx, gy, out, nx, ny)) {
        std::printf("Cannot solve the Poisson problem: the solution cannot be resampled.\n");
        return kNoMemory;
    }
    return 0;
}

}  // namespace

int CTWPDESolver::SolveLaplace(LaplaceProblem* p) {
    if (!p) return Refuse("a null problem");
    return Solve(p->nx, p->ny, nullptr, p->out, p->rowY0, p->rowY1, p->colX0, p->colX1, p->boundaryTypes);
}

int CTWPDESolver::SolvePoisson(PoissonProblem* p) {
    if (!p) return Refuse("a null problem");
    // Solve takes a null f to mean Laplace, so without this test a missing right side would
    // quietly solve another problem.
    if (!p->f) return Refuse("a null right side");
    return Solve(p->nx, p->ny, p->f, p->out, p->rowY0, p->rowY1, p->colX0, p->colX1, p->boundaryTypes);
}
