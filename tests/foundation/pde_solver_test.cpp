#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/forward_filtering_surface_fitter.h"
#include "foundation/pde_solver.h"

namespace {

using Fn = std::function<double(double, double)>;

// The sides of an nx x ny grid sampled from u at unit-square coordinates (x = i / (nx - 1),
// y = j / (ny - 1)); Neumann sides get zero derivatives.
struct Sides {
    std::vector<double> rowY0, rowY1, colX0, colX1;
    Sides(int nx, int ny, const Fn& u, const char* types) {
        for (int i = 0; i < nx; ++i) {
            const double x = i / double(nx - 1);
            rowY0.push_back(types[2] == 'D' ? u(x, 0) : 0.0);
            rowY1.push_back(types[3] == 'D' ? u(x, 1) : 0.0);
        }
        for (int j = 0; j < ny; ++j) {
            const double y = j / double(ny - 1);
            colX0.push_back(types[0] == 'D' ? u(0, y) : 0.0);
            colX1.push_back(types[1] == 'D' ? u(1, y) : 0.0);
        }
    }
};

double MaxError(const std::vector<double>& out, int nx, int ny, const Fn& u) {
    double worst = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            worst = std::max(worst, std::fabs(out[j * nx + i] - u(i / double(nx - 1), j / double(ny - 1))));
    return worst;
}

// Functions whose five-point Laplacian vanishes on any grid of the unit square are reproduced to
// rounding on odd grids; on other grids the bicubic resampling of sides and solution (which samples
// half a pixel off) costs up to the function's largest change between neighbouring points, which
// is the tolerance given there.
TEST(PdeSolver, LaplaceReproducesDiscreteHarmonicFunctions) {
    const Fn bilinear = [](double x, double y) { return 0.3 + 0.4 * x - 0.2 * y + 0.5 * x * y; };
    const Fn saddle = [](double x, double y) { return 0.5 + 0.3 * (x * x - y * y) + 0.2 * x; };
    const Fn alongY = [](double, double y) { return 0.1 + 0.7 * y; };
    const Fn alongX = [](double x, double) { return 0.9 - 0.6 * x; };
    struct Case {
        int nx, ny;
        const char* types;
        Fn u;
        double tolerance;
    } cases[] = {
        {9, 5, "DDDD", bilinear, 1e-12}, {7, 7, "DDDD", saddle, 1e-12},  {11, 5, "NNDD", alongY, 1e-12},
        {5, 9, "DDNN", alongX, 1e-12},   {6, 5, "DDDD", bilinear, 0.18}, {8, 8, "NNDD", alongY, 0.1},
        {2, 3, "DDDD", bilinear, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " " << c.types);
        Sides s(c.nx, c.ny, c.u, c.types);
        std::vector<double> out(c.nx * c.ny, -7.0);
        LaplaceProblem p{c.nx,           c.ny,           out.data(),     s.rowY0.data(),
                         s.rowY1.data(), s.colX0.data(), s.colX1.data(), c.types};
        ASSERT_EQ(CTWPDESolver::SolveLaplace(&p), 0);
        EXPECT_LE(MaxError(out, c.nx, c.ny, c.u), c.tolerance * 1.05);
    }
}

// -Δu = f on the unit square: u = (x² + y²) / 4 has -Δu = -1 whatever the grid (the unit square
// is the domain, not the pixel grid), and the second difference of a quadratic is exact.
TEST(PdeSolver, PoissonSolvesOnTheUnitSquare) {
    const Fn u = [](double x, double y) { return (x * x + y * y) / 4; };
    const int nx = 9, ny = 5;
    Sides s(nx, ny, u, "DDDD");
    const std::vector<double> f(nx * ny, -1.0);
    std::vector<double> out(nx * ny);
    PoissonProblem p{nx,    ny, f.data(), out.data(), s.rowY0.data(), s.rowY1.data(), s.colX0.data(), s.colX1.data(),
                     "DDDD"};
    ASSERT_EQ(CTWPDESolver::SolvePoisson(&p), 0);
    EXPECT_LT(MaxError(out, nx, ny, u), 1e-6);  // f passes through the single-precision resampler
    // The surface fitter's forwarding entry gives the same.
    std::vector<double> again(nx * ny);
    p.out = again.data();
    ASSERT_EQ(CTWForwardFilteringSurfaceFitter::SolvePoisson(&p), 0);
    EXPECT_EQ(again, out);
}

TEST(PdeSolver, RefusesUnsolvableProblemsAndLeavesOutputAlone) {
    const std::vector<double> side(9, 1.0);
    struct Case {
        int nx, ny;
        const char* types;
        int expected;
    } cases[] = {
        {5, 5, "NNNN", -3},  // singular: constants solve the homogeneous problem
        {5, 5, "DNDD", -2},  // mixed kinds on one axis
        {5, 5, "DDXD", -1}, {5, 5, "DD", -1}, {1, 5, "DDDD", -1}, {5, 1, "DDDD", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        std::vector<double> out(25, 3.0);
        LaplaceProblem p{c.nx, c.ny, out.data(), side.data(), side.data(), side.data(), side.data(), c.types};
        EXPECT_EQ(CTWPDESolver::SolveLaplace(&p), c.expected);
        EXPECT_EQ(CTWForwardFilteringSurfaceFitter::SolveLaplace(&p), c.expected);
        EXPECT_EQ(out, std::vector<double>(25, 3.0));
    }
    std::vector<double> out(25, 3.0);
    LaplaceProblem missingSide{5, 5, out.data(), side.data(), nullptr, side.data(), side.data(), "DDDD"};
    EXPECT_EQ(CTWPDESolver::SolveLaplace(&missingSide), -1);
    PoissonProblem missingRightSide{5,           5,           nullptr,     out.data(), side.data(),
                                    side.data(), side.data(), side.data(), "DDDD"};
    EXPECT_EQ(CTWPDESolver::SolvePoisson(&missingRightSide), -1);
    EXPECT_EQ(CTWPDESolver::SolveLaplace(nullptr), -1);
    EXPECT_EQ(out, std::vector<double>(25, 3.0));
}

}  // namespace
