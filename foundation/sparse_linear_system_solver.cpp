// Record operations, products and measures of CTWSparseLinearSystemSolver (its solvers are in
// sparse_linear_system_solver_solves.cpp).
#include "foundation/sparse_linear_system_solver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/aliased_output.h"
#include "platform/sparse_kernels/sparse_kernels.h"

int CTWSparseLinearSystemSolver::FreeMatrix(CsrMatrix** m) {
    FreeCsrMatrix(m);
    return 0;
}

// Source must be a different record from destination, because destination's arrays are released
// before source's are read.
int CTWSparseLinearSystemSolver::CopyMatrix(CsrMatrix* destination, const CsrMatrix* source) {
    if (!destination || !source) return -1;
    ReleaseCsrArrays(destination);
    destination->nnz = source->nnz;
    destination->rows = source->rows;
    destination->cols = source->cols;
    size_t nnz = source->nnz > 0 ? source->nnz : 0;
    // The row starts number one more than the rows, the last one closing the final row, so 3 rows
    // need 4 ints.
    size_t rows = source->rows >= 0 ? source->rows + 1 : 1;
    // At least one element is requested, because malloc may return null for a size of zero and an
    // empty matrix would then look like a failed allocation.
    destination->columns = static_cast<int*>(std::malloc(sizeof(int) * (nnz ? nnz : 1)));
    destination->values = static_cast<double*>(std::malloc(sizeof(double) * (nnz ? nnz : 1)));
    destination->rowIndex = static_cast<int*>(std::malloc(sizeof(int) * rows));
    if (nnz) {
        std::memcpy(destination->columns, source->columns, sizeof(int) * nnz);
        std::memcpy(destination->values, source->values, sizeof(double) * nnz);
    }
    if (source->rowIndex) std::memcpy(destination->rowIndex, source->rowIndex, sizeof(int) * rows);
    return 0;
}

int CTWSparseLinearSystemSolver::Multiply(SparseOperands* op) {
    const CsrMatrix* m = op->matrix;
    // The kernel reads op->input while it fills y, so the result goes through ComputeIntoOutput,
    // which is what allows output and input to be the same vector.
    ComputeIntoOutput(op->output, op->input, static_cast<size_t>(m->cols), [&](double* y) {
        sparse_kernels::MultiplyRows(m->cols, m->values, m->columns, m->rowIndex, op->input, y);
    });
    return 0;
}

int CTWSparseLinearSystemSolver::MultiplyTranspose(SparseOperands* op) {
    const CsrMatrix* m = op->matrix;
    ComputeIntoOutput(op->output, op->input, static_cast<size_t>(m->cols), [&](double* y) {
        sparse_kernels::MultiplyTransposeScatter(m->cols, m->cols, m->values, m->columns, m->rowIndex, op->input, y);
    });
    return 0;
}

int CTWSparseLinearSystemSolver::MultiplyPlain(SparseOperands* op) {
    const CsrMatrix* m = op->matrix;
    ComputeIntoOutput(op->output, op->input, static_cast<size_t>(m->cols), [&](double* y) {
        for (int i = 0; i < m->cols; ++i) {
            double sum = 0.0;
            // Row starts are one-based and j is zero-based, hence the -1 and the inclusive -2.
            // With rowIndex {1, 3, 4}, row 0 reads positions 0 to 1 and row 1 reads position 2. An
            // empty row has two equal starts, so its loop does not run and y[i] becomes 0.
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
            // One factor is converted before multiplying, so 100000 x 100000 gives 1e10 instead of
            // overflowing an int.
            return static_cast<double>(m->rows) * m->cols;
        case 1:
            for (int j = 0; j < m->nnz; ++j) measure += std::fabs(m->values[j]);
            return measure;
        case 2:
        case 3:
            for (int j = 0; j < m->nnz; ++j) measure += m->values[j] * m->values[j];
            return measure;
        case 4:
            for (int j = 0; j < m->nnz; ++j) measure += m->values[j] > measure ? m->values[j] : measure;
            return measure;
        default:
            return 0.0;
    }
}
