/*
 * Runs the general, Cholesky, triangular and FGMRES solvers on small matrices with known solutions
 * and on large grid matrices, and checks what they report and leave behind on failure. Many
 * right-hand sides are the matrix times a chosen solution, so the solver has to give that solution
 * back. Matrices are compressed rows with one-based indices, and a SparseOperands record carries
 * the matrix, the input vector and the output vector. The solvers share one signature, which lets
 * tables of cases loop over them.
 */
#include <gtest/gtest.h>

#include <cblas.h>

#include <cmath>
#include <vector>

#include "foundation/sparse_linear_system_solver.h"
#include "tests/support/laplacian_matrix.h"

namespace {

// A matrix owned by the test, built from dense rows (exact zeros are left out).
struct Csr {
    std::vector<double> values;
    std::vector<int> columns;
    // Row starts are one-based: the first is 1 and the last is the number of values plus 1.
    std::vector<int> rowIndex{1};
    // Points into the vectors above, so it is valid only while they live; a copied Csr would still
    // point into the original.
    CsrMatrix m{};

    // Appends the rows in order: {{2, 0}, {1, 3}} gives values 2, 1, 3, columns 1, 1, 2 and row
    // starts 1, 2, 4. The record is declared square, so each dense row must be as long as the
    // number of rows.
    explicit Csr(const std::vector<std::vector<double>>& dense) {
        for (const auto& row : dense) {
            for (size_t c = 0; c < row.size(); ++c)
                if (row[c] != 0.0) {
                    values.push_back(row[c]);
                    columns.push_back(static_cast<int>(c) + 1);
                }
            // A row of zeros adds no values, so its start is simply repeated.
            rowIndex.push_back(static_cast<int>(values.size()) + 1);
        }
        const int n = static_cast<int>(dense.size());
        m = {static_cast<int>(values.size()), n, n, values.data(), columns.data(), rowIndex.data()};
    }
};

using Solver = int (*)(SparseOperands*);

// Forms right-hand sides without the library's own Multiply, so an error there cannot hide one in
// a solver.
std::vector<double> Times(const std::vector<std::vector<double>>& a, const std::vector<double>& x) {
    std::vector<double> y(a.size(), 0.0);
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t c = 0; c < x.size(); ++c) y[r] += a[r][c] * x[c];
    return y;
}

// A size mismatch returns from this helper before the loop could read past the shorter vector; the
// calling test goes on.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

