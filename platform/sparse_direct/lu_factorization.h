// A sparse LU factorisation (UMFPACK) kept for many solves: factorise a general square matrix
// once, then solve A x = b for as many right-hand sides as needed.
//
// The matrix is given as in sparse_direct.h (one-based compressed rows, valid structure, repeated
// entries summed). Factorize copies what it needs, so the caller's arrays may go away after it.
// When the new matrix has the order and the pattern (row starts and columns) of the one
// factorised before, the symbolic analysis (the fill-reducing ordering) is reused and only the
// numerical factorisation is redone. A failed Factorize leaves no factorisation (Solve then gives
// kFailed). Solve leaves the solution unchanged on any status other than kSolved; it may alias
// the right-hand side. BLAS runs on one thread while factorising and solving, so results are
// bit-identical whatever the thread settings. One object is used by one thread at a time.
#pragma once

#include <vector>

#include "platform/sparse_direct/sparse_direct.h"

namespace sparse_direct {

class LuFactorization {
public:
    LuFactorization() = default;
    ~LuFactorization();
    LuFactorization(const LuFactorization&) = delete;
    LuFactorization& operator=(const LuFactorization&) = delete;

    Status Factorize(const OneBasedCsr& a);
    Status Solve(const double* rhs, double* solution);

    // The order of the factorised matrix; 0 when there is none.
    int Order() const { return factorised_ ? order_ : 0; }
    // Whether the last Factorize reused the symbolic analysis of the one before.
    bool ReusedAnalysis() const { return reusedAnalysis_; }

private:
    bool SamePattern(const OneBasedCsr& a) const;
    void FreeNumeric();
    void FreeAll();

    int order_ = 0;
    // The pattern as given (to recognise it again) and its compressed-column form for UMFPACK,
    // with map[k] the column-form slot that the k-th given entry is summed into.
    std::vector<int> rowIndex_, columns_, map_;
    std::vector<int> columnStarts_, rowsOfEntries_;
    std::vector<double> values_;
    void* symbolic_ = nullptr;
    void* numeric_ = nullptr;
    bool factorised_ = false;
    bool reusedAnalysis_ = false;
};

}  // namespace sparse_direct
