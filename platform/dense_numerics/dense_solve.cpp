#include "platform/dense_numerics/dense_solve.h"

#include <Eigen/Dense>

namespace dense_numerics {

namespace {

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

bool Commit(const Eigen::VectorXd& solution, double* x) {
    if (!solution.allFinite()) return false;
    Eigen::Map<Eigen::VectorXd>(x, solution.size()) = solution;
    return true;
}

bool SolveByFullPivot(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, double* x) {
    Eigen::FullPivLU<Eigen::MatrixXd> lu(a);
    if (!lu.isInvertible()) return false;
    return Commit(lu.solve(b), x);
}

}  // namespace

bool SolveFullPivot(int n, const double* rowMajor, bool transposed, const double* b, double* x) {
    if (n <= 0) return n == 0;
    const Eigen::Map<const RowMajorMatrix> a(rowMajor, n, n);
    const Eigen::VectorXd rhs = Eigen::Map<const Eigen::VectorXd>(b, n);
    if (transposed) return SolveByFullPivot(a.transpose(), rhs, x);
    return SolveByFullPivot(a, rhs, x);
}

bool SolveSymmetric(int n, const double* rowMajor, const double* b, double* x) {
    if (n <= 0) return n == 0;
    const Eigen::MatrixXd a = Eigen::Map<const RowMajorMatrix>(rowMajor, n, n);
    const Eigen::VectorXd rhs = Eigen::Map<const Eigen::VectorXd>(b, n);
    Eigen::LDLT<Eigen::MatrixXd, Eigen::Lower> ldlt(a);
    if (ldlt.info() == Eigen::Success) {
        // A (numerically) zero pivot of D means a singular matrix, as for full pivoting.
        const Eigen::VectorXd d = ldlt.vectorD().cwiseAbs();
        if (!(d.minCoeff() > d.maxCoeff() * n * Eigen::NumTraits<double>::epsilon())) return false;
        const Eigen::VectorXd solution = ldlt.solve(rhs);
        const Eigen::MatrixXd symmetric = a.selfadjointView<Eigen::Lower>();
        // L D L^T with diagonal pivoting can be inaccurate on indefinite or singular matrices:
        // accept it only when it reproduces the right-hand side.
        const double scale = symmetric.norm() * solution.norm() + rhs.norm();
        if (solution.allFinite() && (symmetric * solution - rhs).norm() <= 1e-10 * scale) return Commit(solution, x);
        return SolveByFullPivot(symmetric, rhs, x);
    }
    return SolveByFullPivot(a.selfadjointView<Eigen::Lower>(), rhs, x);
}

}  // namespace dense_numerics