TEST(SparseSolvers, KnownSolutions) {
    const std::vector<std::vector<double>> spd = {{4, -1, 0, 1}, {-1, 5, 2, 0}, {0, 2, 6, -1}, {1, 0, -1, 3}};
    // The zero at (0, 0) rules out elimination that takes the diagonal entries as pivots in their
    // given order.
    const std::vector<std::vector<double>> general = {{0, 2, 0, 1}, {3, 0, -1, 0}, {1, 1, 4, 0}, {0, -2, 0, 5}};
    // Times the known solution this gives (2, 7, -7.5, 1.5). Forward substitution then returns 2 /
    // 2 = 1, (7 - 1) / -3 = -2, -7.5 + 8 = 0.5 and (1.5 + 1 - 1) / 0.5 = 3.
    const std::vector<std::vector<double>> lower = {{2, 0, 0, 0}, {1, -3, 0, 0}, {0, 4, 1, 0}, {-1, 0, 2, 0.5}};
    const std::vector<std::vector<double>> dominant = {{10, 1, 2, 0}, {-1, 8, 0, 3}, {2, 0, 9, -1}, {1, 1, 1, 7}};
    const std::vector<double> known = {1, -2, 0.5, 3};
    struct Case {
        const char* name;
        Solver solve;
        const std::vector<std::vector<double>>* a;
        double tolerance;
    };
    const Case cases[] = {
        {"general on SPD", CTWSparseLinearSystemSolver::SolveGeneral, &spd, 1e-12},
        {"general, zero diagonal", CTWSparseLinearSystemSolver::SolveGeneral, &general, 1e-12},
        {"Cholesky", CTWSparseLinearSystemSolver::SolveSymmetricPositive, &spd, 1e-12},
        {"triangular", CTWSparseLinearSystemSolver::SolveTriangular, &lower, 1e-14},
        {"FGMRES", CTWSparseLinearSystemSolver::SolveFgmres, &dominant, 1e-10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Csr a(*c.a);
        std::vector<double> b = Times(*c.a, known), x(4, 0.0);
        SparseOperands op{&a.m, b.data(), x.data()};
        EXPECT_EQ(c.solve(&op), 0);
        ExpectNear(x, known, c.tolerance);
        // The solution may overwrite the right-hand side.
        SparseOperands inPlace{&a.m, b.data(), b.data()};
        // Has to follow the separate solve, because it destroys b.
        EXPECT_EQ(c.solve(&inPlace), 0);
        ExpectNear(b, known, c.tolerance);
    }
}

TEST(SparseSolvers, DiagonalGeneralSolve) {
    Csr a({{2, 0}, {0, 2}});
    std::vector<double> b = {2, 4}, x(2);
    SparseOperands op{&a.m, b.data(), x.data()};
    EXPECT_EQ(CTWSparseLinearSystemSolver::SolveGeneral(&op), 0);
    EXPECT_EQ(x, (std::vector<double>{1, 2}));
}

TEST(SparseSolvers, SymmetricSolveReadsTheUpperTriangle) {
    // Stored as its upper triangle only, as a symmetric structure is usually given.
    Csr upper({{4, 1, 0}, {0, 3, -1}, {0, 0, 2}});
    const std::vector<std::vector<double>> full = {{4, 1, 0}, {1, 3, -1}, {0, -1, 2}};
    const std::vector<double> known = {0.5, -1, 2};
    // The full matrix gives b = (1, -4.5, 5). A solver that took the stored triangle for the whole
    // matrix would miss the entries below the diagonal and reach another solution.
    std::vector<double> b = Times(full, known), x(3);
    SparseOperands op{&upper.m, b.data(), x.data()};
    EXPECT_EQ(CTWSparseLinearSystemSolver::SolveSymmetricPositive(&op), 0);
    ExpectNear(x, known, 1e-12);
}

TEST(SparseSolvers, RepeatedAndUnsortedEntriesAreSummed) {
    // Row 0 holds (0,1) = 1 and (0,0) = 1 + 2; row 1 holds (1,0) = 9 (below the diagonal, so
    // the symmetric solve ignores it) and (1,1) = 4.
    std::vector<double> values = {1, 1, 2, 4, 9};
    // Row 0 owns entries 1 to 3 and row 1 entries 4 and 5; column 1 appears twice in row 0, after
    // column 2.
    std::vector<int> columns = {2, 1, 1, 2, 1}, rowIndex = {1, 4, 6};
    CsrMatrix m{5, 2, 2, values.data(), columns.data(), rowIndex.data()};
    struct Case {
        Solver solve;
        std::vector<double> b;  // the matrix as the solver reads it, times (1, 1)
    };
    const Case cases[] = {{CTWSparseLinearSystemSolver::SolveGeneral, {4, 13}},            // [[3, 1], [9, 4]]
                          {CTWSparseLinearSystemSolver::SolveSymmetricPositive, {4, 5}}};  // [[3, 1], [1, 4]]
    for (const Case& c : cases) {
        std::vector<double> b = c.b, x(2);
        SparseOperands op{&m, b.data(), x.data()};
        EXPECT_EQ(c.solve(&op), 0);
        ExpectNear(x, {1, 1}, 1e-12);
    }
}

TEST(SparseSolvers, FailuresAreReportedAndLeaveTheOutput) {
    const std::vector<std::vector<double>> singular = {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}};
    const std::vector<std::vector<double>> indefinite = {{1, 2}, {2, 1}};
    const std::vector<std::vector<double>> zeroDiagonal = {{1, 0, 0}, {1, 0, 0}, {0, 1, 1}};
    const std::vector<std::vector<double>> zeroRow = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    struct Case {
        const char* name;
        Solver solve;
        const std::vector<std::vector<double>>* a;
        int expected;
    };
    // Elimination on the singular matrix leaves a second pivot of 4 - 2 * 2 = 0, and on the
    // indefinite one 1 - 2 * 2 = -3, which has no real square root. Csr drops zeros, so the
    // triangular solver meets a diagonal entry that is absent, and FGMRES a row with no entries.
    const Case cases[] = {
        {"general, singular", CTWSparseLinearSystemSolver::SolveGeneral, &singular, -2},
        {"Cholesky, singular", CTWSparseLinearSystemSolver::SolveSymmetricPositive, &singular, -2},
        {"Cholesky, indefinite", CTWSparseLinearSystemSolver::SolveSymmetricPositive, &indefinite, -2},
        {"triangular, zero diagonal", CTWSparseLinearSystemSolver::SolveTriangular, &zeroDiagonal, -2},
        {"FGMRES, zero row", CTWSparseLinearSystemSolver::SolveFgmres, &zeroRow, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Csr a(*c.a);
        // The 7s mark an output that a failed solve has not touched.
        std::vector<double> b(c.a->size(), 1.0), x(c.a->size(), 7.0);
        SparseOperands op{&a.m, b.data(), x.data()};
        // A failing solve prints a message; the capture keeps it out of the test log and lets the
        // test require that it is not empty.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.solve(&op), c.expected);
        EXPECT_NE(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(x, std::vector<double>(c.a->size(), 7.0));
    }
}

TEST(SparseSolvers, FgmresReportsNoConvergence) {
    // A cyclic shift needs n steps of GMRES; 200 unknowns cannot converge within 150 steps.
    const int n = 200;
    std::vector<double> values(n, 1.0);
    std::vector<int> columns(n), rowIndex(n + 1);
    for (int i = 0; i < n; ++i) {
        // Row i holds a single 1 in the next column, and the last row wraps round to column 1. The
        // exact solution is therefore b moved on by one place, a 1 at index 1.
        columns[i] = (i + 1) % n + 1;
        rowIndex[i] = i + 1;
    }
    rowIndex[n] = n + 1;
    CsrMatrix m{n, n, n, values.data(), columns.data(), rowIndex.data()};
    std::vector<double> b(n, 0.0), x(n, 0.0);
    b[0] = 1.0;
    SparseOperands op{&m, b.data(), x.data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTWSparseLinearSystemSolver::SolveFgmres(&op), -3);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("did not converge"), std::string::npos);
    EXPECT_EQ(x, std::vector<double>(n, 0.0));
}

TEST(SparseSolvers, MalformedRecordsAreRefused) {
    Csr good({{2, 0}, {1, 3}});
    std::vector<double> b = {1, 1}, x = {5, 5};
    // These copies share the arrays of good, and each has one member replaced to break one rule.
    CsrMatrix notSquare = good.m;
    notSquare.cols = 3;
    // Column 3 lies outside a matrix of two columns.
    std::vector<int> badColumns = {1, 3, 2};
    CsrMatrix columnOutside = good.m;
    columnOutside.columns = badColumns.data();
    // The last start must be the number of values plus 1, here 4, so ending at 3 contradicts the
    // count.
    std::vector<int> badStarts = {1, 3, 3};
    CsrMatrix wrongEnd = good.m;
    wrongEnd.rowIndex = badStarts.data();
    for (CsrMatrix* m : {&notSquare, &columnOutside, &wrongEnd}) {
        for (Solver solve :
             {CTWSparseLinearSystemSolver::SolveGeneral, CTWSparseLinearSystemSolver::SolveSymmetricPositive,
              CTWSparseLinearSystemSolver::SolveTriangular, CTWSparseLinearSystemSolver::SolveFgmres}) {
            SparseOperands op{m, b.data(), x.data()};
            testing::internal::CaptureStdout();
            EXPECT_EQ(solve(&op), -1);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(x, (std::vector<double>{5, 5}));
        }
    }
    SparseOperands nullVector{&good.m, nullptr, x.data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTWSparseLinearSystemSolver::SolveGeneral(&nullVector), -1);
    testing::internal::GetCapturedStdout();
}

TEST(SparseSolvers, LargeLaplacianByAllSolvers) {
    const int n = 30 * 20;
    LaplacianPlusIdentity laplacian(30, 20);
    CsrMatrix& m = laplacian.m;
    std::vector<double> known(n), b(n);
    for (int i = 0; i < n; ++i) known[i] = std::sin(0.1 * i) + 0.5;
    // For a product the second member is the vector to multiply and the third receives the result.
    // The solves below go the other way, from b back to known.
    SparseOperands product{&m, known.data(), b.data()};
    CTWSparseLinearSystemSolver::Multiply(&product);
    // The triangular solver is left out, since a grid Laplacian has entries on both sides of the
    // diagonal.
    for (Solver solve : {CTWSparseLinearSystemSolver::SolveGeneral, CTWSparseLinearSystemSolver::SolveSymmetricPositive,
                         CTWSparseLinearSystemSolver::SolveFgmres}) {
        std::vector<double> x(n, 0.0);
        SparseOperands op{&m, b.data(), x.data()};
        EXPECT_EQ(solve(&op), 0);
        // FGMRES stops at a residual of 1e-4 of the initial one; the direct solves are exact.
        const double tolerance = solve == CTWSparseLinearSystemSolver::SolveFgmres ? 1e-3 : 1e-12;
        for (int i = 0; i < n; ++i) ASSERT_NEAR(x[i], known[i], tolerance) << i;
    }
}

TEST(SparseSolvers, DirectSolvesAreBitIdenticalForAnyThreadCount) {
    LaplacianPlusIdentity laplacian(200, 200);
    const int n = laplacian.m.rows;
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(0.01 * i);
    // The thread count is shared by the whole process, so the test puts it back for those that run
    // after it.
    const int original = openblas_get_num_threads();
    for (Solver solve :
         {CTWSparseLinearSystemSolver::SolveGeneral, CTWSparseLinearSystemSolver::SolveSymmetricPositive}) {
        std::vector<double> one(n), four(n);
        openblas_set_num_threads(1);
        SparseOperands a{&laplacian.m, b.data(), one.data()};
        ASSERT_EQ(solve(&a), 0);
        openblas_set_num_threads(4);
        SparseOperands c{&laplacian.m, b.data(), four.data()};
        ASSERT_EQ(solve(&c), 0);
        // Compared without tolerance, so dividing the work among threads must not change the
        // rounding of even one element.
        EXPECT_EQ(one, four);
    }
    openblas_set_num_threads(original);
}

}  // namespace
