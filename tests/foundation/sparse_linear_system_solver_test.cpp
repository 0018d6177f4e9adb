/*
 * Checks the sparse matrix products, the image difference filters and the Euclidean norms against
 * small results worked out by hand. The product tests share a 2 x 2 matrix with one-based columns
 * and row starts. A larger blur matrix is multiplied under one and then four threads, and the
 * results must agree exactly, not just within a tolerance. Products and differences are also run
 * with the output laid over the input, so an implementation must not overwrite values it still has
 * to read.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/image_differences.h"
#include "foundation/sparse_linear_system_solver.h"
#include "foundation/sparse_row_accumulator.h"
#include "platform/sparse_kernels/sparse_kernels.h"

namespace {

// (1,1) = 2, (1,2) = 1, (2,2) = 3.
struct TwoByTwo {
    double values[3] = {2, 1, 3};
    int columns[3] = {1, 2, 2};
    // One-based row starts: row 0 owns entries 1 and 2, row 1 owns entry 3, and the final 4 is nnz
    // + 1. The record m points into these member arrays, so it is valid only while its TwoByTwo
    // lives.
    int rowIndex[3] = {1, 3, 4};
    CsrMatrix m{3, 2, 2, values, columns, rowIndex};
};

TEST(SparseProducts, TwoByTwoProductsAndAliasing) {
    TwoByTwo a;
    using Product = int (*)(SparseOperands*);
    struct Case {
        Product product;
        std::vector<double> expected;
    };
    const Case cases[] = {{CTWSparseLinearSystemSolver::Multiply, {3, 3}},
                          {CTWSparseLinearSystemSolver::MultiplyTranspose, {2, 4}},
                          {CTWSparseLinearSystemSolver::MultiplyPlain, {3, 3}}};
    for (const Case& c : cases) {
        std::vector<double> x = {1, 1}, y = {-7, -7};  // the output is overwritten, never read
        SparseOperands separate{&a.m, x.data(), y.data()};
        EXPECT_EQ(c.product(&separate), 0);
        EXPECT_EQ(y, c.expected);
        // Here x is input and output at once. A product that cleared its output before reading
        // would wipe x and give {0, 0}.
        SparseOperands aliased{&a.m, x.data(), x.data()};
        c.product(&aliased);
        EXPECT_EQ(x, c.expected);
    }
}

TEST(SparseProducts, Measures) {
    TwoByTwo a;
    EXPECT_EQ(CTWSparseLinearSystemSolver::ComputeMeasure(&a.m, 0), 4.0);
    EXPECT_EQ(CTWSparseLinearSystemSolver::ComputeMeasure(&a.m, 1), 6.0);
    // Measure 2 is the sum of squares, 4 + 1 + 9 = 14, while measure 0 is rows times columns and
    // an unknown number such as 7 gives 0.
    EXPECT_EQ(CTWSparseLinearSystemSolver::ComputeMeasure(&a.m, 2), 14.0);
    EXPECT_EQ(CTWSparseLinearSystemSolver::ComputeMeasure(&a.m, 3), 14.0);
    EXPECT_EQ(CTWSparseLinearSystemSolver::ComputeMeasure(&a.m, 7), 0.0);
    CsrMatrix shape{0, 3, 5, nullptr, nullptr, nullptr};
    EXPECT_EQ(CTWSparseLinearSystemSolver::ComputeMeasure(&shape, 0), 15.0);
}

TEST(SparseProducts, BitIdenticalForAnyThreadCount) {
    // A spatially varying 5 x 5 blur on a 97 x 61 plane with irregular values.
    const int w = 97, h = 61, n = w * h;
    std::vector<double> kernels(static_cast<size_t>(n) * 25);
    unsigned state = 12345;
    for (double& v : kernels) {
        state = state * 1103515245u + 12345u;
        v = (state >> 8) % 1000 / 997.0;
    }
    CsrMatrix m{};
    ASSERT_EQ(BuildPerPixelBlurMatrix(
                  w, h, 5, 5, [&](int x, int y) { return &kernels[(y * w + x) * 25]; }, &m),
              0);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(i * 0.37) + 0.01 * i;

    auto run = [&](int threads, std::vector<double>& ax, std::vector<double>& atx) {
        omp_set_num_threads(threads);
        ax.assign(n, 0);
        atx.assign(n, 0);
        sparse_kernels::MultiplyRows(n, m.values, m.columns, m.rowIndex, x.data(), ax.data());
        sparse_kernels::TransposedCsr t;
        // Build has to come before Multiply, and it runs after the thread count is set, so the
        // construction is tested under both counts too.
        t.Build(n, n, m.nnz, m.values, m.columns, m.rowIndex);
        t.Multiply(x.data(), atx.data());
    };
    std::vector<double> ax1, atx1, ax4, atx4;
    run(1, ax1, atx1);
    run(4, ax4, atx4);
    // The thread setting outlasts the run, so it is put back for the tests that follow.
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(ax1, ax4);
    EXPECT_EQ(atx1, atx4);

    // The cached transpose gives exactly the serial scatter's bits.
    std::vector<double> scatter(n);
    sparse_kernels::MultiplyTransposeScatter(n, n, m.values, m.columns, m.rowIndex, x.data(), scatter.data());
    EXPECT_EQ(scatter, atx1);
    std::free(m.values);
    std::free(m.columns);
    std::free(m.rowIndex);
}

TEST(ImageDifferences, LoopDifferencesAndBorders) {
    const std::vector<double> row = {1, 4, 9};
    std::vector<double> out(3);
    ComputeForwardDiffX(row.data(), out.data(), 3, 1);
    EXPECT_EQ(out, (std::vector<double>{3, 5, 0}));
    // The backward difference is previous minus current, so 1 - 4 = -3 and 4 - 9 = -5; the first
    // pixel has no predecessor and gets 0.
    ComputeBackwardDiffX(row.data(), out.data(), 3, 1);
    EXPECT_EQ(out, (std::vector<double>{0, -3, -5}));
    ComputeForwardDiffY(row.data(), out.data(), 3, 1);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0}));
    ComputeBackwardDiffY(row.data(), out.data(), 3, 1);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0}));

    // 2 x 3 plane, columns as rows: y differences.
    const std::vector<double> plane = {1, 2, 4, 8, 16, 32};
    std::vector<double> fy(6), by(6);
    ComputeForwardDiffY(plane.data(), fy.data(), 2, 3);
    EXPECT_EQ(fy, (std::vector<double>{3, 6, 12, 24, 0, 0}));
    ComputeBackwardDiffY(plane.data(), by.data(), 2, 3);
    EXPECT_EQ(by, (std::vector<double>{0, 0, -3, -6, -12, -24}));

    using Difference = void (*)(const double*, double*, unsigned, int);
    for (Difference diff : {ComputeForwardDiffX, ComputeBackwardDiffX, ComputeForwardDiffY, ComputeBackwardDiffY}) {
        std::vector<double> separate(6), inPlace = plane;
        diff(plane.data(), separate.data(), 2, 3);
        // In place, an ascending backward pass would read a neighbour it has already replaced, so
        // the old value must be kept or the scan reversed.
        diff(inPlace.data(), inPlace.data(), 2, 3);
        EXPECT_EQ(separate, inPlace);
    }
}

TEST(ImageDifferences, EuclideanNorms) {
    const double a[] = {3, 4}, b[] = {1, 1}, c[] = {4, 5};
    EXPECT_EQ(ComputeL2Norm(a, 2), 5.0);
    EXPECT_EQ(ComputeL2Distance(b, c, 2), 5.0);
    EXPECT_EQ(ComputeL2Norm(a, 0), 0.0);
    EXPECT_EQ(ComputeL2Distance(b, c, 0), 0.0);
}

}  // namespace
