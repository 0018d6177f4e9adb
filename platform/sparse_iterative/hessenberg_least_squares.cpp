/*
 * Keeps the projected problem triangular one column at a time. Columns must be rotated in order 0,
 * 1, 2 and so on, because each needs the stored rotations of its predecessors, and Solve then
 * works on the finished triangle.
 */
#include "platform/sparse_iterative/hessenberg_least_squares.h"

#include <algorithm>
#include <cmath>

namespace sparse_iterative {

double Dot(const double* a, const double* b, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

void HessenbergLeastSquares::Reserve(int columns) {
    columns_ = columns;
    const size_t m = static_cast<size_t>(columns);
    h_.assign((m + 1) * m, 0.0);
    cosines_.assign(m, 0.0);
    sines_.assign(m, 0.0);
    g_.assign(m + 1, 0.0);
}

void HessenbergLeastSquares::Reset(double beta) {
    // h_ may keep old values, as the caller rewrites a column's rows 0 to j + 1 before rotating
    // it.
    std::fill(g_.begin(), g_.end(), 0.0);
    g_[0] = beta;
}

double HessenbergLeastSquares::Rotate(int j) {
    for (int i = 0; i < j; ++i) {
        const double upper = cosines_[i] * H(i, j) + sines_[i] * H(i + 1, j);
        H(i + 1, j) = -sines_[i] * H(i, j) + cosines_[i] * H(i + 1, j);
        H(i, j) = upper;
    }
    // With beta 10 and a first column (3, 4), radius is 5, the rotation is (0.6, 0.8), g_ becomes
    // (6, -8) and 8 is returned.
    const double radius = std::hypot(H(j, j), H(j + 1, j));
    cosines_[j] = radius == 0.0 ? 1.0 : H(j, j) / radius;
    sines_[j] = radius == 0.0 ? 0.0 : H(j + 1, j) / radius;
    H(j, j) = radius;
    H(j + 1, j) = 0.0;
    g_[j + 1] = -sines_[j] * g_[j];
    g_[j] = cosines_[j] * g_[j];
    return std::fabs(g_[j + 1]);
}

bool HessenbergLeastSquares::Solve(int k, double* y) {
    for (int i = k - 1; i >= 0; --i) {
        if (H(i, i) == 0.0) return false;
        double sum = g_[i];
        for (int j = i + 1; j < k; ++j) sum -= H(i, j) * y[j];
        y[i] = sum / H(i, i);
    }
    return true;
}

}  // namespace sparse_iterative
