/*
 * Builds compressed-row matrices with one-based row starts and columns, one row at a time, in
 * malloc'd arrays. The record does not store its capacity: InitMatrix returns the first one, and
 * each append or insert takes the current value and reports the one to pass next time. Appends and
 * inserts grow the storage first, then place the entries and update the row starts, and raise nnz
 * last, since the earlier steps rely on the old count. AppendRowInOrder leaves the starts beyond
 * the next row unset, so the other row operations, which shift existing starts, must wait until
 * its last row is in.
 */
#include "foundation/sparse_matrix_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Applied to dense rows only; sparse rows are stored as given, explicit zeros included. A
// magnitude of exactly 1e-10 is kept.
const double kZeroTolerance = 1e-10;

bool IsEntry(double v) { return !(std::fabs(v) < kZeroTolerance); }  // NaN counts as an entry

// Ensures room for n more entries; writes the resulting capacity to *newCapacity.
void GrowFor(CsrMatrix* m, int n, int capacity, int* newCapacity, double growth) {
    // Summed in 64 bits so that nnz + n cannot wrap around.
    long long needed = static_cast<long long>(m->nnz) + n;
    long long cap = capacity;
    // The + 1 in the loop guarantees progress even from capacity 0 or with growth 1. For example,
    // capacity 8 with 6 entries stored and 5 to add needs 11, and growth 1.5 gives 8 * 1.5 + 1 =
    // 13.
    if (cap < needed) {
        while (cap < needed) cap = static_cast<long long>(growth * static_cast<double>(cap)) + 1;
        CTWSparseMatrixManager::ResizeStorage(m, capacity, static_cast<int>(cap));
    }
    if (newCapacity) *newCapacity = static_cast<int>(cap);
}

// Start test shared by the append operations: 0, -2 (before the end) or -3 (beyond it).
int CheckRowStartsAtEnd(const CsrMatrix* m, int row) {
    // A start of nnz + 1 means that neither this row nor a later one holds entries, so new ones
    // can go at the end of the storage.
    if (m->rowIndex[row] < m->nnz + 1) return -2;
    if (m->rowIndex[row] > m->nnz + 1) return -3;
    return 0;
}

// The row keeps its own start; the later ones move, including the closing start at index rows.
// Adding 2 entries to row 1 turns {1, 3, 3, 3} into {1, 3, 5, 5}.
void ShiftLaterRowStarts(CsrMatrix* m, int row, int n) {
    for (int r = row + 1; r <= m->rows; ++r) m->rowIndex[r] += n;
}

// Moves the stored entries from position 'at' up by n places and writes the new ones there.
void InsertEntries(CsrMatrix* m, int at, const double* values, const int* columns, int n) {
    // Here 'at' is zero-based and nnz must still be the old count, with room for n more entries
    // already ensured. The tail needs memmove because its old and new places overlap whenever n is
    // smaller than the tail.
    int tail = m->nnz - at;
    std::memmove(m->values + at + n, m->values + at, sizeof(double) * tail);
    std::memmove(m->columns + at + n, m->columns + at, sizeof(int) * tail);
    std::memcpy(m->values + at, values, sizeof(double) * n);
    std::memcpy(m->columns + at, columns, sizeof(int) * n);
}

}  // namespace

int CTWSparseMatrixManager::ZeroMatrix(CsrMatrix* m) {
    // Clears the pointers without freeing them, so it suits a record that owns no arrays yet. A
    // fresh record needs this before InitMatrix, which releases the arrays it finds.
    std::memset(m, 0, sizeof(*m));
    return 0;
}

int CTWSparseMatrixManager::InitMatrix(CsrMatrix* m, int rows, int cols) {
    ReleaseCsrArrays(m);
    m->rows = rows;
    m->cols = cols;
    m->nnz = 0;
    m->rowIndex = static_cast<int*>(std::malloc(sizeof(int) * (rows + 1)));
    // All starts equal to 1 describe a matrix whose rows are all empty, which is the state the
    // append operations begin from.
    for (int r = 0; r <= rows; ++r) m->rowIndex[r] = 1;
    int capacity = rows * 8;
    m->values = static_cast<double*>(std::calloc(capacity > 0 ? capacity : 1, sizeof(double)));
    m->columns = static_cast<int*>(std::calloc(capacity > 0 ? capacity : 1, sizeof(int)));
    return capacity;
}

int CTWSparseMatrixManager::ResizeStorage(CsrMatrix* m, int oldCapacity, int newCapacity) {
    size_t n = newCapacity > 0 ? newCapacity : 1;
    double* values = static_cast<double*>(std::calloc(n, sizeof(double)));
    int* columns = static_cast<int*>(std::calloc(n, sizeof(int)));
    // This many elements are read from the old arrays, so oldCapacity must not exceed their real
    // size. nnz is not adjusted: a new capacity below it drops entries that the record still
    // counts.
    int keep = oldCapacity < newCapacity ? oldCapacity : newCapacity;
    if (keep > 0) {
        if (m->values) std::memcpy(values, m->values, sizeof(double) * keep);
        if (m->columns) std::memcpy(columns, m->columns, sizeof(int) * keep);
    }
    std::free(m->values);
    std::free(m->columns);
    m->values = values;
    m->columns = columns;
    return newCapacity;
}

int CTWSparseMatrixManager::ShrinkToFit(CsrMatrix* m, int capacity) {
    // Afterwards the returned nnz is the capacity, and the caller must use it in place of the old
    // one for later appends.
    ResizeStorage(m, capacity, m->nnz);
    return m->nnz;
}

