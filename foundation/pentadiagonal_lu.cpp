#include "foundation/pentadiagonal_lu.h"

#include <algorithm>
#include <cmath>

namespace pentadiagonal_lu {

namespace {

// Band storage by columns: A(i, j) sits at factor[j * kFactorStride + kDiagonal + i - j], for
// j - 4 <= i <= j + 2 (four rows above the diagonal hold U's fill from row interchanges).
constexpr int kBelow = 2;
constexpr int kAbove = 2;
constexpr int kDiagonal = kBelow + kAbove;

inline double& At(double* f, int i, int j) { return f[j * kFactorStride + kDiagonal + i - j]; }
inline double At(const double* f, int i, int j) { return f[j * kFactorStride + kDiagonal + i - j]; }

}  // namespace

bool Factor(const double* bands, int n, double* f, int* pivots) {
    std::fill(f, f + static_cast<long>(n) * kFactorStride, 0.0);
    // Rows are compared by their entries relative to the row's largest entry, so that a row many
    // orders of magnitude heavier than its neighbours (a large weight) is not chosen as the pivot
    // of a column where it holds only a small coupling: its large entry would then sit above the
    // diagonal of U and the back substitution would cancel.
    double scales[kBelow + 1];
    auto rowScale = [&](int i) {
        double largest = 0.0;
        for (int d = std::max(0, kBelow - i); d < std::min(5, n + kBelow - i); ++d)
            largest = std::max(largest, std::fabs(bands[5 * i + d]));
        return largest;
    };
    for (int i = 0; i < n; ++i)
        for (int d = 0; d < 5; ++d) {
            const int j = i + d - kBelow;
            if (j >= 0 && j < n) At(f, i, j) = bands[5 * i + d];
        }
    // scales[t] belongs to the row now in place j + t (rows below j + kBelow are untouched).
    for (int t = 0; t <= kBelow && t < n; ++t) scales[t] = rowScale(t);
    int reach = 0;  // the last column that U rows processed so far touch
    for (int j = 0; j < n; ++j) {
        const int below = std::min(kBelow, n - 1 - j);
        int pick = -1;
        double largest = 0.0;
        for (int t = 0; t <= below; ++t) {
            const double scaled = scales[t] > 0.0 ? std::fabs(At(f, j + t, j)) / scales[t] : 0.0;
            if (pick < 0 || scaled > largest) {
                largest = scaled;
                pick = t;
            }
        }
        pivots[j] = j + pick;
        if (!(largest > 0.0)) return false;
        reach = std::max(reach, std::min(j + kAbove + pick, n - 1));
        if (pick != 0) {
            for (int c = j; c <= reach; ++c) std::swap(At(f, j, c), At(f, j + pick, c));
            std::swap(scales[0], scales[pick]);
        }
        // The window moves one row down: the pivot row leaves, row j + kBelow + 1 enters.
        for (int t = 0; t < kBelow; ++t) scales[t] = scales[t + 1];
        if (j + kBelow + 1 < n) scales[kBelow] = rowScale(j + kBelow + 1);
        const double pivot = At(f, j, j);
        for (int t = 1; t <= below; ++t) At(f, j + t, j) /= pivot;
        At(f, j, j) = 1.0 / pivot;  // the solves multiply by it
        for (int c = j + 1; c <= reach; ++c) {
            const double u = At(f, j, c);
            if (u != 0.0)
                for (int t = 1; t <= below; ++t) At(f, j + t, c) -= At(f, j + t, j) * u;
        }
    }
    return true;
}

void Solve(const double* f, const int* pivots, int n, double* b) {
    for (int j = 0; j + 1 < n; ++j) {
        const int p = pivots[j];
        if (p != j) std::swap(b[p], b[j]);
        const int below = std::min(kBelow, n - 1 - j);
        for (int t = 1; t <= below; ++t) b[j + t] -= At(f, j + t, j) * b[j];
    }
    for (int j = n - 1; j >= 0; --j) {
        b[j] *= At(f, j, j);
        const double v = b[j];
        for (int i = std::max(0, j - kDiagonal); i < j; ++i) b[i] -= v * At(f, i, j);
    }
}

void SolveInterleaved(const double* const* factor, const int* const* pivots, int n, double* const* b) {
    constexpr int k = kInterleaved;
    for (int j = 0; j + 1 < n; ++j) {
        const int below = std::min(kBelow, n - 1 - j);
        for (int s = 0; s < k; ++s) {
            double* x = b[s];
            const double* f = factor[s];
            const int p = pivots[s][j];
            if (p != j) std::swap(x[p], x[j]);
            for (int t = 1; t <= below; ++t) x[j + t] -= At(f, j + t, j) * x[j];
        }
    }
    for (int j = n - 1; j >= 0; --j)
        for (int s = 0; s < k; ++s) {
            double* x = b[s];
            const double* f = factor[s];
            x[j] *= At(f, j, j);
            const double v = x[j];
            for (int i = std::max(0, j - kDiagonal); i < j; ++i) x[i] -= v * At(f, i, j);
        }
}

// The rows of x are kUnitColumns values wide, so the inner loops run across the right-hand sides
// (compiled for AVX2 as well; without contraction into FMA both give the same bits).
__attribute__((target_clones("avx2", "default"))) void SolveUnitColumns(const double* f, const int* pivots, int n,
                                                                        int first, int count, double* x) {
    constexpr int c = kUnitColumns;
    // Rows above first - 2 stay zero through the elimination (a pivot reaches two rows down); the
    // rows below are set up just before the elimination first reaches them.
    const int top = std::max(0, first - kBelow);
    int ready = top;
    auto setUpTo = [&](int end) {
        for (; ready < std::min(end, n); ++ready) {
            double* row = x + static_cast<long>(ready) * c;
            for (int k = 0; k < c; ++k) row[k] = 0.0;
            if (ready >= first && ready - first < count) row[ready - first] = 1.0;
        }
    };
    setUpTo(top + kBelow + 1);
    for (int j = top; j + 1 < n; ++j) {
        setUpTo(j + kBelow + 1);
        double* xj = x + static_cast<long>(j) * c;
        const int p = pivots[j];
        if (p != j) {
            double* xp = x + static_cast<long>(p) * c;
            for (int k = 0; k < c; ++k) std::swap(xj[k], xp[k]);
        }
        const int below = std::min(kBelow, n - 1 - j);
        for (int t = 1; t <= below; ++t) {
            const double l = At(f, j + t, j);
            double* xt = xj + static_cast<long>(t) * c;
            for (int k = 0; k < c; ++k) xt[k] -= l * xj[k];
        }
    }
    setUpTo(n);
    for (int j = n - 1; j >= 0; --j) {
        double acc[c];
        const double* xj = x + static_cast<long>(j) * c;
        for (int k = 0; k < c; ++k) acc[k] = j >= top ? xj[k] : 0.0;
        if (j + kDiagonal < n) {
            // Two independent pairs shorten the chain of dependent operations.
            const double u1 = At(f, j, j + 1), u2 = At(f, j, j + 2), u3 = At(f, j, j + 3), u4 = At(f, j, j + 4);
            const double *x1 = xj + c, *x2 = xj + 2 * c, *x3 = xj + 3 * c, *x4 = xj + 4 * c;
            for (int k = 0; k < c; ++k) acc[k] -= (u1 * x1[k] + u2 * x2[k]) + (u3 * x3[k] + u4 * x4[k]);
        } else {
            for (int t = 1; j + t < n; ++t) {
                const double u = At(f, j, j + t);
                const double* xt = xj + static_cast<long>(t) * c;
                for (int k = 0; k < c; ++k) acc[k] -= u * xt[k];
            }
        }
        const double inverse = At(f, j, j);
        double* out = x + static_cast<long>(j) * c;
        for (int k = 0; k < c; ++k) out[k] = acc[k] * inverse;
    }
}

}  // namespace pentadiagonal_lu
