/*
 * Solves two fixed 5 x 5 systems with the sparse solver and checks each answer by multiplying it
 * back. BuildMatrix copies the constant tables into heap blocks owned by a matrix record, Solve
 * runs the chosen solver on temporary vectors, and MatchesRightSide compares the product with the
 * right side. The symmetric check forms its product here from the stored triangle, while the
 * general one uses the solver class's own Multiply.
 */
#include "harness/sparse_linear_system_solver_tester.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/csr_matrix.h"
#include "foundation/malloc_array.h"
#include "foundation/sparse_linear_system_solver.h"

namespace {

constexpr int kOrder = 5;

// The symmetric system by its upper triangle: nine entries, the row starts closing at ten.
const double kSymmetricValues[] = {9, 1.5, 6, 0.75, 3, 0.5, 12, 0.625, 32};
const int kSymmetricColumns[] = {1, 2, 3, 4, 5, 2, 3, 4, 5};
// Row r holds the entries from its start up to the one before the next start, counted from 1: row
// 1 has entries 1 to 5, and rows 2 to 5 have one each.
const int kSymmetricRowIndex[] = {1, 6, 7, 8, 9, 10};
const double kSymmetricRightSide[] = {1, 2, 3, 4, 5};

const double kGeneralValues[] = {1, -1, -1, 1, -1, 1, -2, 1, -1, 2, -1, -1, -3};
const int kGeneralColumns[] = {1, 3, 1, 2, 4, 2, 3, 5, 3, 4, 5, 4, 5};
// Row 2 holds entries 3 to 5, which read -x1 + x2 - x4 = 1; the solution (-1, 1, 0, 1, -1) meets
// it as 1 + 1 - 1.
const int kGeneralRowIndex[] = {1, 3, 6, 9, 12, 14};
const double kGeneralRightSide[] = {-1, 1, 0, 3, 2};

// The length is deduced from the table, so the copy cannot differ from it in size. The result is
// empty when memory is short, which callers must test.
template <class T, size_t N>
MallocArray<T> HeapCopy(const T (&table)[N]) {
    MallocArray<T> copy = AllocateMallocArray<T>(N);
    if (copy) std::memcpy(copy.get(), table, sizeof(table));
    return copy;
}

// Fills the record with heap copies of the tables; false when memory is short.
template <size_t N>
bool BuildMatrix(const double (&values)[N], const int (&columns)[N], const int (&rowIndex)[kOrder + 1],
                 CsrMatrix* matrix) {
    MallocArray<double> v = HeapCopy(values);
    MallocArray<int> c = HeapCopy(columns);
    MallocArray<int> r = HeapCopy(rowIndex);
    // All three copies are tested before any is released, so on a shortage the record stays
    // unchanged and the copies already made are freed on return.
    if (!v || !c || !r) return false;
    matrix->nnz = static_cast<int>(N);
    matrix->rows = matrix->cols = kOrder;
    // From here the record owns the blocks and this function no longer frees them.
    matrix->values = v.release();
    matrix->columns = c.release();
    matrix->rowIndex = r.release();
    return true;
}

// Solves matrix * solution = rightSide with the given solve.
int Solve(int (*solve)(SparseOperands*), CsrMatrix* matrix, const double (&rightSide)[kOrder],
          double solution[kOrder]) {
    MallocArray<double> input = HeapCopy(rightSide);
    MallocArray<double> output = AllocateMallocArray<double>(kOrder);
    if (!input || !output) return CTWSparseLinearSystemSolverTester::kSolverTestNoMemory;
    std::memset(output.get(), 0, sizeof(double) * kOrder);
    SparseOperands operands{matrix, input.get(), output.get()};
    if (solve(&operands) != 0) return CTWSparseLinearSystemSolverTester::kSolverTestSolveFailed;
    // The caller's array is written only after a successful solve; on failure it keeps its old
    // contents.
    std::memcpy(solution, output.get(), sizeof(double) * kOrder);
    return CTWSparseLinearSystemSolverTester::kSolverTestOk;
}

// True when product matches the right side to rounding; otherwise prints which row differs.
bool MatchesRightSide(const double product[kOrder], const double (&rightSide)[kOrder]) {
    // The tolerance grows with the right side: 1e-9 for 0 and 6e-9 for 5. The test is written as a
    // negated <= so that a NaN, for which every such comparison is false, counts as a mismatch.
    for (int i = 0; i < kOrder; ++i)
        if (!(std::fabs(product[i] - rightSide[i]) <= 1e-9 * (1.0 + std::fabs(rightSide[i])))) {
            std::printf("The solution does not satisfy row %d of the system.\n", i + 1);
            return false;
        }
    return true;
}

}  // namespace

