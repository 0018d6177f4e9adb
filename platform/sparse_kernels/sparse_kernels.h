// Products of one-based compressed-row matrices with vectors.
//
// MultiplyRows computes y = A x row by row, rows shared among OpenMP threads; each output is
// summed by one thread in stored order, so the result is bit-identical for any thread count.
// The transposed product y = A^T x is computed either by a serial scatter in row order
// (MultiplyTransposeScatter) or, faster, as MultiplyRows over a transposed copy built once
// (TransposedCsr); a transposed copy lists each column's entries in increasing row order, so
// both give the same bits. Neither reads y before writing it: the output is overwritten.
#pragma once

#include <vector>

namespace sparse_kernels {

// y[0..rows) = A x, where A has rows rows; rowIndex has rows + 1 one-based starts.
void MultiplyRows(int rows, const double* values, const int* columns, const int* rowIndex, const double* x, double* y);

// y[i] = A_i x for the rows begin <= i < end only, serially (for callers that share out the rows
// inside their own parallel region); each sum in stored order, as MultiplyRows.
inline void MultiplyRowRange(int begin, int end, const double* values, const int* columns, const int* rowIndex,
                             const double* x, double* y) {
    const double* v = values - 1;
    const int* c = columns - 1;
    const double* xs = x - 1;
    for (int i = begin; i < end; ++i) {
        double sum = 0.0;
        for (int j = rowIndex[i]; j < rowIndex[i + 1]; ++j) sum += v[j] * xs[c[j]];
        y[i] = sum;
    }
}

// y[0..cols) = A^T x by one serial pass over the rows of A.
void MultiplyTransposeScatter(int rows, int cols, const double* values, const int* columns, const int* rowIndex,
                              const double* x, double* y);

// The transpose of a one-based CSR matrix, in the same one-based form.
struct TransposedCsr {
    int rows = 0;  // = cols of the original
    std::vector<double> values;
    std::vector<int> columns;
    std::vector<int> rowIndex;

    bool empty() const { return rowIndex.empty(); }
    void clear();
    // Rebuilds from A (rows x cols, nnz entries) with a counting sort, stable in row order.
    void Build(int rows, int cols, int nnz, const double* values, const int* columns, const int* rowIndex);
    // y[0..rows) = A^T x.
    void Multiply(const double* x, double* y) const;
};

}  // namespace sparse_kernels
