/*
 * Checks the dense matrix routines and the L1 solver on small systems whose answers can be worked
 * out by hand, then compares large BLAS products under different thread counts. Dense owns
 * row-major storage and exposes it as the record the routines take. OverDetermined builds a system
 * from a known answer and reduces it to normal equations, which both the direct solves and L1Run
 * use. Operation records hold bare pointers, so the matrices and vectors behind them must stay
 * alive and in place during a call.
 */
#include <gtest/gtest.h>

#include <cblas.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/dense_matrix_operations.h"
#include "foundation/l1_norm_solver.h"

namespace {

// A matrix owned by the test.
struct Dense {
    // Declared before m because m takes its pointer from the filled vector. A copied Dense would
    // still point at the storage of the one it was copied from.
    std::vector<double> values;
    DenseMatrix m;
    // The record's order is data, columns, rows, the reverse of this constructor's rows, columns.
    Dense(int rows, int cols, std::vector<double> v) : values(std::move(v)), m{values.data(), cols, rows} {}
    Dense(int rows, int cols) : Dense(rows, cols, std::vector<double>(static_cast<size_t>(rows) * cols, 0.0)) {}
};

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
    // A fatal failure leaves only this helper, which keeps the loop from reading past the shorter
    // vector; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

// An over-determined 6 x 4 system whose exact answer is sparse.
struct OverDetermined {
    Dense a{6, 4, {2, 1, 0, 1, -1, 3, 1, 0, 0, 1, 4, -2, 1, 0, 1, 3, 3, -1, 2, 0, 0, 2, -1, 1}};
    std::vector<double> answer{0, 2, 0, -1};
    // Parentheses give six zeros; braces would give a single element of value 6.
    std::vector<double> b = std::vector<double>(6);
    Dense normal{4, 4};
    std::vector<double> rhs = std::vector<double>(4);

