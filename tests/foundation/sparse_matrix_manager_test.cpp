/*
 * Builds compressed sparse matrices row by row and checks the column, value and row-start arrays
 * after each step. The fixture supplies an empty 4 x 4 matrix together with its capacity, which
 * callers carry along and pass back in, because an append or insert may enlarge the arrays. Row
 * starts are one-based, and the last one equals nnz + 1. A separate test covers deep copying and
 * freeing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/sparse_linear_system_solver.h"
#include "foundation/sparse_matrix_manager.h"

namespace {

std::vector<int> Starts(const CsrMatrix& m) { return std::vector<int>(m.rowIndex, m.rowIndex + m.rows + 1); }
std::vector<int> Columns(const CsrMatrix& m) { return std::vector<int>(m.columns, m.columns + m.nnz); }
std::vector<double> Values(const CsrMatrix& m) { return std::vector<double>(m.values, m.values + m.nnz); }

class SparseBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's record has no initializer, so it is zeroed before InitMatrix gives it
        // arrays.
        CTWSparseMatrixManager::ZeroMatrix(&m);
        capacity = CTWSparseMatrixManager::InitMatrix(&m, 4, 4);
    }
    void TearDown() override {
        std::free(m.values);
        std::free(m.columns);
        std::free(m.rowIndex);
    }
    CsrMatrix m;
    int capacity = 0;
};

TEST_F(SparseBuilder, InitShapesEmptyRecord) {
    EXPECT_EQ(capacity, 32);
    EXPECT_EQ(m.nnz, 0);
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST_F(SparseBuilder, DenseRowsAppendWithGapsAndRefuseBadRows) {
    // The zero and the 1e-11 are both dropped, which leaves 2.5 and -3 in one-based columns 2 and
    // 4.
    const double row0[] = {0, 2.5, 1e-11, -3};
    int cap = 0;
    ASSERT_EQ(CTWSparseMatrixManager::AppendDenseRow(row0, 4, 0, &m, capacity, &cap, 1.5), 0);
    EXPECT_EQ(Columns(m), (std::vector<int>{2, 4}));
    EXPECT_EQ(Values(m), (std::vector<double>{2.5, -3}));
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 3, 3, 3, 3}));

    const double row2[] = {1, 0, 0, 0};
    ASSERT_EQ(CTWSparseMatrixManager::AppendDenseRow(row2, 4, 2, &m, cap, &cap, 1.5), 0);
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 3, 3, 4, 4}));  // row 1 stays empty

    // Row 0 lies behind row 2, the last one filled, so the append is refused with -2. The
    // five-value row exceeds the four columns and gives -1. Neither call may change the matrix, as
    // the checks below confirm.
    EXPECT_EQ(CTWSparseMatrixManager::AppendDenseRow(row0, 4, 0, &m, cap, &cap, 1.5), -2);
    const double tooLong[] = {1, 1, 1, 1, 1};
    EXPECT_EQ(CTWSparseMatrixManager::AppendDenseRow(tooLong, 5, 3, &m, cap, &cap, 1.5), -1);
    EXPECT_EQ(m.nnz, 3);
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 3, 3, 4, 4}));
}

TEST_F(SparseBuilder, InsertPutsNewEntriesBeforeTheRowsOwn) {
    const double row1[] = {0, 0, 7, 0};
    const double row3[] = {0, 0, 0, 9};
    int cap = capacity;
    ASSERT_EQ(CTWSparseMatrixManager::AppendDenseRow(row1, 4, 1, &m, cap, &cap, 1.5), 0);
    ASSERT_EQ(CTWSparseMatrixManager::AppendDenseRow(row3, 4, 3, &m, cap, &cap, 1.5), 0);
    const double extra[] = {5};
    const int extraColumn[] = {1};
    // The new entry goes ahead of the 7 already in row 1, and the starts of rows 2 and 3 move up
    // by one, from 2 to 3. The entry of row 3 is shifted, not lost.
    ASSERT_EQ(CTWSparseMatrixManager::InsertSparseRow(extra, extraColumn, 1, 1, &m, cap, &cap, 1.5), 0);
    EXPECT_EQ(Columns(m), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(Values(m), (std::vector<double>{5, 7, 9}));
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 1, 3, 3, 4}));
    const double dense0[] = {0, 4, 0, 0};
    ASSERT_EQ(CTWSparseMatrixManager::InsertDenseRow(dense0, 4, 0, &m, cap, &cap, 1.5), 0);
    EXPECT_EQ(Columns(m), (std::vector<int>{2, 1, 3, 4}));
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 2, 4, 4, 5}));
}

TEST_F(SparseBuilder, CapacityGrowsGeometrically) {
    std::vector<double> values(20, 1.0);
    std::vector<int> columns(20, 1);
    // The larger matrix is released by hand and a small one built in its place. The framework
    // calls TearDown again after the body, so m must own fresh arrays by then.
    TearDown();
    CTWSparseMatrixManager::ZeroMatrix(&m);
    CTWSparseMatrixManager::InitMatrix(&m, 1, 1);  // capacity 8
    int cap = 0;
    ASSERT_EQ(CTWSparseMatrixManager::AppendSparseRow(values.data(), columns.data(), 20, 0, &m, 8, &cap, 1.5), 0);
    // Both growth steps fit truncating capacity times 1.5 and adding one: 12 + 1 = 13, then 19 + 1
    // = 20. All twenty entries name column 1 and are still stored separately.
    EXPECT_EQ(cap, 20);  // 8 -> 13 -> 20
    EXPECT_EQ(m.nnz, 20);
    EXPECT_EQ(CTWSparseMatrixManager::ShrinkToFit(&m, cap), 20);
}

TEST_F(SparseBuilder, AppendRowInOrderKeepsLeadingEmptyRowsAndFillsSkippedOnes) {
    const double v[] = {1, 2};
    const int c[] = {1, 2};
    int cap = capacity;
    ASSERT_EQ(CTWSparseMatrixManager::AppendRowInOrder(v, c, 2, 2, &m, cap, &cap, 1.5), 0);
    ASSERT_EQ(CTWSparseMatrixManager::AppendRowInOrder(v, c, 0, 3, &m, cap, &cap, 1.5), 0);
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 1, 1, 3, 3}));

    TearDown();
    CTWSparseMatrixManager::ZeroMatrix(&m);
    cap = CTWSparseMatrixManager::InitMatrix(&m, 4, 4);
    ASSERT_EQ(CTWSparseMatrixManager::AppendRowInOrder(v, c, 1, 0, &m, cap, &cap, 1.5), 0);
    // Rows 1 and 2 were skipped, so both start at 2, where row 0 ended, and the two entries of row
    // 3 bring the last start to 4.
    ASSERT_EQ(CTWSparseMatrixManager::AppendRowInOrder(v, c, 2, 3, &m, cap, &cap, 1.5), 0);
    EXPECT_EQ(Starts(m), (std::vector<int>{1, 2, 2, 2, 4}));
}

TEST(SparseRecord, CopyOwnsItsArraysAndFreeNullsThePointer) {
    CsrMatrix* source = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    int cap = CTWSparseMatrixManager::InitMatrix(source, 2, 2);
    const double row[] = {3, 4};
    CTWSparseMatrixManager::AppendDenseRow(row, 2, 0, source, cap, &cap, 1.5);
    CsrMatrix copy{};
    EXPECT_EQ(CTWSparseLinearSystemSolver::CopyMatrix(&copy, nullptr), -1);
    ASSERT_EQ(CTWSparseLinearSystemSolver::CopyMatrix(&copy, source), 0);
    CTWSparseMatrixManager::FreeMatrix(&source);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(CTWSparseLinearSystemSolver::FreeMatrix(&source), 0);
    // Read after the source was freed, so these values can only come from arrays the copy owns.
    EXPECT_EQ(Values(copy), (std::vector<double>{3, 4}));
    EXPECT_EQ(Starts(copy), (std::vector<int>{1, 3, 3}));
    std::free(copy.values);
    std::free(copy.columns);
    std::free(copy.rowIndex);
}

}  // namespace
