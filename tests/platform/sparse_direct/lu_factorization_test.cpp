// The kept LU factorisation: solves many right-hand sides as the one-off solve does, reuses its
// analysis only for the same pattern, and reports singular matrices and calls out of order.
#include "platform/sparse_direct/lu_factorization.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sparse_direct::LuFactorization;
using sparse_direct::OneBasedCsr;
using sparse_direct::Status;

// A non-symmetric tridiagonal matrix with a diagonal of the given values.
struct Tridiagonal {
    std::vector<int> rowIndex, columns;
    std::vector<double> values;
    explicit Tridiagonal(const std::vector<double>& diagonal) {
        const int n = static_cast<int>(diagonal.size());
        rowIndex.push_back(1);
        for (int i = 0; i < n; ++i) {
            if (i > 0) columns.push_back(i), values.push_back(-1.0);
            columns.push_back(i + 1), values.push_back(diagonal[i]);
            if (i + 1 < n) columns.push_back(i + 2), values.push_back(-0.5);
            rowIndex.push_back(static_cast<int>(columns.size()) + 1);
        }
    }
    OneBasedCsr View() const {
        return {static_cast<int>(rowIndex.size()) - 1, rowIndex.data(), columns.data(), values.data()};
    }
};

TEST(LuFactorization, SolvesManyRightHandSidesAndReusesItsAnalysisForTheSamePattern) {
    const Tridiagonal a({4.0, 5.0, 6.0, 7.0, 8.0});
    LuFactorization lu;
    ASSERT_EQ(lu.Factorize(a.View()), Status::kSolved);
    EXPECT_FALSE(lu.ReusedAnalysis());
    for (const std::vector<double>& b : {std::vector<double>{1, 2, 3, 4, 5}, std::vector<double>{-1, 0, 7, 0, 2}}) {
        std::vector<double> once(5, 0.0), kept = b;  // the kept solve in place
        ASSERT_EQ(sparse_direct::SolveGeneral(a.View(), b.data(), once.data()), Status::kSolved);
        ASSERT_EQ(lu.Solve(kept.data(), kept.data()), Status::kSolved);
        EXPECT_EQ(kept, once);
    }

    // New values on the same pattern: analysis reused, the answer that of the new matrix.
    const Tridiagonal b({2.0, 3.0, 2.0, 3.0, 2.0});
    ASSERT_EQ(lu.Factorize(b.View()), Status::kSolved);
    EXPECT_TRUE(lu.ReusedAnalysis());
    const std::vector<double> rhs = {1, 1, 1, 1, 1};
    std::vector<double> reused(5), fresh(5);
    ASSERT_EQ(lu.Solve(rhs.data(), reused.data()), Status::kSolved);
    ASSERT_EQ(sparse_direct::SolveGeneral(b.View(), rhs.data(), fresh.data()), Status::kSolved);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(reused[i], fresh[i], 1e-14);

    // Another order: a fresh analysis.
    const Tridiagonal c({3.0, 3.0, 3.0});
    ASSERT_EQ(lu.Factorize(c.View()), Status::kSolved);
    EXPECT_FALSE(lu.ReusedAnalysis());
    EXPECT_EQ(lu.Order(), 3);
}

TEST(LuFactorization, SingularMatricesAndSolvesWithoutAFactorisation) {
    LuFactorization lu;
    const std::vector<double> rhs = {1, 1};
    std::vector<double> x = {9, 9};
    EXPECT_EQ(lu.Solve(rhs.data(), x.data()), Status::kFailed);

    const std::vector<int> rowIndex = {1, 3, 5}, columns = {1, 2, 1, 2};
    const std::vector<double> values = {1, 2, 2, 4};  // rank 1
    EXPECT_EQ(lu.Factorize({2, rowIndex.data(), columns.data(), values.data()}), Status::kSingular);
    EXPECT_EQ(lu.Order(), 0);
    EXPECT_EQ(lu.Solve(rhs.data(), x.data()), Status::kFailed);
    EXPECT_EQ(x, (std::vector<double>{9, 9}));
}

}  // namespace
