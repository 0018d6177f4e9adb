// Products and measures of CTWSparseLinearSystemSolver (its record operations live with the
// sparse matrix builder, its solvers in their own file).
#include <cmath>
#include <cstdlib>

#include "foundation/aliased_output.h"
#include "foundation/sparse_linear_system_solver.h"
#include "platform/sparse_kernels/sparse_kernels.h"


int CTWSparseLinearSystemSolver::Multiply(SparseOperands* op) {
    const CsrMatrix* m = op->matrix;
    // The output length and the number of rows visited both come from cols, so the matrix must
    // have at least cols rows.
    ComputeIntoOutput(op->output, op->input, static_cast<size_t>(m->cols), [&](double* y) {
        sparse_kernels::MultiplyRows(m->cols, m->values, m->columns, m->rowIndex, op->input, y);
    });
    return 0;
}

int CTWSparseLinearSystemSolver::MultiplyTranspose(SparseOperands* op) {
    const CsrMatrix* m = op->matrix;
    ComputeIntoOutput(op->output, op->input, static_cast<size_t>(m->cols), [&](double* y) {
        // The matrix is not transposed in memory; the kernel receives the same row arrays as the
        // plain product, with cols as both dimensions.
        sparse_kernels::MultiplyTransposeScatter(m->cols, m->cols, m->values, m->columns, m->rowIndex,
                                                 op->input, y);
    });
    return 0;
}

int CTWSparseLinearSystemSolver::MultiplyPlain(SparseOperands* op) {
    const CsrMatrix* m = op->matrix;
    ComputeIntoOutput(op->output, op->input, static_cast<size_t>(m->cols), [&](double* y) {
        for (int i = 0; i < m->cols; ++i) {
            double sum = 0.0;
            // Converts one-based starts to zero-based positions: starts 4 and 6 cover positions 3
            // and 4. The stored column is one-based as well, hence the - 1 when input is read.
            for (int j = m->rowIndex[i] - 1; j <= m->rowIndex[i + 1] - 2; ++j)
                sum += m->values[j] * op->input[m->columns[j] - 1];
            y[i] = sum;
        }
    });
    return 0;
}

double CTWSparseLinearSystemSolver::ComputeMeasure(const CsrMatrix* m, unsigned kind) {
    double measure = 0.0;
    switch (kind) {
        case 0:
            // The conversion to double comes before the product, so large dimensions do not
            // overflow an int.
            return static_cast<double>(m->rows) * m->cols;
        case 1:
            for (int j = 0; j < m->nnz; ++j) measure += std::fabs(m->values[j]);
            return measure;
        case 2:
        case 3:
            // Both kinds return the sum of squares without a square root, so values 3 and 4 give
            // 25.
            for (int j = 0; j < m->nnz; ++j) measure += m->values[j] * m->values[j];
            return measure;
        case 4:
            for (int j = 0; j < m->nnz; ++j) measure += m->values[j] > measure ? m->values[j] : measure;
            return measure;
        default:
            return 0.0;
    }
}
