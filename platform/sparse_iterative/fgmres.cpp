/*
 * Solves A x = b by restarted flexible GMRES, touching the matrix only through the apply callback.
 * An outer pass starts from the current residual, builds up to m orthonormal vectors in v with
 * their preconditioned partners in z, and corrects the iterate by the combination that minimises
 * the residual. Because the correction uses the stored z, the preconditioner may differ from step
 * to step. Work is done on a copy of x, which is written back on convergence or at the iteration
 * limit but not on breakdown.
 */
#include "platform/sparse_iterative/fgmres.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sparse_iterative/hessenberg_least_squares.h"

namespace sparse_iterative {

namespace {

double Norm(const double* a, int n) { return std::sqrt(Dot(a, a, static_cast<size_t>(n))); }

// r = b - A x.
void Residual(int n, const LinearOperator& apply, const double* b, const double* x, double* r) {
    // r first receives A x, so it must not share storage with b or x.
    apply(x, r);
    for (int i = 0; i < n; ++i) r[i] = b[i] - r[i];
}

}  // namespace

FgmresResult SolveFgmres(int n, const LinearOperator& apply, const LinearOperator& precondition, const double* b,
                         double* x, const FgmresSettings& settings) {
    FgmresResult result{FgmresOutcome::kConverged, 0, 0.0, 0.0};
    if (n <= 0) return result;
    // More than n independent directions cannot exist, so a larger restart would only waste
    // memory.
    const int m = std::max(1, std::min(settings.restart, n));
    const size_t len = static_cast<size_t>(n);

    std::vector<double> iterate(x, x + n), r(len);
    Residual(n, apply, b, iterate.data(), r.data());
    double beta = Norm(r.data(), n);
    result.initialResidualNorm = result.residualNorm = beta;
    // The goal is relative to the starting residual, not to b, and stays fixed across restarts.
    const double target = settings.relativeTolerance * beta;
    // Also keeps the first normalisation from dividing by zero.
    if (beta == 0.0) return result;

    // Every step may produce one vector more than it consumes, so v needs m + 1 columns and z just
    // m: for n = 1000 and m = 30, 31000 and 30000 numbers.
    std::vector<double> v((static_cast<size_t>(m) + 1) * len), z(static_cast<size_t>(m) * len), w(len), y(m);
    HessenbergLeastSquares ls;
    ls.Reserve(m);

    for (;;) {
        ls.Reset(beta);
        for (size_t i = 0; i < len; ++i) v[i] = r[i] / beta;

        int k = 0;
        bool exhausted = false;
        double estimate = beta;
        for (int j = 0; j < m; ++j) {
            const double* vj = &v[static_cast<size_t>(j) * len];
            double* zj = &z[static_cast<size_t>(j) * len];
            if (precondition) precondition(vj, zj);
            else std::copy(vj, vj + n, zj);
            apply(zj, w.data());
            const double generated = Norm(w.data(), n);
            // Modified Gram-Schmidt: a coefficient is taken from w after the earlier projections
            // were removed, which loses less orthogonality than computing them all from the
            // original w.
            for (int i = 0; i <= j; ++i) {
                const double* vi = &v[static_cast<size_t>(i) * len];
                const double hij = Dot(w.data(), vi, len);
                ls.H(i, j) = hij;
                for (int t = 0; t < n; ++t) w[t] -= hij * vi[t];
            }
            const double next = Norm(w.data(), n);
            ls.H(j + 1, j) = next;
            // The new vector has (numerically) zero norm: the basis spans an invariant space.
            exhausted = !(next > 1e-12 * generated);
            // The negated test above counts a NaN norm as exhausted too, so no division by NaN or
            // zero happens here.
            if (!exhausted) {
                double* vnext = &v[static_cast<size_t>(j + 1) * len];
                for (int t = 0; t < n; ++t) vnext[t] = w[t] / next;
            } else {
                ls.H(j + 1, j) = 0.0;
            }
            estimate = ls.Rotate(j);
            k = j + 1;
            ++result.iterations;
            // Iterations are counted over all restarts. The limit is tested after a step, so one
            // step runs even with a limit of 0.
            if (estimate <= target || exhausted || result.iterations >= settings.maxIterations) break;
        }

        // Minimise over the basis: back-substitution with the rotated (upper triangular) H.
        if (!ls.Solve(k, y.data())) {
            result.outcome = FgmresOutcome::kBreakdown;
            return result;
        }
        for (int j = 0; j < k; ++j) {
            const double* zj = &z[static_cast<size_t>(j) * len];
            for (int t = 0; t < n; ++t) iterate[t] += y[j] * zj[t];
        }
        for (double value : iterate)
            if (!std::isfinite(value)) {
                result.outcome = FgmresOutcome::kBreakdown;
                return result;
            }
        result.residualNorm = estimate;

        // Convergence is tested before exhaustion, since a basis that ends early often contains
        // the exact solution.
        if (estimate <= target) break;
        if (exhausted) {
            // An invariant space that does not hold the solution: the system is singular.
            result.outcome = FgmresOutcome::kBreakdown;
            return result;
        }
        if (result.iterations >= settings.maxIterations) {
            result.outcome = FgmresOutcome::kNotConverged;
            break;
        }
        // Computing the residual afresh keeps rounding errors in the running estimate from
        // carrying into the next pass.
        Residual(n, apply, b, iterate.data(), r.data());
        beta = Norm(r.data(), n);
        // An exact solution leaves the outcome at its initial kConverged.
        if (beta == 0.0) break;
    }
    std::copy(iterate.begin(), iterate.end(), x);
    return result;
}

}  // namespace sparse_iterative