int CTWSparseMatrixManager::AppendDenseRow(const double* values, int count, int row, CsrMatrix* m, int capacity,
                                           int* newCapacity, double growth) {
    if (count > m->cols) return -1;
    // Both checks come before any change, which keeps the record intact on failure.
    if (int start = CheckRowStartsAtEnd(m, row)) return start;
    int n = 0;
    // Counting the entries first lets the storage grow once, before anything is written.
    for (int j = 0; j < count; ++j) n += IsEntry(values[j]);
    GrowFor(m, n, capacity, newCapacity, growth);
    ShiftLaterRowStarts(m, row, n);
    int at = m->nnz;
    for (int j = 0; j < count; ++j) {
        if (!IsEntry(values[j])) continue;
        m->values[at] = values[j];
        // Columns are one-based: the dense row {0, 5, 0, 7} stores 5 in column 2 and 7 in column
        // 4.
        m->columns[at] = j + 1;
        ++at;
    }
    m->nnz += n;
    return 0;
}

int CTWSparseMatrixManager::InsertDenseRow(const double* values, int count, int row, CsrMatrix* m, int capacity,
                                           int* newCapacity, double growth) {
    if (count > m->cols) return -1;
    if (m->rowIndex[row] == m->nnz + 1) return AppendDenseRow(values, count, row, m, capacity, newCapacity, growth);
    if (m->rowIndex[row] > m->nnz + 1) return -3;
    // The kept entries are packed first because the tail must move by their exact number; count is
    // the upper bound for it.
    double* packedValues = static_cast<double*>(std::malloc(sizeof(double) * (count > 0 ? count : 1)));
    int* packedColumns = static_cast<int*>(std::malloc(sizeof(int) * (count > 0 ? count : 1)));
    int n = 0;
    for (int j = 0; j < count; ++j) {
        if (!IsEntry(values[j])) continue;
        packedValues[n] = values[j];
        packedColumns[n] = j + 1;
        ++n;
    }
    GrowFor(m, n, capacity, newCapacity, growth);
    // The new entries go in front of any the row already holds, and the row then contains both.
    // With starts {1, 1, 3}, inserting one entry into row 0 moves both stored entries up a place
    // and gives {1, 2, 4}.
    InsertEntries(m, m->rowIndex[row] - 1, packedValues, packedColumns, n);
    ShiftLaterRowStarts(m, row, n);
    m->nnz += n;
    std::free(packedValues);
    std::free(packedColumns);
    return 0;
}

int CTWSparseMatrixManager::AppendSparseRow(const double* values, const int* columns, int count, int row, CsrMatrix* m,
                                            int capacity, int* newCapacity, double growth) {
    // Columns must already be one-based; they are copied unchanged and not compared with cols.
    if (int start = CheckRowStartsAtEnd(m, row)) return start;
    GrowFor(m, count, capacity, newCapacity, growth);
    ShiftLaterRowStarts(m, row, count);
    if (count > 0) {
        std::memcpy(m->values + m->nnz, values, sizeof(double) * count);
        std::memcpy(m->columns + m->nnz, columns, sizeof(int) * count);
    }
    m->nnz += count;
    return 0;
}

int CTWSparseMatrixManager::InsertSparseRow(const double* values, const int* columns, int count, int row, CsrMatrix* m,
                                            int capacity, int* newCapacity, double growth) {
    if (m->rowIndex[row] == m->nnz + 1)
        return AppendSparseRow(values, columns, count, row, m, capacity, newCapacity, growth);
    if (m->rowIndex[row] > m->nnz + 1) return -3;
    GrowFor(m, count, capacity, newCapacity, growth);
    if (count > 0) InsertEntries(m, m->rowIndex[row] - 1, values, columns, count);
    ShiftLaterRowStarts(m, row, count);
    m->nnz += count;
    return 0;
}

int CTWSparseMatrixManager::AppendRowInOrder(const double* values, const int* columns, int count, int row, CsrMatrix* m,
                                             int capacity, int* newCapacity, double growth) {
    GrowFor(m, count, capacity, newCapacity, growth);
    int start = m->nnz + 1;
    // The previously appended row set the start of the row after it; rows beyond that still
    // hold 1 (not yet appended). When this row still holds 1, the rows down to that set start
    // were skipped and become empty rows starting here. While nnz is 0 a start of 1 is right.
    if (m->nnz > 0 && m->rowIndex[row] == 1) {
        // Example: row 0 received 2 entries, so start 1 is 3, and row 3 comes next. The loop sets
        // start 2 to 3 and stops at start 1, leaving rows 1 and 2 empty.
        for (int r = row - 1; r >= 0 && m->rowIndex[r] == 1; --r) m->rowIndex[r] = start;
    }
    m->rowIndex[row] = start;
    // This also closes the row. For the last row it writes the final nnz + 1, which is why that
    // row must be appended even when it has no entries.
    m->rowIndex[row + 1] = start + count;
    if (count > 0) {
        std::memcpy(m->values + m->nnz, values, sizeof(double) * count);
        std::memcpy(m->columns + m->nnz, columns, sizeof(int) * count);
    }
    m->nnz += count;
    return 0;
}

int CTWSparseMatrixManager::FreeMatrix(CsrMatrix** m) {
    FreeCsrMatrix(m);
    return 0;
}
