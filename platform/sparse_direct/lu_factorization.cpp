/*
 * Keeps an UMFPACK factorisation between calls. Factorize turns the given rows into compressed
 * columns, analyses the pattern, then computes the numerical factors; Solve applies them to one
 * right-hand side. The column arrays stay alive beside the two UMFPACK handles because the solve
 * call takes the matrix as well as its factors. A repeated pattern skips conversion and analysis
 * and just refills the values through map_.
 */
#include "platform/sparse_direct/lu_factorization.h"

#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/dense_numerics/blas_threads.h"

namespace sparse_direct {

LuFactorization::~LuFactorization() { FreeAll(); }

// Keeps the symbolic analysis and the stored pattern, so that the next Factorize can still reuse
// them.
void LuFactorization::FreeNumeric() {
    if (numeric_) umfpack_di_free_numeric(&numeric_);
    numeric_ = nullptr;
    factorised_ = false;
}

void LuFactorization::FreeAll() {
    FreeNumeric();
    if (symbolic_) umfpack_di_free_symbolic(&symbolic_);
    symbolic_ = nullptr;
    order_ = 0;
    rowIndex_.clear();
    columns_.clear();
    map_.clear();
    columnStarts_.clear();
    rowsOfEntries_.clear();
    values_.clear();
}

// The order is compared first so that the row starts are read within bounds. Equal row starts
// imply equal entry counts, which in turn bounds the comparison of columns.
bool LuFactorization::SamePattern(const OneBasedCsr& a) const {
    if (a.order != order_ || rowIndex_.size() != static_cast<size_t>(a.order) + 1) return false;
    if (!std::equal(rowIndex_.begin(), rowIndex_.end(), a.rowIndex)) return false;
    return std::equal(columns_.begin(), columns_.end(), a.columns);
}

Status LuFactorization::Factorize(const OneBasedCsr& a) {
    reusedAnalysis_ = false;
    const int n = a.order;
    try {
        // An empty matrix needs no UMFPACK objects; the flag alone lets Solve succeed.
        if (n == 0) {
            FreeAll();
            factorised_ = true;
            return Status::kSolved;
        }
        const int nnz = a.rowIndex[n] - 1;
        const size_t count = static_cast<size_t>(nnz);
        if (symbolic_ && SamePattern(a)) {
            FreeNumeric();
            // Slots are zeroed because the next loop accumulates: entries 2 and 3 given for the
            // same position share a slot in map_ and end up as 5.
            std::fill(values_.begin(), values_.end(), 0.0);
            for (size_t k = 0; k < count; ++k) values_[static_cast<size_t>(map_[k])] += a.values[k];
            reusedAnalysis_ = true;
        } else {
            FreeAll();
            // Rows become UMFPACK's compressed columns through triplets, which also sums repeated
            // entries and sorts each column as UMFPACK requires.
            std::vector<int> ti(count), tj(count);
            for (int i = 0; i < n; ++i)
                for (int j = a.rowIndex[i] - 1; j < a.rowIndex[i + 1] - 1; ++j) {
                    ti[static_cast<size_t>(j)] = i;
                    tj[static_cast<size_t>(j)] = a.columns[j] - 1;
                }
            columnStarts_.assign(static_cast<size_t>(n) + 1, 0);
            // At least one element is allocated, so data() gives a usable pointer even for a
            // matrix without entries. After repeated entries merge, the arrays may be longer than
            // needed; columnStarts_ marks the part in use.
            rowsOfEntries_.assign(std::max<size_t>(count, 1), 0);
            values_.assign(rowsOfEntries_.size(), 0.0);
            map_.assign(std::max<size_t>(count, 1), 0);
            if (umfpack_di_triplet_to_col(n, n, nnz, ti.data(), tj.data(), a.values, columnStarts_.data(),
                                          rowsOfEntries_.data(), values_.data(), map_.data()) != UMFPACK_OK) {
                FreeAll();
                return Status::kFailed;
            }
            rowIndex_.assign(a.rowIndex, a.rowIndex + n + 1);
            columns_.assign(a.columns, a.columns + count);
            order_ = n;
        }

        const dense_numerics::SingleThreadedBlas oneThread;  // bit-identical factors on any machine
        double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
        umfpack_di_defaults(control);
        // A reused analysis is still in symbolic_, so the call is skipped and the numerical step
        // works with the old ordering.
        if (!symbolic_ && umfpack_di_symbolic(n, n, columnStarts_.data(), rowsOfEntries_.data(), values_.data(),
                                              &symbolic_, control, info) != UMFPACK_OK) {
            FreeAll();
            return Status::kFailed;
        }
        const int status = umfpack_di_numeric(columnStarts_.data(), rowsOfEntries_.data(), values_.data(), symbolic_,
                                              &numeric_, control, info);
        if (status != UMFPACK_OK) {
            // UMFPACK reports singularity as a warning and may still hand out a numeric object,
            // which has to be released. The analysis survives, so new values in the same pattern
            // can reuse it.
            FreeNumeric();
            return status == UMFPACK_WARNING_singular_matrix ? Status::kSingular : Status::kFailed;
        }
        factorised_ = true;
        return Status::kSolved;
    } catch (const std::bad_alloc&) {
        // An allocation may have failed halfway through filling the arrays, so none of them is
        // kept.
        FreeAll();
        return Status::kFailed;
    }
}

Status LuFactorization::Solve(const double* rhs, double* solution) {
    if (!factorised_) return Status::kFailed;
    const int n = order_;
    if (n == 0) return Status::kSolved;
    try {
        const dense_numerics::SingleThreadedBlas oneThread;
        double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
        umfpack_di_defaults(control);
        // Separate buffers let solution alias rhs and keep it untouched until the checks below
        // have passed.
        std::vector<double> b(rhs, rhs + n), x(static_cast<size_t>(n));
        // UMFPACK_A means the stored matrix itself. The triplets kept rows as rows, so no
        // transposed solve is needed.
        const int status = umfpack_di_solve(UMFPACK_A, columnStarts_.data(), rowsOfEntries_.data(), values_.data(),
                                            x.data(), b.data(), numeric_, control, info);
        if (status == UMFPACK_WARNING_singular_matrix) return Status::kSingular;
        if (status != UMFPACK_OK) return Status::kFailed;
        for (double v : x)
            if (!std::isfinite(v)) return Status::kNotFinite;
        std::memcpy(solution, x.data(), sizeof(double) * x.size());
        return Status::kSolved;
    } catch (const std::bad_alloc&) {
        return Status::kFailed;
    }
}

}  // namespace sparse_direct
