// The last step of a fit solved as a constant level plus a rest through a pinned operator.
//
// B takes constants to 0, so (B + diag(w))(c + y) = (B + diag(w)) y + c w. With P the operator with
// the entries of column p off the diagonal struck out (well conditioned however small w), h = P^-1 w
// and q = P^-1 b, the solution of (B + diag(w)) x = b is x = c + y with c = q_p / h_p and
// y = q - c h (exactly 0 at p). SplitPinnedLevel turns q (n values) into y in place and returns c.
#pragma once

#include <cstddef>

inline double SplitPinnedLevel(double* q, const double* h, std::size_t n, std::size_t p) {
    const double c = q[p] / h[p];
    for (std::size_t i = 0; i < n; ++i) q[i] -= c * h[i];
    q[p] = 0.0;
    return c;
}
