// The parallel GMRES cycle: restarted cycles solve a nonsymmetric system (a convection-diffusion
// line, Jacobi-preconditioned) from its true residuals, give the same bits at any team size, and
// a residual already within the target takes no step and corrects nothing.
#include "platform/sparse_iterative/gmres_cycle.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kN = 3001;  // several chunks

// out = A v: 2.2 on the diagonal, -1.3 to the left and -0.7 to the right.
void Apply(const double* v, double* out) {
#pragma omp for schedule(static)
    for (int i = 0; i < kN; ++i)
        out[i] = 2.2 * v[i] - (i > 0 ? 1.3 * v[i - 1] : 0.0) - (i + 1 < kN ? 0.7 * v[i + 1] : 0.0);
}

void Precondition(const double* v, double* out) {
#pragma omp for schedule(static)
    for (int i = 0; i < kN; ++i) out[i] = v[i] / 2.2;
}

// Cycles of at most 20 steps from x = 0 until the true residual is below 1e-12 of b's norm.
std::vector<double> Solve(const std::vector<double>& b, int threads, int* cycles) {
    sparse_iterative::GmresCycle gmres;
    gmres.Reserve(kN, 20);
    std::vector<double> x(kN, 0.0), r = b, correction(kN);
    double bNorm = 0.0;
    for (double v : b) bNorm += v * v;
    bNorm = std::sqrt(bNorm);
    for (*cycles = 0; *cycles < 50; ++*cycles) {
        std::vector<double> ax(kN);
        Apply(x.data(), ax.data());
        double norm = 0.0;
        for (int i = 0; i < kN; ++i) {
            r[i] = b[i] - ax[i];
            norm += r[i] * r[i];
        }
        if (std::sqrt(norm) <= 1e-12 * bNorm) break;
        sparse_iterative::GmresCycle::Outcome outcome;
#pragma omp parallel num_threads(threads)
        {
            const auto mine = gmres.Run(Apply, Precondition, r.data(), 1e-13 * std::sqrt(norm), correction.data());
#pragma omp single
            outcome = mine;
        }
        EXPECT_FALSE(outcome.breakdown);
        for (int i = 0; i < kN; ++i) x[i] += correction[i];
    }
    return x;
}

TEST(GmresCycle, SolvesANonsymmetricSystemAlikeOnAnyTeam) {
    std::vector<double> expected(kN), b(kN);
    for (int i = 0; i < kN; ++i) expected[i] = std::sin(0.01 * i) + (i % 7) * 0.1;
    Apply(expected.data(), b.data());
    int cycles = 0;
    const std::vector<double> one = Solve(b, 1, &cycles);
    EXPECT_LT(cycles, 50);
    for (int i = 0; i < kN; ++i) ASSERT_NEAR(one[i], expected[i], 1e-9) << i;
    EXPECT_EQ(Solve(b, 4, &cycles), one);
}

TEST(GmresCycle, TakesNoStepForAResidualWithinTheTarget) {
    sparse_iterative::GmresCycle gmres;
    gmres.Reserve(kN, 5);
    const std::vector<double> r(kN, 1e-20);
    std::vector<double> correction(kN, 7.0);
    const auto outcome = gmres.Run(Apply, Precondition, r.data(), 1e-10, correction.data());
    EXPECT_EQ(outcome.steps, 0);
    EXPECT_FALSE(outcome.breakdown);
    EXPECT_EQ(correction, std::vector<double>(kN, 0.0));
}

}  // namespace
