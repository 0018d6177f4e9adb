/*
 * Sorts arrays in place, finds eigenvalues and unit eigenvectors of 2 x 2 matrices, and sets and
 * tests single bits. The functions keep no state between calls.
 */
#include "foundation/array_utilities.h"

#include <algorithm>
#include <cmath>

#include "platform/dense_numerics/symmetric_eigen.h"

void SortInts(int* v, int n) {
    if (v && n > 1) std::sort(v, v + n);
}

void SortDoubles(double* v, int n) {
    if (!v || n <= 1) return;
    // A strict weak order with NaNs after every number, so that they cannot upset the sort.
    std::sort(v, v + n, [](double x, double y) {
        // Two NaNs give false in both directions and so count as equal, which std::sort requires
        // of its order.
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return x < y;
    });
}

namespace {

void UnitVector(double x, double y, double* outX, double* outY) {
    const double length = std::sqrt(x * x + y * y);
    *outX = x / length;
    *outY = y / length;
}

}  // namespace

int EigenDecompose2x2(double a, double b, double c, double d, double* l1, double* l2, double* v1x, double* v1y,
                      double* v2x, double* v2y) {
    const double t = a + d;
    const double discriminant = t * t - 4.0 * (a * d - b * c);
    if (discriminant < 0) return -2;
    const double root = std::sqrt(discriminant);
    const double lambda[2] = {(t + root) / 2.0, (t - root) / 2.0};
    double* vx[2] = {v1x, v2x};
    double* vy[2] = {v1y, v2y};
    // Here b and lambda - a are both 0, and so are lambda - d and c, so either formula below would
    // divide 0 by 0.
    const bool identityMultiple = a == d && b == 0.0 && c == 0.0;
    for (int i = 0; i < 2; ++i) {
        if (identityMultiple) {
            *vx[i] = i == 0 ? 1.0 : 0.0;
            *vy[i] = i == 0 ? 0.0 : 1.0;
        } else if (a == lambda[i] && b == 0.0) {
            // For [[2, 0], [1, 3]] the eigenvalues are 3 and 2. At 2 the usual vector (b, lambda -
            // a) is (0, 0), so (lambda - d, c) = (-1, 1) is normalised instead.
            UnitVector(lambda[i] - d, c, vx[i], vy[i]);
        } else {
            UnitVector(b, lambda[i] - a, vx[i], vy[i]);
        }
    }
    *l1 = lambda[0];
    *l2 = lambda[1];
    return 0;
}

int EigenDecomposeSymmetric2x2(double a, double b, double c, double d, double* l1, double* l2, double* v1x, double* v1y,
                               double* v2x, double* v2y) {
    const dense_numerics::SymmetricEigen2x2 e = dense_numerics::DecomposeSymmetric2x2(a, 0.5 * (b + c), d);
    *l1 = e.values[0];
    *l2 = e.values[1];
    *v1x = e.vectors[0][0];
    *v1y = e.vectors[0][1];
    *v2x = e.vectors[1][0];
    *v2y = e.vectors[1][1];
    return 0;
}

void SetBufferBit(unsigned char* buffer, unsigned k, bool value) {
    // Bit 10 lies in byte 1 at position 2, so its mask is 4.
    const unsigned char mask = static_cast<unsigned char>(1u << (k % 8));
    if (value) buffer[k / 8] |= mask;
    else buffer[k / 8] &= static_cast<unsigned char>(~mask);
}

int TestBufferBit(const unsigned char* buffer, unsigned k) { return (buffer[k / 8] >> (k % 8)) & 1; }
