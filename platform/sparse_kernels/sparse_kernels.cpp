/*
 * Multiplies vectors by one-based compressed-row matrices or by their transposes. A transposed
 * product either scatters serially from the source arrays, or goes through TransposedCsr, whose
 * Build regroups the entries by column so that its Multiply is an ordinary gather through
 * MultiplyRows. Build has to run before Multiply, and again whenever the source matrix changes,
 * because it copies the entries.
 */
#include "platform/sparse_kernels/sparse_kernels.h"

#include <cstring>

namespace sparse_kernels {

void MultiplyRows(int rows, const double* values, const int* columns, const int* rowIndex, const double* x, double* y) {
    // Shift to zero-based once so the inner loop is a plain gather.
    const double* v = values - 1;
    const int* c = columns - 1;
    const double* xs = x - 1;
    // Small products are not worth waking the thread team.
    const bool parallel = rowIndex[rows] - rowIndex[0] > (1 << 16);
#pragma omp parallel for schedule(static, 256) if (parallel)
    for (int i = 0; i < rows; ++i) {
        double sum = 0.0;
        const int end = rowIndex[i + 1];
        for (int j = rowIndex[i]; j < end; ++j) sum += v[j] * xs[c[j]];
        y[i] = sum;
    }
}

void MultiplyTransposeScatter(int rows, int cols, const double* values, const int* columns, const int* rowIndex,
                              const double* x, double* y) {
    std::memset(y, 0, sizeof(double) * static_cast<size_t>(cols));
    for (int i = 0; i < rows; ++i) {
        const double xi = x[i];
        for (int j = rowIndex[i] - 1; j < rowIndex[i + 1] - 1; ++j) y[columns[j] - 1] += values[j] * xi;
    }
}

void TransposedCsr::clear() {
    rows = 0;
    values = {};
    columns = {};
    rowIndex = {};
}

void TransposedCsr::Build(int sourceRows, int sourceCols, int nnz, const double* sourceValues, const int* sourceColumns,
                          const int* sourceRowIndex) {
    rows = sourceCols;
    values.assign(static_cast<size_t>(nnz), 0.0);
    columns.assign(static_cast<size_t>(nnz), 0);
    rowIndex.assign(static_cast<size_t>(sourceCols) + 1, 0);
    for (int j = 0; j < nnz; ++j) ++rowIndex[sourceColumns[j]];  // count per column, shifted by one
    rowIndex[0] = 1;
    // Turns the counts into one-based starts: column counts 2, 0, 1 give rowIndex 1, 3, 3, 4, and
    // an empty column shows as two equal neighbours.
    for (int c = 0; c < sourceCols; ++c) rowIndex[c + 1] += rowIndex[c];
    // A copy, because the fill below advances these positions while rowIndex must keep the starts.
    std::vector<int> next(rowIndex.begin(), rowIndex.end() - 1);
    for (int i = 0; i < sourceRows; ++i) {
        for (int j = sourceRowIndex[i] - 1; j < sourceRowIndex[i + 1] - 1; ++j) {
            // next holds the one-based slot for the column's next entry: the increment reserves
            // it, the outer -1 makes it an index.
            const int at = next[sourceColumns[j] - 1]++ - 1;
            values[at] = sourceValues[j];
            columns[at] = i + 1;
        }
    }
}

void TransposedCsr::Multiply(const double* x, double* y) const {
    MultiplyRows(rows, values.data(), columns.data(), rowIndex.data(), x, y);
}

}  // namespace sparse_kernels
