/*
 * Solves by repeated cycles. Reserve must have run first, since Solve takes the system's order
 * from the stored workspace size and not from an argument. Each cycle recomputes b - A x from
 * iterate_, grows the basis while feeding its coefficients to leastSquares_, then folds the
 * combined basis vectors back into iterate_. Convergence is decided on that recomputed residual,
 * and the rotations' estimate merely ends a cycle.
 */
#include "platform/sparse_iterative/gmres.h"

#include <algorithm>
#include <cmath>

namespace sparse_iterative {

void Gmres::Reserve(int order, int restart) {
    // More than order vectors cannot be independent, so order 5 with restart 20 reserves 5.
    restart = std::max(1, std::min(restart, order));
    if (order == order_ && restart == restart_) return;
    const size_t n = static_cast<size_t>(order), m = static_cast<size_t>(restart);
    // One vector beyond restart, because step j writes basis vector j + 1.
    basis_.reset(new double[(m + 1) * n]);
    work_.reset(new double[n]);
    correction_.reset(new double[n]);
    iterate_.reset(new double[n]);
    leastSquares_.Reserve(restart);
    y_.assign(m, 0.0);
    order_ = order;
    restart_ = restart;
}

Gmres::Result Gmres::Solve(const Operator& apply, const Operator& precondition, const double* b, double* x,
                           const Settings& settings) {
    Result result;
    const size_t n = static_cast<size_t>(order_);
    const int m = std::min(restart_, std::max(1, settings.restart));
    HessenbergLeastSquares& ls = leastSquares_;
    double* w = work_.get();
    // Working on a copy leaves x intact should the iterate turn out non-finite.
    std::copy(x, x + n, iterate_.get());

    result.rhsNorm = std::sqrt(Dot(b, b, n));
    const double target = settings.relativeTolerance * result.rhsNorm;
    for (;;) {
        // r = b - A x into the first basis vector.
        double* v0 = basis_.get();
        apply(iterate_.get(), w);
        for (size_t i = 0; i < n; ++i) v0[i] = b[i] - w[i];
        const double beta = std::sqrt(Dot(v0, v0, n));
        result.residualNorm = beta;
        if (beta <= target) {
            result.converged = true;
            break;
        }
        // Tested after the residual, so the iterate from the last permitted step still gets its
        // convergence check.
        if (result.iterations >= settings.maxIterations) break;
        for (size_t i = 0; i < n; ++i) v0[i] /= beta;
        ls.Reset(beta);

        int k = 0;
        for (int j = 0; j < m && result.iterations < settings.maxIterations; ++j) {
            const double* vj = &basis_[static_cast<size_t>(j) * n];
            precondition(vj, correction_.get());
            apply(correction_.get(), w);
            for (int i = 0; i <= j; ++i) {
                const double* vi = &basis_[static_cast<size_t>(i) * n];
                // w has already lost its projections on the earlier vectors; taking each product
                // from the updated w is what makes this the modified form.
                const double hij = Dot(w, vi, n);
                ls.H(i, j) = hij;
                for (size_t t = 0; t < n; ++t) w[t] -= hij * vi[t];
            }
            const double next = std::sqrt(Dot(w, w, n));
            ls.H(j + 1, j) = next;
            if (next > 0.0) {
                double* vnext = &basis_[static_cast<size_t>(j + 1) * n];
                for (size_t t = 0; t < n; ++t) vnext[t] = w[t] / next;
            }
            const double estimate = ls.Rotate(j);
            k = j + 1;
            ++result.iterations;
            // The negated test also stops on a NaN norm, for which no next basis vector was
            // written.
            if (estimate <= target || !(next > 0.0)) break;
        }
        // y = R^-1 g, then x += M^-1 (V y); after one step M^-1 v_0 is still at hand.
        if (!ls.Solve(k, y_.data())) break;
        // correction_ still holds the preconditioned v_0 from the only step, which saves one
        // application.
        if (k == 1) {
            for (size_t t = 0; t < n; ++t) iterate_[t] += y_[0] * correction_[t];
            continue;
        }
        std::fill(w, w + n, 0.0);
        for (int j = 0; j < k; ++j) {
            const double* vj = &basis_[static_cast<size_t>(j) * n];
            const double yj = y_[j];
            for (size_t t = 0; t < n; ++t) w[t] += yj * vj[t];
        }
        precondition(w, correction_.get());
        for (size_t t = 0; t < n; ++t) iterate_[t] += correction_[t];
    }
    for (size_t t = 0; t < n; ++t)
        if (!std::isfinite(iterate_[t])) {
            result.converged = false;
            return result;
        }
    std::copy(iterate_.get(), iterate_.get() + n, x);
    return result;
}

}  // namespace sparse_iterative
