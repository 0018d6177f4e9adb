// Builder of CsrMatrix records: clear, shape, grow and shrink the entry storage, append or
// insert rows one at a time, free. The caller keeps the entry capacity and passes it to each
// append/insert, receiving the new capacity through newCapacity (growth factor >= 1).
// Results: 0 success; -1 a dense row longer than cols; -2 a row whose start lies before the
// end of the stored entries; -3 one whose start lies beyond it. On failure the record is unchanged.
#pragma once

#include "foundation/csr_matrix.h"

class CTWSparseMatrixManager {
public:
    virtual ~CTWSparseMatrixManager() = default;

    static int ZeroMatrix(CsrMatrix* m);
    // Frees the three arrays, shapes rows x cols with nnz 0; returns the capacity rows * 8.
    static int InitMatrix(CsrMatrix* m, int rows, int cols);
    static int ResizeStorage(CsrMatrix* m, int oldCapacity, int newCapacity);
    static int ShrinkToFit(CsrMatrix* m, int capacity);

    static int AppendDenseRow(const double* values, int count, int row, CsrMatrix* m, int capacity, int* newCapacity,
                              double growth);
    static int InsertDenseRow(const double* values, int count, int row, CsrMatrix* m, int capacity, int* newCapacity,
                              double growth);
    static int AppendSparseRow(const double* values, const int* columns, int count, int row, CsrMatrix* m, int capacity,
                               int* newCapacity, double growth);
    static int InsertSparseRow(const double* values, const int* columns, int count, int row, CsrMatrix* m, int capacity,
                               int* newCapacity, double growth);
    // For rows filled in increasing order where every row (the last one too) is appended.
    static int AppendRowInOrder(const double* values, const int* columns, int count, int row, CsrMatrix* m,
                                int capacity, int* newCapacity, double growth);

    static int FreeMatrix(CsrMatrix** m);
};
