/*
 * Lets Eigen's self-adjoint solver decompose the matrix, then turns the eigenvector matrix into a
 * rotation and copies its columns out.
 */
#include "platform/dense_numerics/symmetric_eigen.h"

#include <Eigen/Eigenvalues>

namespace dense_numerics {

SymmetricEigen2x2 DecomposeSymmetric2x2(double a, double b, double d) {
    Eigen::Matrix2d m;
    m << a, b, b, d;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(m);
    Eigen::Matrix2d v = solver.eigenvectors();
    // Negating one column flips the determinant's sign, and the column remains a unit eigenvector
    // of the same value.
    if (v.determinant() < 0) v.col(0) = -v.col(0);
    SymmetricEigen2x2 r;
    for (int i = 0; i < 2; ++i) {
        r.values[i] = solver.eigenvalues()(i);
        r.vectors[i][0] = v(0, i);
        r.vectors[i][1] = v(1, i);
    }
    return r;
}

}  // namespace dense_numerics
