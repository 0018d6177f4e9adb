/*
 * Solves the grid equations directly by diagonalising them. Known boundary data moves into the
 * right side, a two-dimensional sine or cosine transform turns the difference operator into a
 * plain factor per coefficient, and after the division the same transform leads back to grid
 * values. The work happens in a buffer that holds just the unknowns, and f is not written until
 * the last loop. ParseBoundaryTypes sets the side kinds alone, so the caller must fill in the
 * sizes, rectangle, q and side arrays before solving.
 */
#include "platform/poisson/helmholtz_solver.h"

#include <fftw3.h>

#include <cmath>
#include <vector>

#include "platform/fft/fftw_planner.h"

namespace poisson {

namespace {

bool ParseSide(char c, Side* side) {
    if (c == 'D' || c == 'd') {
        *side = Side::kDirichlet;
        return true;
    }
    if (c == 'N' || c == 'n') {
        *side = Side::kNeumann;
        return true;
    }
    return false;
}

double ValueAt(const double* values, int i) { return values ? values[i] : 0.0; }

// Eigenvalues of the one-dimensional second-difference operator along one axis: the sine basis
// k = 1..n-1 for Dirichlet sides, the cosine basis k = 0..n for Neumann sides.
std::vector<double> Eigenvalues(int intervals, double h, bool dirichlet) {
    const int first = dirichlet ? 1 : 0;
    const int count = dirichlet ? intervals - 1 : intervals + 1;
    std::vector<double> lambda(count);
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < count; ++k) {
        // With 2 intervals, h = 1 and Dirichlet sides, the one value is 4 * sin(pi/4)^2 = 2, which
        // is the diagonal 2 / h^2 of the single interior unknown.
        const double s = std::sin(pi * (k + first) / (2.0 * intervals));
        lambda[k] = 4.0 * s * s / (h * h);
    }
    return lambda;
}

}  // namespace

bool ParseBoundaryTypes(const char* types, HelmholtzProblem* problem) {
    if (!types || !problem) return false;
    // Letters are collected here first, so a bad later letter cannot leave the problem half
    // changed.
    Side s[4];
    for (int i = 0; i < 4; ++i)
        if (!ParseSide(types[i], &s[i])) return false;  // stops at a terminating zero as well
    problem->sideX0 = s[0];
    problem->sideX1 = s[1];
    problem->sideY0 = s[2];
    problem->sideY1 = s[3];
    return true;
}

