/*
 * Offers one-call solves for two kinds of matrix. SolveGeneral makes a temporary LuFactorization
 * and runs its two steps. SolveSymmetricPositive drives CHOLMOD itself: it copies the upper
 * triangle to triplets, compresses them, analyses, factorises and solves, with a scope object
 * releasing whatever exists at any return. Its result goes through Commit, so the caller's array
 * is written after the finiteness check and not before.
 */
#include "platform/sparse_direct/sparse_direct.h"

#include <cholmod.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dense_numerics/blas_threads.h"
#include "platform/sparse_direct/lu_factorization.h"

namespace sparse_direct {

namespace {

bool AllFinite(const std::vector<double>& x) {
    for (double v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

Status Commit(const std::vector<double>& x, double* solution) {
    if (!AllFinite(x)) return Status::kNotFinite;
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!x.empty()) std::memcpy(solution, x.data(), sizeof(double) * x.size());
    return Status::kSolved;
}

// Owns the CHOLMOD workspace and objects of one solve.
struct CholmodObjects {
    cholmod_common common;
    cholmod_triplet* triplet = nullptr;
    cholmod_sparse* matrix = nullptr;
    cholmod_factor* factor = nullptr;
    cholmod_dense* rhs = nullptr;
    cholmod_dense* solution = nullptr;
    CholmodObjects() {
        cholmod_start(&common);
        common.print = 0;  // statuses are reported by our caller, not printed by the library
        // LL' also for simplicial factors (the default there is LDL', which runs through an
        // indefinite matrix): a matrix that is not positive definite then stops the factorisation.
        common.final_ll = 1;
    }
    ~CholmodObjects() {
        // The CHOLMOD free calls accept handles that are still null, so an early return needs no
        // cleanup of its own. The workspace is used by these calls and has to be finished last.
        cholmod_free_dense(&solution, &common);
        cholmod_free_dense(&rhs, &common);
        cholmod_free_factor(&factor, &common);
        cholmod_free_sparse(&matrix, &common);
        cholmod_free_triplet(&triplet, &common);
        cholmod_finish(&common);
    }
};

}  // namespace

const char* Describe(Status status) {
    switch (status) {
        case Status::kSolved:
            return "solved";
        case Status::kSingular:
            return "the matrix is singular";
        case Status::kNotPositiveDefinite:
            return "the matrix is not positive definite";
        case Status::kNotFinite:
            return "the solution is not finite";
        // Leaves the switch for the shared text below, which also answers for a value outside the
        // enum.
        case Status::kFailed:
            break;
    }
    return "the sparse solver failed";
}

Status SolveGeneral(const OneBasedCsr& a, const double* rhs, double* solution) {
    LuFactorization lu;
    const Status factorised = lu.Factorize(a);
    // A failed factorisation passes its own status on, so a singular matrix is reported as such
    // and not as a failed solve.
    if (factorised != Status::kSolved) return factorised;
    return lu.Solve(rhs, solution);
}

Status SolveSymmetricPositive(const OneBasedCsr& a, const double* rhs, double* solution) {
    const int n = a.order;
    if (n == 0) return Status::kSolved;

    // Counts the entries to keep, because the triplet matrix needs its capacity up front. The
    // copying loop must apply the same test, or k would not end at upper.
    size_t upper = 0;
    for (int i = 0; i < n; ++i)
        for (int j = a.rowIndex[i] - 1; j < a.rowIndex[i + 1] - 1; ++j)
            if (a.columns[j] - 1 >= i) ++upper;

    const dense_numerics::SingleThreadedBlas oneThread;  // bit-identical factors on any machine
    CholmodObjects c;
    // The upper triangle as triplets stored with stype > 0 (upper part holds the matrix);
    // converting to compressed form sums repeated entries.
    c.triplet = cholmod_allocate_triplet(n, n, upper > 0 ? upper : 1, 1, CHOLMOD_REAL, &c.common);
    if (!c.triplet) return Status::kFailed;
    // The cholmod_ functions without the l_ prefix use int indices, which makes these casts right.
    int* ti = static_cast<int*>(c.triplet->i);
    int* tj = static_cast<int*>(c.triplet->j);
    double* tx = static_cast<double*>(c.triplet->x);
    size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = a.rowIndex[i] - 1; j < a.rowIndex[i + 1] - 1; ++j)
            if (a.columns[j] - 1 >= i) {
                ti[k] = i;
                tj[k] = a.columns[j] - 1;
                tx[k] = a.values[j];
                ++k;
            }
    // Allocation sets the capacity but leaves the entry count at zero, so it must be set before
    // the conversion.
    c.triplet->nnz = upper;
    c.matrix = cholmod_triplet_to_sparse(c.triplet, upper, &c.common);
    if (!c.matrix) return Status::kFailed;

    c.factor = cholmod_analyze(c.matrix, &c.common);
    if (!c.factor) return Status::kFailed;
    cholmod_factorize(c.matrix, c.factor, &c.common);
    // CHOLMOD_NOT_POSDEF is a positive warning code that the error test below would let through,
    // so it is checked first. minor equals n after a complete factorisation and otherwise names
    // the column where it stopped.
    if (c.common.status == CHOLMOD_NOT_POSDEF || c.factor->minor < c.factor->n) return Status::kNotPositiveDefinite;
    if (c.common.status < CHOLMOD_OK) return Status::kFailed;

    c.rhs = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, &c.common);
    if (!c.rhs) return Status::kFailed;
    std::memcpy(c.rhs->x, rhs, sizeof(double) * static_cast<size_t>(n));
    // CHOLMOD allocates the result itself and rhs was copied above, so the caller's two arrays may
    // overlap.
    c.solution = cholmod_solve(CHOLMOD_A, c.factor, c.rhs, &c.common);
    if (!c.solution) return Status::kFailed;
    const double* xs = static_cast<const double*>(c.solution->x);
    return Commit(std::vector<double>(xs, xs + n), solution);
}

}  // namespace sparse_direct