    explicit OverDetermined(bool noisy = false) {
        // b = A * answer, for example row 0: 2*0 + 1*2 + 0*0 + 1*(-1) = 1. The system is therefore
        // consistent until noise is added.
        DenseMatVecOp forward{&a.m, MatrixOpAsStored, answer.data(), b.data()};
        CTWDenseMatrix::MultiplyVectorBlas(&forward);
        // Noise has to go in after the forward product, which overwrites b, and before A^T b is
        // formed, or the right side would not carry it. The normal matrix depends on A alone.
        if (noisy) {
            b[0] += 0.3;
            b[3] -= 0.2;
            b[5] += 0.25;
        }
        CTWDenseMatrix::ComputeNormalMatrix(&a.m, &normal.m);
        DenseMatVecOp backward{&a.m, MatrixOpTransposed, b.data(), rhs.data()};
        CTWDenseMatrix::MultiplyVectorBlas(&backward);
    }
};

TEST(DenseMatrix, VectorProductsAgree) {
    Dense a(2, 3, {1, 2, 3, 4, 5, 6});
    using Product = int (*)(DenseMatVecOp*);
    // The three products must be interchangeable. Small integers keep the sums exact, so plain
    // equality works: transposed, the first element is 1*1 + 4*(-1) = -3; as stored, it is 1*1 +
    // 3*2 = 7.
    for (Product product : {CTWDenseMatrix::MultiplyVectorBlas, CTWDenseMatrix::MultiplyVectorBlasSwapped,
                            CTWDenseMatrix::MultiplyVector}) {
        const std::vector<double> x2 = {1, -1}, x3 = {1, 0, 2};
        std::vector<double> y3(3), y2(2);
        DenseMatVecOp transposed{&a.m, MatrixOpTransposed, x2.data(), y3.data()};
        EXPECT_EQ(product(&transposed), 0);
        EXPECT_EQ(y3, (std::vector<double>{-3, -3, -3}));
        DenseMatVecOp stored{&a.m, MatrixOpAsStored, x3.data(), y2.data()};
        EXPECT_EQ(product(&stored), 0);
        EXPECT_EQ(y2, (std::vector<double>{7, 16}));
    }
    // The BLAS products may overwrite their input.
    Dense square(2, 2, {1, 2, 3, 4});
    std::vector<double> x = {1, 1};
    // For real values the conjugate transpose is the transpose: {1 + 3, 2 + 4} = {4, 6}, where the
    // stored order would give {3, 7}.
    DenseMatVecOp inPlace{&square.m, MatrixOpConjugateTransposed, x.data(), x.data()};
    CTWDenseMatrix::MultiplyVectorBlas(&inPlace);
    EXPECT_EQ(x, (std::vector<double>{4, 6}));
}

TEST(DenseMatrix, MatrixProducts) {
    Dense a(2, 3, {1, 2, 3, 4, 5, 6});
    Dense b(2, 2, {1, 0, 1, 1});
    Dense p(3, 2);
    DenseMatMulOp atb{&a.m, &b.m, &p.m, MatrixOpTransposed, MatrixOpAsStored};
    EXPECT_EQ(CTWDenseMatrix::MultiplyMatrix(&atb), 0);
    const std::vector<double> expected = {5, 4, 7, 5, 9, 6};
    EXPECT_EQ(p.values, expected);
    // The transposed-A product ignores the record's codes.
    Dense q(3, 2);
    // Taken at their word, these codes would ask for a 2 x 3 times 2 x 2 product, whose inner
    // sizes do not match.
    DenseMatMulOp codesIgnored{&a.m, &b.m, &q.m, MatrixOpAsStored, MatrixOpAsStored};
    CTWDenseMatrix::MultiplyMatrixTransposedA(&codesIgnored);
    EXPECT_EQ(q.values, expected);
    // The normal matrix is A^T A.
    Dense ata(3, 3), normal(3, 3);
    DenseMatMulOp product{&a.m, &a.m, &ata.m, MatrixOpTransposed, MatrixOpAsStored};
    CTWDenseMatrix::MultiplyMatrix(&product);
    EXPECT_EQ(CTWDenseMatrix::ComputeNormalMatrix(&a.m, &normal.m), 0);
    EXPECT_EQ(normal.values, ata.values);
    EXPECT_EQ(CTWDenseMatrix::ComputeNormalMatrix(nullptr, &normal.m), -2);
    // Rows with zeros (a difference operator), and an infinity whose products with the row's zeros
    // are NaN, as the plain sum of every product gives them.
    const double inf = std::numeric_limits<double>::infinity();
    // Element 1 is column 0 times column 1: -1*1 + 0*(-1) + inf*0, which is NaN. Skipping zero
    // factors would give -1 instead. Element 6 checks the same rule below the diagonal, while
    // elements 4, 5 and 8 never meet the infinity and stay finite.
    Dense sparse(3, 3, {-1, 1, 0, 0, -1, 1, inf, 0, 0}), sparseNormal(3, 3);
    EXPECT_EQ(CTWDenseMatrix::ComputeNormalMatrix(&sparse.m, &sparseNormal.m), 0);
    EXPECT_EQ(sparseNormal.values[0], inf);
    EXPECT_TRUE(std::isnan(sparseNormal.values[1]));
    EXPECT_EQ(sparseNormal.values[4], 2.0);
    EXPECT_EQ(sparseNormal.values[5], -1.0);
    EXPECT_TRUE(std::isnan(sparseNormal.values[6]));
    EXPECT_EQ(sparseNormal.values[8], 1.0);
    // A product into one of its operands: B B^T into B.
    DenseMatMulOp aliased{&b.m, &b.m, &b.m, MatrixOpAsStored, MatrixOpTransposed};
    CTWDenseMatrix::MultiplyMatrix(&aliased);
    EXPECT_EQ(b.values, (std::vector<double>{1, 1, 1, 2}));
}

TEST(DenseMatrix, MeasuresSumsAndNormalisation) {
    Dense a(2, 3, {1, -2, 3, 0, 0, -1});
    EXPECT_EQ(CTWDenseMatrix::ComputeMeasure(&a.m, 0), 6.0);
    // Code 1 sums magnitudes, 1 + 2 + 3 + 1 = 7. Codes 2 and 3 both give the sum of squares, 1 + 4
    // + 9 + 1 = 15, with no square root. Code 5 yields 0.
    EXPECT_EQ(CTWDenseMatrix::ComputeMeasure(&a.m, 1), 7.0);
    EXPECT_EQ(CTWDenseMatrix::ComputeMeasure(&a.m, 2), 15.0);
    EXPECT_EQ(CTWDenseMatrix::ComputeMeasure(&a.m, 3), 15.0);
    EXPECT_EQ(CTWDenseMatrix::ComputeMeasure(&a.m, 5), 0.0);
    EXPECT_EQ(CTWDenseMatrix::ComputeVectorMeasure(a.values.data(), 6, 2), 15.0);
    EXPECT_FALSE(CTWDenseMatrix::IsSquare(nullptr));
    EXPECT_FALSE(CTWDenseMatrix::IsSquare(&a.m));

    Dense sum(2, 3);
    DenseAddOp add{&a.m, &a.m, &sum.m};
    CTWDenseMatrix::Add(&add);
    EXPECT_EQ(sum.values, (std::vector<double>{2, -4, 6, 0, 0, -2}));

    // The sum is 8, so the quotients are exact in binary and can be compared for equality, here
    // with input and output in the same array.
    std::vector<double> v = {1, 3, 4};
    EXPECT_EQ(CTWDenseMatrix::NormalizeToUnitSum(v.data(), 3, v.data()), 0);
    EXPECT_EQ(v, (std::vector<double>{0.125, 0.375, 0.5}));
    // A zero sum cannot be scaled to 1: the call prints a message, returns -1 and still overwrites
    // the output with the unscaled input.
    const std::vector<double> cancelling = {1, -1};
    std::vector<double> out = {9, 9};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTWDenseMatrix::NormalizeToUnitSum(cancelling.data(), 2, out.data()), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(out, cancelling);
}

TEST(DenseMatrix, SolvesTheNormalEquations) {
    OverDetermined s;
    std::vector<double> x(4);
    DenseSolveOp solve{&s.normal.m, s.rhs.data(), x.data(), MatrixOpAsStored};
    EXPECT_EQ(CTWDenseMatrix::Solve(&solve), 0);
    ExpectNear(x, s.answer, 1e-12);
    std::vector<double> y(4);
    // Uses the same matrix and right side again, so this also relies on the first solve having
    // left both unchanged.
    DenseSolveOp symmetric{&s.normal.m, s.rhs.data(), y.data(), MatrixOpAsStored};
    EXPECT_EQ(CTWDenseMatrix::SolveSymmetric(&symmetric), 0);
    ExpectNear(y, s.answer, 1e-12);

    // Transposed, and into the right-hand side itself.
    Dense a(3, 3, {2, 1, 0, 0, 3, 1, 1, 0, 4});
    const std::vector<double> known = {1, -2, 0.5};
    std::vector<double> b(3);
    // Builds b = A^T * known = {2.5, -5, 0}, so solving with the transposed code must lead back to
    // known.
    DenseMatVecOp transposedProduct{&a.m, MatrixOpTransposed, known.data(), b.data()};
    CTWDenseMatrix::MultiplyVector(&transposedProduct);
    DenseSolveOp inPlace{&a.m, b.data(), b.data(), MatrixOpTransposed};
    EXPECT_EQ(CTWDenseMatrix::Solve(&inPlace), 0);
    ExpectNear(b, known, 1e-14);
}

TEST(DenseMatrix, SingularSolvesFail) {
    Dense singular(3, 3, {1, 2, 0, 2, 4, 0, 0, 0, 1});  // symmetric, rank 2
    Dense notSquare(2, 3, {1, 0, 0, 0, 1, 0});
    using Solver = int (*)(DenseSolveOp*);
    for (Solver solve : {CTWDenseMatrix::Solve, CTWDenseMatrix::SolveSymmetric}) {
        for (DenseMatrix* m : {&singular.m, &notSquare.m}) {
            // The sevens show that a failed solve leaves the destination alone, whether the matrix
            // is singular or not square.
            std::vector<double> b = {1, 2, 3}, x = {7, 7, 7};
            DenseSolveOp op{m, b.data(), x.data(), MatrixOpAsStored};
            testing::internal::CaptureStdout();
            EXPECT_EQ(solve(&op), -1);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "Something's wrong in solving the linear system.\n");
            EXPECT_EQ(x, (std::vector<double>{7, 7, 7}));
        }
    }
}