int CTWSparseLinearSystemSolverTester::SolveSymmetricSystem(double solution[5]) {
    ScopedCsrMatrix matrix;
    if (!BuildMatrix(kSymmetricValues, kSymmetricColumns, kSymmetricRowIndex, matrix.get())) return kSolverTestNoMemory;
    return Solve(&CTWSparseLinearSystemSolver::SolveSymmetricPositive, matrix.get(), kSymmetricRightSide, solution);
}

int CTWSparseLinearSystemSolverTester::SolveGeneralSystem(double solution[5], double product[5]) {
    ScopedCsrMatrix matrix;
    if (!BuildMatrix(kGeneralValues, kGeneralColumns, kGeneralRowIndex, matrix.get())) return kSolverTestNoMemory;
    const int solved = Solve(&CTWSparseLinearSystemSolver::SolveGeneral, matrix.get(), kGeneralRightSide, solution);
    if (solved != kSolverTestOk) return solved;

    // The solution has already been handed out by now, so a failure below leaves it filled and
    // product unwritten.
    MallocArray<double> input = AllocateMallocArray<double>(kOrder);
    MallocArray<double> output = AllocateMallocArray<double>(kOrder);
    if (!input || !output) return kSolverTestNoMemory;
    std::memcpy(input.get(), solution, sizeof(double) * kOrder);
    SparseOperands operands{matrix.get(), input.get(), output.get()};
    if (CTWSparseLinearSystemSolver::Multiply(&operands) != 0) return kSolverTestSolveFailed;
    std::memcpy(product, output.get(), sizeof(double) * kOrder);
    return kSolverTestOk;
}

int CTWSparseLinearSystemSolverTester::RunSymmetricSolveTest() {
    double solution[kOrder];
    const int result = SolveSymmetricSystem(solution);
    if (result != kSolverTestOk) return result;
    // The whole symmetric matrix times the solution: each stored entry above the diagonal
    // stands for its mirror image too.
    double product[kOrder] = {};
    // The tables count from 1 and the arrays from 0, hence the subtractions of 1 from row starts
    // and columns.
    for (int row = 0; row < kOrder; ++row)
        for (int k = kSymmetricRowIndex[row] - 1; k < kSymmetricRowIndex[row + 1] - 1; ++k) {
            const int column = kSymmetricColumns[k] - 1;
            product[row] += kSymmetricValues[k] * solution[column];
            // A diagonal entry is its own mirror image and must count once. The entry 1.5 at (1,
            // 2) adds 1.5 x2 to row 1 and 1.5 x1 to row 2.
            if (column != row) product[column] += kSymmetricValues[k] * solution[row];
        }
    return MatchesRightSide(product, kSymmetricRightSide) ? kSolverTestOk : kSolverTestWrongProduct;
}

int CTWSparseLinearSystemSolverTester::RunGeneralSolveTest() {
    double solution[kOrder], product[kOrder];
    const int result = SolveGeneralSystem(solution, product);
    // The arrays are not initialised, so product may be read only after success.
    if (result != kSolverTestOk) return result;
    return MatchesRightSide(product, kGeneralRightSide) ? kSolverTestOk : kSolverTestWrongProduct;
}
