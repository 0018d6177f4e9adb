// Eigen decomposition of a symmetric 2 x 2 matrix [[a, b], [b, d]].
//
// Eigenvalues in increasing order; the matching unit eigenvectors are the columns of a rotation
// (determinant +1): the first column's sign is flipped when needed. Deterministic for given
// inputs.
#pragma once

namespace dense_numerics {

struct SymmetricEigen2x2 {
    double values[2];      // values[0] <= values[1]
    double vectors[2][2];  // vectors[i] = unit eigenvector of values[i], as (x, y)
};

SymmetricEigen2x2 DecomposeSymmetric2x2(double a, double b, double d);

}  // namespace dense_numerics