// The L1 solver over the 4 unknowns of OverDetermined with given regularisers.
struct L1Run {
    explicit L1Run(bool noisy = false) : s(noisy) {}
    OverDetermined s;
    Dense rx{4, 4}, ry{4, 4};
    std::vector<double> x = std::vector<double>(4, 0.0);
    // Points into the members above, so it must be declared after them, and a copied L1Run would
    // still refer to the original. The -1 leaves the round limit to the solver, which writes 60
    // back into the record.
    L1NormProblem problem{&s.normal.m, s.rhs.data(), x.data(), -1, 0.0, &rx.m, &ry.m};
};

TEST(L1NormSolver, RecoversTheSparseAnswer) {
    // A sparsity prior (Rx = identity) and a first difference (Ry); the data fit the answer
    // exactly, so a small weight gives it back and a larger one only shrinks it a little.
    for (double weight : {0.0, 1e-3}) {
        L1Run run;
        // Step 5 walks the diagonal of a 4 x 4 matrix: indices 0, 5, 10, 15. In the difference
        // below, row i holds -1 at column i and 1 at column i + 1; the last row stays zero.
        for (int i = 0; i < 4; ++i) run.rx.values[i * 5] = 1;
        for (int i = 0; i < 3; ++i) {
            run.ry.values[i * 5] = -1;
            run.ry.values[i * 5 + 1] = 1;
        }
        run.problem.weight = weight;
        EXPECT_EQ(CTWL1NormSolver::Solve(&run.problem), 0);
        EXPECT_EQ(run.problem.maxIterations, 60);
        ExpectNear(run.x, run.s.answer, weight == 0.0 ? 1e-6 : 0.05);
    }
}