int SolveHelmholtz2D(const HelmholtzProblem& p, double* f) {
    // The comparisons are negated so that NaN bounds or a NaN q fail them too.
    if (!f || p.nx < 2 || p.ny < 2 || !(p.bx > p.ax) || !(p.by > p.ay) || !std::isfinite(p.bx - p.ax) ||
        !std::isfinite(p.by - p.ay) || !(p.q >= 0.0) || !std::isfinite(p.q))
        return -1;
    if (p.sideX0 != p.sideX1 || p.sideY0 != p.sideY1) return -2;
    const bool dirichletX = p.sideX0 == Side::kDirichlet;
    const bool dirichletY = p.sideY0 == Side::kDirichlet;
    // Here a constant has eigenvalue 0, so a solution would be fixed only up to an added constant.
    if (!dirichletX && !dirichletY && p.q == 0.0) return -3;

    const int nx = p.nx, ny = p.ny, stride = nx + 1;
    const double hx = (p.bx - p.ax) / nx, hy = (p.by - p.ay) / ny;
    // Unknown (i, j) is grid point (i + x0, j + y0). For nx = 4, Dirichlet sides leave 3 unknowns
    // at points 1 to 3, Neumann sides 5 at points 0 to 4.
    const int x0 = dirichletX ? 1 : 0, y0 = dirichletY ? 1 : 0;
    const int mx = dirichletX ? nx - 1 : nx + 1, my = dirichletY ? ny - 1 : ny + 1;

    // Unknowns and their right side, with the boundary data moved into it.
    std::vector<double> r(static_cast<size_t>(mx) * my);
    for (int j = 0; j < my; ++j)
        for (int i = 0; i < mx; ++i)
            r[static_cast<size_t>(j) * mx + i] = f[static_cast<size_t>(j + y0) * stride + i + x0];
    // Dirichlet values of the sides; the x sides own the corners.
    auto boundary = [&](int i, int j) {
        // Callers pass only points on a Dirichlet side, which is why the last return can take j ==
        // ny for granted.
        if (dirichletX && i == 0) return ValueAt(p.valuesX0, j);
        if (dirichletX && i == nx) return ValueAt(p.valuesX1, j);
        if (j == 0) return ValueAt(p.valuesY0, i);
        return ValueAt(p.valuesY1, i);
    };
    for (int j = 0; j < my; ++j) {
        double* row = &r[static_cast<size_t>(j) * mx];
        const int gj = j + y0;
        if (dirichletX) {
            // The known neighbour enters the stencil as -u / h^2 and so changes sign on the right.
            // With nx = 2 both additions fall on the same element.
            row[0] += boundary(0, gj) / (hx * hx);
            row[mx - 1] += boundary(nx, gj) / (hx * hx);
        } else {
            // The mirrored ghost value is the inner neighbour plus 2 * h * g for outward
            // derivative g; its known part, divided by h^2, is 2 * g / h.
            row[0] += 2.0 * ValueAt(p.valuesX0, gj) / hx;
            row[mx - 1] += 2.0 * ValueAt(p.valuesX1, gj) / hx;
        }
    }
    for (int i = 0; i < mx; ++i) {
        const int gi = i + x0;
        if (dirichletY) {
            r[i] += boundary(gi, 0) / (hy * hy);
            r[static_cast<size_t>(my - 1) * mx + i] += boundary(gi, ny) / (hy * hy);
        } else {
            r[i] += 2.0 * ValueAt(p.valuesY0, gi) / hy;
            r[static_cast<size_t>(my - 1) * mx + i] += 2.0 * ValueAt(p.valuesY1, gi) / hy;
        }
    }

    // Both transforms are their own inverse up to the factor 2·nx along x and 2·ny along y.
    const fftw_r2r_kind kindX = dirichletX ? FFTW_RODFT00 : FFTW_REDFT00;
    const fftw_r2r_kind kindY = dirichletY ? FFTW_RODFT00 : FFTW_REDFT00;
    fftw_plan plan;
    {
        // FFTW's planner is not thread-safe, for creating or destroying plans, whereas executing a
        // plan is. The lock therefore covers just those two calls.
        FftwPlannerLock lock;
        // FFTW takes the slowest-varying dimension first, so the row count and kindY lead.
        // FFTW_ESTIMATE does not overwrite the array while planning; a measuring plan would
        // destroy the right side already in r.
        plan = fftw_plan_r2r_2d(my, mx, r.data(), r.data(), kindY, kindX, FFTW_ESTIMATE);
    }
    if (!plan) return -4;
    fftw_execute(plan);
    const std::vector<double> lambdaX = Eigenvalues(nx, hx, dirichletX);
    const std::vector<double> lambdaY = Eigenvalues(ny, hy, dirichletY);
    const double scale = 1.0 / (4.0 * nx * ny);
    for (int j = 0; j < my; ++j)
        for (int i = 0; i < mx; ++i) {
            const double lambda = lambdaX[i] + lambdaY[j] + p.q;
            double& v = r[static_cast<size_t>(j) * mx + i];
            // The scale 1 / (4 * nx * ny) undoes the factors 2 * nx and 2 * ny of the transform
            // pair.
            v = lambda > 0.0 ? v * scale / lambda : 0.0;
        }
    fftw_execute(plan);
    {
        FftwPlannerLock lock;
        fftw_destroy_plan(plan);
    }

    // Dirichlet points get their given values back, and the others come from r with the offsets
    // taken off.
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const bool known = (dirichletX && (i == 0 || i == nx)) || (dirichletY && (j == 0 || j == ny));
            f[static_cast<size_t>(j) * stride + i] =
                known ? boundary(i, j) : r[static_cast<size_t>(j - y0) * mx + (i - x0)];
        }
    return 0;
}

}  // namespace poisson
