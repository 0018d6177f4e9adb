// The sparse matrix record of the system: one-based compressed rows (the three-array form).
// rowIndex has rows + 1 entries; in a complete matrix rowIndex[0] = 1 and
// rowIndex[rows] = nnz + 1, and row r holds positions rowIndex[r] - 1 .. rowIndex[r + 1] - 2
// of values and columns (columns are one-based). The record owns its three malloc'd arrays.
#pragma once

struct CsrMatrix {
    int nnz;
    int rows;
    int cols;
    double* values;
    int* columns;
    int* rowIndex;
};
