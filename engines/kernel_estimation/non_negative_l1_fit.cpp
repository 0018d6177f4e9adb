/*
 * Solves a penalised quadratic fit without negative coefficients by solving, dropping and solving
 * again. Restrict cuts the three matrices down to the coefficients still active, so a dropped one
 * no longer influences the next solve. The active list carries the state between passes and maps
 * positions in the small system back to positions in x.
 */
#include "engines/kernel_estimation/non_negative_l1_fit.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "foundation/dense_matrix.h"
#include "foundation/l1_norm_solver.h"

namespace {

const double kDropBelow = -0.001;

// The rows and columns of the listed coefficients of an n x n matrix.
void Restrict(const double* full, int n, const std::vector<int>& keep, std::vector<double>* out) {
    const size_t m = keep.size();
    out->resize(m * m);
    for (size_t r = 0; r < m; ++r) {
        // Keeping {0, 2} of a 3 x 3 matrix copies elements 0, 2, 6 and 8.
        const double* row = full + static_cast<size_t>(keep[r]) * static_cast<size_t>(n);
        for (size_t c = 0; c < m; ++c) (*out)[r * m + c] = row[keep[c]];
    }
}

}  // namespace

int SolveNonNegativeL1(const double* normal, const double* rhs, const double* priorX, const double* priorY, int n,
                       double priorWeight, double* x) {
    // Only the final pass writes x, so dropped coefficients and a failed solve get their zeros
    // from here.
    std::fill(x, x + n, 0.0);
    std::vector<int> active(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) active[static_cast<size_t>(t)] = t;
    std::vector<double> a, rx, ry, b, solution;
    while (!active.empty()) {
        const int m = static_cast<int>(active.size());
        Restrict(normal, n, active, &a);
        Restrict(priorX, n, active, &rx);
        Restrict(priorY, n, active, &ry);
        b.resize(active.size());
        for (size_t k = 0; k < active.size(); ++k) b[k] = rhs[active[k]];
        solution.assign(active.size(), 0.0);
        DenseMatrix aMatrix{a.data(), m, m}, rxMatrix{rx.data(), m, m}, ryMatrix{ry.data(), m, m};
        L1NormProblem problem{&aMatrix, b.data(), solution.data(), 60, priorWeight, &rxMatrix, &ryMatrix};
        if (CTWL1NormSolver::Solve(&problem) < 0) return -1;

        std::vector<int> kept;
        kept.reserve(active.size());
        // The negated comparison keeps a NaN coefficient active; the final pass then writes it as
        // 0.
        for (size_t k = 0; k < active.size(); ++k)
            if (!(solution[k] < kDropBelow)) kept.push_back(active[k]);
        if (kept.size() == active.size()) {
            // Values from -0.001 up to 0 survive the drop test but are stored as 0: -0.0005
            // becomes 0.
            for (size_t k = 0; k < active.size(); ++k) x[active[k]] = solution[k] > 0.0 ? solution[k] : 0.0;
            return 0;
        }
        active.swap(kept);
    }
    // Reached when no coefficient is left (or n is 0); x stays all zeros and this still counts as
    // success.
    return 0;
}
