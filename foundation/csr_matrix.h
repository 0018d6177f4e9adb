// The sparse matrix record of the system: one-based compressed rows (the three-array form).
// rowIndex has rows + 1 entries; in a complete matrix rowIndex[0] = 1 and
// rowIndex[rows] = nnz + 1, and row r holds positions rowIndex[r] - 1 .. rowIndex[r + 1] - 2
// of values and columns (columns are one-based). The record owns its three malloc'd arrays.
//
// The operations every owner of a record shares: the structure check that readers, solvers and
// engines run before trusting a matrix, and the release of the arrays (by hand, or by a guard
// for records that live on the stack).
#pragma once

#include <string>

struct CsrMatrix {
    int nnz;
    int rows;
    int cols;
    double* values;
    int* columns;
    int* rowIndex;
};

// True when m is a sound matrix: counts not negative, the arrays present (values and columns
// may be null when nnz is 0), row starts rising from 1 to nnz + 1 and every column in 1..cols.
// On false, *reason (when given) says what is wrong, as a phrase about "the matrix".
bool CheckCsrMatrix(const CsrMatrix* m, std::string* reason = nullptr);

// Frees the three arrays and nulls them; the counts are kept. A null record is ignored.
void ReleaseCsrArrays(CsrMatrix* m);

// Frees a malloc'd record with its arrays and nulls the pointer; null is ignored.
void FreeCsrMatrix(CsrMatrix** m);

// A record whose arrays are released when the guard goes out of scope.
class ScopedCsrMatrix {
public:
    ScopedCsrMatrix() : matrix_() {}
    ~ScopedCsrMatrix() { ReleaseCsrArrays(&matrix_); }
    ScopedCsrMatrix(const ScopedCsrMatrix&) = delete;
    ScopedCsrMatrix& operator=(const ScopedCsrMatrix&) = delete;

    CsrMatrix* get() { return &matrix_; }
    const CsrMatrix* get() const { return &matrix_; }
    CsrMatrix& operator*() { return matrix_; }
    const CsrMatrix& operator*() const { return matrix_; }
    CsrMatrix* operator->() { return &matrix_; }
    const CsrMatrix* operator->() const { return &matrix_; }

private:
    CsrMatrix matrix_;
};
