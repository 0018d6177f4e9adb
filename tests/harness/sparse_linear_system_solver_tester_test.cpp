/*
 * Solves two fixed 5 x 5 systems through the tester and compares the results with values worked
 * out by hand, then checks that the self-checking entries succeed silently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "harness/sparse_linear_system_solver_tester.h"

namespace {

using Tester = CTWSparseLinearSystemSolverTester;

TEST(SparseLinearSystemSolverTester, SymmetricSystemFromItsUpperTriangle) {
    double x[5];
    ASSERT_EQ(Tester::SolveSymmetricSystem(x), Tester::kSolverTestOk);
    // Rows 2..5 give x_k = (b_k - a_1k x_1) / a_kk; row 1 then leaves 0.31875 x_1 = -11.76875.
    const double a1[5] = {9, 1.5, 6, 0.75, 3}, diagonal[5] = {9, 0.5, 12, 0.625, 32}, b[5] = {1, 2, 3, 4, 5};
    // This is the quotient of the line above with both sides times 160, about -36.92. The second
    // unknown is then (2 - 1.5 * x1) / 0.5, about 114.76.
    const double x1 = -1883.0 / 51.0;
    EXPECT_NEAR(x[0], x1, 1e-9);
    for (int k = 1; k < 5; ++k) EXPECT_NEAR(x[k], (b[k] - a1[k] * x1) / diagonal[k], 1e-9) << k;
}

TEST(SparseLinearSystemSolverTester, GeneralSystemAndTheProductGiveTheRightSideBack) {
    double x[5], product[5];
    ASSERT_EQ(Tester::SolveGeneralSystem(x, product), Tester::kSolverTestOk);
    // The product is compared with the right side as well, so a wrong solution and a wrong
    // multiplication are told apart.
    const double solution[5] = {-1, 1, 0, 1, -1}, rightSide[5] = {-1, 1, 0, 3, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(x[i], solution[i], 1e-12) << i;
        EXPECT_NEAR(product[i], rightSide[i], 1e-12) << i;
    }
}

TEST(SparseLinearSystemSolverTester, EntriesCheckTheirResultsAndPrintNothing) {
    for (int (*entry)() : {&Tester::RunSymmetricSolveTest, &Tester::RunGeneralSolveTest}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(entry(), Tester::kSolverTestOk);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
