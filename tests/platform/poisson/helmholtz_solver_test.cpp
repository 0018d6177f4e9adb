/*
 * Tests a solver for -Δu + q·u = f on a rectangle by choosing u first and deriving the right side
 * and boundary data from it. GridProblem::Build samples these onto the grid, SolveHelmholtz2D
 * replaces f with its solution, and MaxError compares that with u. The calls must come in this
 * order, with Build run once per object because it appends to its arrays. Further tests check the
 * convergence rate and the code returned for each kind of refusal.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/poisson/helmholtz_solver.h"

namespace {

using poisson::HelmholtzProblem;
using Fn = std::function<double(double, double)>;

// A problem on [0, 1] x [0, 2] whose side arrays are taken from u (Dirichlet values) or from its
// outward normal derivative (du/dx, du/dy given for Neumann sides).
struct GridProblem {
    int nx, ny;
    // One letter per side, in the order x = 0, x = 1, y = 0, y = 2; D gives values and N gives
    // outward derivatives.
    const char* types;
    Fn u, dudx, dudy;
    double q;
    std::vector<double> x0, x1, y0, y1, f;
    // Points into the vectors above once Build has run, so a copied GridProblem would still refer
    // to the original's arrays.
    HelmholtzProblem p{};

    void Build(const Fn& rightSide) {
        p.nx = nx;
        p.ny = ny;
        p.ax = 0;
        p.bx = 1;
        p.ay = 0;
        p.by = 2;
        p.q = q;
        ASSERT_TRUE(poisson::ParseBoundaryTypes(types, &p));
        const double hx = 1.0 / nx, hy = 2.0 / ny;
        for (int j = 0; j <= ny; ++j) {
            const double y = j * hy;
            // The outward normal at x = 0 points towards negative x, hence the minus sign; at x =
            // 1 it agrees with du/dx. toupper lets lower-case letters select the same data.
            x0.push_back(std::toupper(types[0]) == 'D' ? u(0, y) : -dudx(0, y));
            x1.push_back(std::toupper(types[1]) == 'D' ? u(1, y) : dudx(1, y));
        }
        for (int i = 0; i <= nx; ++i) {
            const double x = i * hx;
            y0.push_back(std::toupper(types[2]) == 'D' ? u(x, 0) : -dudy(x, 0));
            y1.push_back(std::toupper(types[3]) == 'D' ? u(x, 2) : dudy(x, 2));
        }
        // The pointers are taken only after the arrays are filled, since push_back may move their
        // storage.
        p.valuesX0 = x0.data();
        p.valuesX1 = x1.data();
        p.valuesY0 = y0.data();
        p.valuesY1 = y1.data();
        // Stored row by row with boundary nodes included: node (i, j) is at j * (nx + 1) + i, so
        // for nx = 2 node (1, 2) is at 7.
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) f.push_back(rightSide(i * hx, j * hy));
    }

    // Meaningful only after a solve, when f holds the computed u instead of the right side.
    double MaxError() const {
        double worst = 0;
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                worst = std::max(worst, std::fabs(f[j * (nx + 1) + i] - u(i * 1.0 / nx, j * 2.0 / ny)));
        return worst;
    }
};

TEST(HelmholtzSolver, QuadraticsAreReproducedOnEveryBoundaryCombination) {
    // The five-point Laplacian and the mirrored Neumann condition are exact on quadratics.
    const Fn harmonic = [](double x, double y) { return x * x - y * y + 0.5 * x * y + 3; };
    const Fn hdx = [](double x, double y) { return 2 * x + 0.5 * y; };
    const Fn hdy = [](double x, double y) { return -2 * y + 0.5 * x; };
    const Fn bowl = [](double x, double y) { return x * x + y * y; };
    const Fn bdx = [](double x, double) { return 2 * x; };
    const Fn bdy = [](double, double y) { return 2 * y; };
    struct Case {
        const char* types;
        Fn u, dx, dy;
        // Only the all-Neumann case needs q above zero: with q = 0 adding a constant to u would
        // give another solution. The bowl has Δu = 4, so its right side is -4 + q·u.
        double q;
        Fn f;  // -Δu + q·u
    };
    const Case cases[] = {
        {"DDDD", harmonic, hdx, hdy, 0, [](double, double) { return 0.0; }},
        {"NNDD", harmonic, hdx, hdy, 0, [](double, double) { return 0.0; }},
        {"DDNN", harmonic, hdx, hdy, 0, [](double, double) { return 0.0; }},
        {"DDDD", bowl, bdx, bdy, 0, [](double, double) { return -4.0; }},
        {"NNDD", bowl, bdx, bdy, 0, [](double, double) { return -4.0; }},
        {"ddnn", bowl, bdx, bdy, 0, [](double, double) { return -4.0; }},
        {"NNNN", bowl, bdx, bdy, 2, [&](double x, double y) { return -4.0 + 2 * bowl(x, y); }},
    };
    for (const Case& c : cases) {
        // Two intervals is the smallest count tried, as one is refused; 7 and 16 cover an odd
        // count and a power of two.
        for (int nx : {2, 7, 16}) {
            SCOPED_TRACE(std::string(c.types) + " nx " + std::to_string(nx));
            GridProblem s{nx, 10, c.types, c.u, c.dx, c.dy, c.q, {}, {}, {}, {}, {}, {}};
            s.Build(c.f);
            ASSERT_EQ(poisson::SolveHelmholtz2D(s.p, s.f.data()), 0);
            EXPECT_LT(s.MaxError(), 1e-10);
        }
    }
}

TEST(HelmholtzSolver, SmoothHarmonicConvergesAtSecondOrder) {
    const Fn u = [](double x, double y) { return std::exp(x) * std::sin(y); };
    double previous = 0;
    for (int n : {16, 32, 64}) {
        // The derivatives can be null because Build calls them only for Neumann sides. Twice as
        // many intervals on the side of length 2 keeps the cells square.
        GridProblem s{n, 2 * n, "DDDD", u, nullptr, nullptr, 0, {}, {}, {}, {}, {}, {}};
        s.Build([](double, double) { return 0.0; });
        ASSERT_EQ(poisson::SolveHelmholtz2D(s.p, s.f.data()), 0);
        const double error = s.MaxError();
        // The integer quotients are 1, 2 and 4, so the bounds are 2e-3, 5e-4 and 1.25e-4.
        EXPECT_LT(error, 2e-3 / (n / 16) / (n / 16));
        if (previous > 0) {
            // Second order means that halving the step divides the error by about four.
            EXPECT_NEAR(previous / error, 4.0, 0.5);
        }
        previous = error;
    }
}

TEST(HelmholtzSolver, RefusesWhatItCannotSolve) {
    // Eight intervals each way have nine nodes each way, boundaries included.
    std::vector<double> f(9 * 9, 1.0);
    HelmholtzProblem p{8, 8, 0, 1, 0, 1, 0, {}, {}, {}, {}, nullptr, nullptr, nullptr, nullptr};
    ASSERT_TRUE(poisson::ParseBoundaryTypes("DDDD", &p));
    EXPECT_EQ(poisson::SolveHelmholtz2D(p, nullptr), -1);
    // Each variant restarts from the valid problem, so a single changed field explains the -1.
    HelmholtzProblem bad = p;
    bad.nx = 1;
    EXPECT_EQ(poisson::SolveHelmholtz2D(bad, f.data()), -1);
    bad = p;
    bad.bx = 0;
    EXPECT_EQ(poisson::SolveHelmholtz2D(bad, f.data()), -1);
    bad = p;
    bad.q = -1;
    EXPECT_EQ(poisson::SolveHelmholtz2D(bad, f.data()), -1);
    // Opposite x sides of different types are a combination the solver reports separately, as -2.
    ASSERT_TRUE(poisson::ParseBoundaryTypes("DNDD", &bad));
    bad.q = 0;
    EXPECT_EQ(poisson::SolveHelmholtz2D(bad, f.data()), -2);
    ASSERT_TRUE(poisson::ParseBoundaryTypes("NNNN", &bad));
    // Four Neumann sides with q = 0 fix u only up to a constant, reported as -3.
    EXPECT_EQ(poisson::SolveHelmholtz2D(bad, f.data()), -3);
    EXPECT_EQ(f, std::vector<double>(81, 1.0));  // untouched by every refusal
    EXPECT_FALSE(poisson::ParseBoundaryTypes("DDD", &bad));
    EXPECT_FALSE(poisson::ParseBoundaryTypes("DDXD", &bad));
    EXPECT_FALSE(poisson::ParseBoundaryTypes(nullptr, &bad));
}

}  // namespace
