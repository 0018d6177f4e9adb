// Solvers of CTWSparseLinearSystemSolver: direct (LU, Cholesky), lower-triangular and
// restarted flexible GMRES, each behind a check of the record.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/sparse_linear_system_solver.h"
#include "platform/sparse_direct/sparse_direct.h"
#include "platform/sparse_iterative/fgmres.h"
#include "platform/sparse_kernels/sparse_kernels.h"
#include "platform/sparse_kernels/triangular_solve.h"

namespace {

const int kInvalidRecord = -1;
const int kSingular = -2;
const int kNotConverged = -3;

// Returns 0 for a usable system, otherwise prints the reason and returns kInvalidRecord. The null
// tests come first because the later ones dereference the record, and CheckCsrMatrix runs last,
// filling in the problem text itself when it rejects the arrays.
int ReportInvalid(const SparseOperands* op) {
    std::string problem;
    if (!op || !op->matrix || !op->input || !op->output) problem = "a null record or vector";
    else if (op->matrix->rows != op->matrix->cols) problem = "the matrix is not square";
    else if (CheckCsrMatrix(op->matrix, &problem)) return 0;
    std::printf("Cannot solve the sparse linear system: %s.\n", problem.c_str());
    return kInvalidRecord;
}

sparse_direct::OneBasedCsr View(const CsrMatrix* m) { return {m->rows, m->rowIndex, m->columns, m->values}; }

// Turns the direct solver's status into the class's result codes. Only kFailed maps to -1; every
// other unsolved status becomes -2, which is how a matrix that is not positive definite shares its
// code with a singular one.
int ReportDirect(sparse_direct::Status status) {
    if (status == sparse_direct::Status::kSolved) return 0;
    std::printf("Cannot solve the sparse linear system: %s.\n", sparse_direct::Describe(status));
    return status == sparse_direct::Status::kFailed ? kInvalidRecord : kSingular;
}

}  // namespace

int CTWSparseLinearSystemSolver::SolveGeneral(SparseOperands* op) {
    // A nonzero code ends the solve here, before the matrix arrays reach the direct solver.
    if (int invalid = ReportInvalid(op)) return invalid;
    return ReportDirect(sparse_direct::SolveGeneral(View(op->matrix), op->input, op->output));
}

int CTWSparseLinearSystemSolver::SolveSymmetricPositive(SparseOperands* op) {
    if (int invalid = ReportInvalid(op)) return invalid;
    return ReportDirect(sparse_direct::SolveSymmetricPositive(View(op->matrix), op->input, op->output));
}

int CTWSparseLinearSystemSolver::SolveTriangular(SparseOperands* op) {
    if (int invalid = ReportInvalid(op)) return invalid;
    const CsrMatrix* m = op->matrix;
    // The solution is built in a separate vector, so output keeps its old content if a row fails,
    // and input may be the same vector as output.
    std::vector<double> x(static_cast<size_t>(m->rows));
    const int row =
        sparse_kernels::SolveLowerTriangular(m->rows, m->values, m->columns, m->rowIndex, op->input, x.data());
    // The kernel reports the zero-based index of the row that stopped it, and a negative value
    // when all rows were solved. The message adds 1 to count rows from one.
    if (row >= 0) {
        std::printf("Cannot solve the triangular system: row %d has a zero diagonal or an infinite solution.\n",
                    row + 1);
        return kSingular;
    }
    std::copy(x.begin(), x.end(), op->output);
    return 0;
}

int CTWSparseLinearSystemSolver::SolveFgmres(SparseOperands* op) {
    if (int invalid = ReportInvalid(op)) return invalid;
    const CsrMatrix* m = op->matrix;
    const int n = m->cols;
    auto product = [m](const double* in, double* out) {
        sparse_kernels::MultiplyRows(m->rows, m->values, m->columns, m->rowIndex, in, out);
    };
    // Output supplies the starting guess, but the iteration works on this copy. Only the converged
    // case writes back, so a failed run leaves the caller's guess intact.
    std::vector<double> x(op->output, op->output + n);
    sparse_iterative::FgmresSettings settings;
    settings.restart = 100;
    // The target is relative to the residual of the starting guess: an initial residual of 50 has
    // to fall to 0.005, so a better guess also asks for a smaller final residual. The step limit
    // is not set here and stays at the default of FgmresSettings.
    settings.relativeTolerance = 1e-4;
    const sparse_iterative::FgmresResult result =
        sparse_iterative::SolveFgmres(n, product, nullptr, op->input, x.data(), settings);
    switch (result.outcome) {
        case sparse_iterative::FgmresOutcome::kConverged:
            std::copy(x.begin(), x.end(), op->output);
            return 0;
        case sparse_iterative::FgmresOutcome::kNotConverged:
            std::printf("The iterative solver did not converge in %d iterations (residual %g of %g).\n",
                        result.iterations, result.residualNorm, result.initialResidualNorm);
            return kNotConverged;
        // A breakdown leaves the switch for the message below and is reported as singular,
        // distinct from merely running out of steps.
        case sparse_iterative::FgmresOutcome::kBreakdown:
            break;
    }
    std::printf("Cannot solve the sparse linear system: the iterative solver broke down (singular system).\n");
    return kSingular;
}