TEST(L1NormSolver, SparsityPriorPullsNoiseTowardsZero) {
    // With noisy data the least-squares answer has small non-zeros where the answer is 0;
    // an L1 prior on the values themselves shrinks them.
    std::vector<double> results[2];
    // Weight 0 gives the baseline without a prior. The difference regulariser stays all zeros, so
    // only the identity prior acts in the second run.
    const double weights[2] = {0.0, 0.01};
    for (int k = 0; k < 2; ++k) {
        L1Run run(true);
        for (int i = 0; i < 4; ++i) run.rx.values[i * 5] = 1;
        run.problem.weight = weights[k];
        ASSERT_EQ(CTWL1NormSolver::Solve(&run.problem), 0);
        results[k] = run.x;
    }
    // Unknowns 0 and 2 are zero in the true answer. The first bound makes sure that noise really
    // moved them, otherwise the shrink by a quarter would prove little.
    for (int i : {0, 2}) {
        EXPECT_GT(std::fabs(results[0][i]), 0.08);
        EXPECT_LT(std::fabs(results[1][i]), 0.75 * std::fabs(results[0][i]));
    }
    ExpectNear(results[1], {0, 2, 0, -1}, 0.1);
}

TEST(L1NormSolver, RunsNoRoundWhenNothingIsAsked) {
    struct Case {
        double weight;
        int maxIterations;
    };
    // Either a weight of 2 or a limit of 5 rounds is enough for the solver to return 0 with x as
    // it was, so a 0 does not prove that x was computed.
    for (const Case& c : {Case{2.0, 60}, Case{0.0, 5}}) {
        L1Run run;
        run.x = {0.5, 0.25, -1, 3};
        // Assigning to a vector may move its storage, so the pointer is taken again.
        run.problem.x = run.x.data();
        run.problem.weight = c.weight;
        run.problem.maxIterations = c.maxIterations;
        EXPECT_EQ(CTWL1NormSolver::Solve(&run.problem), 0);
        EXPECT_EQ(run.x, (std::vector<double>{0.5, 0.25, -1, 3}));
    }
}

TEST(L1NormSolver, SingularSystemStopsWithFailure) {
    L1Run run;
    run.s.normal.values.assign(16, 0.0);  // with zero regularisers the system is all zeros
    run.x = {1, 2, 3, 4};
    run.problem.x = run.x.data();
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTWL1NormSolver::Solve(&run.problem), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Something's wrong in solving the linear system.\n");
    EXPECT_EQ(run.x, (std::vector<double>{1, 2, 3, 4}));

    // The system is still singular, yet the result is -2 and not -1: the missing regulariser is
    // noticed before any solve.
    run.problem.regularizerY = nullptr;
    EXPECT_EQ(CTWL1NormSolver::Solve(&run.problem), -2);
}

}  // namespace

namespace {

TEST(DenseMatrix, BlasProductsAreBitIdenticalForAnyThreadCount) {
    // Shapes for which multi-threaded OpenBLAS splits its sums differently by thread count.
    const int m = 3000, n = 800, k = 1200;
    Dense a(m, n), tall(k, 200), b(k, 300);
    // Sines and cosines have inexact sums, so a different grouping of the additions would show up
    // in the last bits.
    for (int i = 0; i < m * n; ++i) a.values[i] = std::sin(0.37 * i);
    for (int i = 0; i < k * 200; ++i) tall.values[i] = std::sin(0.37 * i);
    for (int i = 0; i < k * 300; ++i) b.values[i] = std::cos(0.11 * i);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::cos(1.1 * i);
    auto run = [&](int threads, std::vector<double>& vector, std::vector<double>& matrix) {
        // This setting holds for the whole process, which is why the count found at the start is
        // put back before the comparisons.
        openblas_set_num_threads(threads);
        vector.assign(m, 0.0);
        DenseMatVecOp product{&a.m, MatrixOpAsStored, x.data(), vector.data()};
        CTWDenseMatrix::MultiplyVectorBlas(&product);
        Dense c(200, 300);
        DenseMatMulOp atb{&tall.m, &b.m, &c.m, MatrixOpTransposed, MatrixOpAsStored};
        CTWDenseMatrix::MultiplyMatrix(&atb);
        matrix = c.values;
    };
    const int original = openblas_get_num_threads();
    std::vector<double> v1, m1, v4, m4;
    run(1, v1, m1);
    run(4, v4, m4);
    openblas_set_num_threads(original);
    // Exact equality is intended: a tolerance would hide the rounding differences this test looks
    // for.
    EXPECT_EQ(v1, v4);
    EXPECT_EQ(m1, m4);
}

}  // namespace
