/*
 * Validates one-based sparse matrix records and releases their memory. CheckCsrMatrix only reads,
 * and stops at the first problem; its checks are ordered so that each one makes the next one's
 * array reads valid.
 */
#include "foundation/csr_matrix.h"

#include <cstdlib>

namespace {

bool Fail(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

}  // namespace

bool CheckCsrMatrix(const CsrMatrix* m, std::string* reason) {
    if (!m) return Fail(reason, "there is no matrix");
    if (m->nnz < 0 || m->rows < 0 || m->cols < 0) return Fail(reason, "the matrix has a negative count");
    if (!m->rowIndex) return Fail(reason, "the row starts of the matrix are missing");
    if (m->nnz > 0 && (!m->values || !m->columns)) return Fail(reason, "the entries of the matrix are missing");
    // Needs the sign and null checks above, since rows serves as an index here.
    if (m->rowIndex[0] != 1 || m->rowIndex[m->rows] != m->nnz + 1)
        return Fail(reason, "the row starts of the matrix do not run from 1 to the entry count + 1");
    // With both ends fixed, starts that never decrease all lie in 1..nnz + 1, so no row reaches
    // outside the entries.
    for (int r = 0; r < m->rows; ++r)
        if (m->rowIndex[r + 1] < m->rowIndex[r])
            return Fail(reason, "the row starts of the matrix decrease at row " + std::to_string(r));
    // The message counts entries from 0 but columns from 1.
    for (int e = 0; e < m->nnz; ++e)
        if (m->columns[e] < 1 || m->columns[e] > m->cols)
            return Fail(reason, "entry " + std::to_string(e) + " of the matrix has a column outside 1.." +
                                    std::to_string(m->cols));
    return true;
}

void ReleaseCsrArrays(CsrMatrix* m) {
    if (!m) return;
    std::free(m->values);
    std::free(m->columns);
    std::free(m->rowIndex);
    m->values = nullptr;
    m->columns = nullptr;
    m->rowIndex = nullptr;
}

void FreeCsrMatrix(CsrMatrix** m) {
    if (!m || !*m) return;
    // The arrays go first, as their pointers live inside the record freed next.
    ReleaseCsrArrays(*m);
    std::free(*m);
    *m = nullptr;
}
