// The weighted smooth fit (B + diag(w)) x = w .* data solved carefully, as a reference for the
// fast solvers at any positive weight: B the bi-Laplacian of the filter bank written as a sparse
// matrix with clamped borders (merged taps), independent of the stencil code the solvers use.
//
// The fit is found as a level c plus a rest y that is 0 at the first pixel (B takes constants to
// 0, so (B + W)(c + y) = (B + W) y + c w), which stays well posed however small the weights are:
// a sparse LU of B + W with column 0's entries off the diagonal struck out gives the corrections,
// and the residual w .* data - (B + W) y - c w is formed in long double, until a correction no
// longer moves the answer by 1e-15 of the data's range (or size). The data are fitted about the
// middle of their range (the fit of data + k is the fit of data plus k), so that texture on a
// large offset is resolved to its own range; and the right-hand sides of the solves are scaled by
// a power of two that lifts the largest weight near 1, so that tiny (even subnormal) weights
// leave no subnormal numbers in them. An empty result means that the matrix could not be
// built or factorised, or that the refinement did not settle.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/csr_matrix.h"
#include "foundation/kernel_to_matrix.h"
#include "kernel_library/filter_bank.h"
#include "platform/sparse_direct/lu_factorization.h"

inline std::vector<double> ReferenceWeightedFit(const std::vector<double>& data, const std::vector<double>& weights,
                                                int width, int height) {
    using TWKernelLib::CTWKernelLibManager;
    const int n = width * height;
    if (n == 1) return data;  // B is 0 on one pixel
    CTWKernelLibManager::EnsureBiLaplacian();
    const KernelRecord* b = CTWKernelLibManager::Entry(CTWKernelLibManager::kBiLaplacianEntry);
    ScopedCsrMatrix m;
    KernelMatrixParams build{b->data, b->width, b->height, width, height, m.get(), 2, 2};
    if (CTWKernel2Matrix::BuildSparseCompact(&build) != 0 || m->rows != n) return {};
    std::vector<double> a(m->values, m->values + m->nnz), pinned(a.size());
    for (int row = 0; row < n; ++row)
        for (int k = m->rowIndex[row] - 1; k < m->rowIndex[row + 1] - 1; ++k) {
            if (m->columns[k] == row + 1) a[static_cast<size_t>(k)] += weights[static_cast<size_t>(row)];
            pinned[static_cast<size_t>(k)] = (m->columns[k] == 1 && row != 0) ? 0.0 : a[static_cast<size_t>(k)];
        }
    sparse_direct::LuFactorization lu;
    if (lu.Factorize({n, m->rowIndex, m->columns, pinned.data()}) != sparse_direct::Status::kSolved) return {};
    const double largest = *std::max_element(weights.begin(), weights.end());
    const double up = largest < 0.5 ? std::ldexp(1.0, std::min(1022, -std::ilogb(largest) - 1)) : 1.0;
    std::vector<double> h(static_cast<size_t>(n)), q(h.size()), r(h.size());
    for (int i = 0; i < n; ++i) r[static_cast<size_t>(i)] = up * weights[static_cast<size_t>(i)];
    if (lu.Solve(r.data(), h.data()) != sparse_direct::Status::kSolved || !(std::fabs(h[0]) > 0.0)) return {};
    const auto [low, high] = std::minmax_element(data.begin(), data.end());
    const double middle = 0.5 * *low + 0.5 * *high;
    const double scale = std::max({*high - *low, std::fabs(*low - middle), 1e-300});
    std::vector<long double> y(static_cast<size_t>(n), 0.0L);
    long double c = 0.0L;
    for (int step = 0; step < 8; ++step) {
        for (int row = 0; row < n; ++row) {
            const long double wr = weights[static_cast<size_t>(row)];
            long double sum = wr * (static_cast<long double>(data[static_cast<size_t>(row)]) - middle) - c * wr;
            for (int k = m->rowIndex[row] - 1; k < m->rowIndex[row + 1] - 1; ++k)
                sum -= static_cast<long double>(a[static_cast<size_t>(k)]) * y[static_cast<size_t>(m->columns[k] - 1)];
            r[static_cast<size_t>(row)] = static_cast<double>(up * sum);
        }
        if (lu.Solve(r.data(), q.data()) != sparse_direct::Status::kSolved) return {};
        const double dc = q[0] / h[0];
        double moved = std::fabs(dc);
        for (int i = 1; i < n; ++i) {
            const double d = (q[static_cast<size_t>(i)] - dc * h[static_cast<size_t>(i)]) / up;
            y[static_cast<size_t>(i)] += d;
            moved = std::max(moved, std::fabs(d));
        }
        c += dc;
        if (step > 0 && moved <= 1e-15 * scale) {
            std::vector<double> x(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                x[static_cast<size_t>(i)] = static_cast<double>(middle + c + y[static_cast<size_t>(i)]);
            return x;
        }
    }
    return {};
}
