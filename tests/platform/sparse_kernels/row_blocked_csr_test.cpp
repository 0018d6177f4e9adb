// Transposed and normal products by row blocks: the same values as the serial scatter, the same
// bits at any thread count, and matrices that are not banded refused.
#include "platform/sparse_kernels/row_blocked_csr.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "platform/sparse_kernels/sparse_kernels.h"
#include "tests/support/kernel_field.h"

namespace {

struct BlurMatrix {
    CsrMatrix m{};
    BlurMatrix(int w, int h, int k) {
        const std::vector<double> grid = kernel_field::Field(w, h, k, k);
        EXPECT_EQ(BuildBlurMatrixFromKernelGrid(w, h, k, k, grid.data(), &m), 0);
    }
    ~BlurMatrix() { ReleaseCsrArrays(&m); }
};

}  // namespace

TEST(RowBlockedCsr, ProductsMatchTheSerialScatter) {
    // Blocks of 7 rows on a 13-pixel-wide picture: spans overlap several neighbours, and the
    // last block is short.
    BlurMatrix blur(13, 11, 5);
    const CsrMatrix& m = blur.m;
    sparse_kernels::RowBlockedCsr blocks;
    ASSERT_TRUE(blocks.Build(m.rows, m.cols, m.values, m.columns, m.rowIndex, 7, 100.0));
    const std::vector<double> x = kernel_field::Noise(13, 11, 1, 4);
    std::vector<double> ax(m.rows), expectedAx(m.rows), y(m.cols), expected(m.cols);

    blocks.MultiplyTransposed(x.data(), y.data());
    sparse_kernels::MultiplyTransposeScatter(m.rows, m.cols, m.values, m.columns, m.rowIndex, x.data(),
                                             expected.data());
    for (int j = 0; j < m.cols; ++j) EXPECT_NEAR(y[j], expected[j], 1e-14) << j;

    blocks.MultiplyNormal(x.data(), ax.data(), y.data());
    sparse_kernels::MultiplyRows(m.rows, m.values, m.columns, m.rowIndex, x.data(), expectedAx.data());
    EXPECT_EQ(ax, expectedAx);  // the rows' sums in stored order, as the plain product
    sparse_kernels::MultiplyTransposeScatter(m.rows, m.cols, m.values, m.columns, m.rowIndex, expectedAx.data(),
                                             expected.data());
    for (int j = 0; j < m.cols; ++j) EXPECT_NEAR(y[j], expected[j], 1e-14) << j;
}

TEST(RowBlockedCsr, TheSameBitsAtAnyThreadCount) {
    BlurMatrix blur(96, 80, 7);  // enough entries for a thread team
    const CsrMatrix& m = blur.m;
    sparse_kernels::RowBlockedCsr blocks;
    ASSERT_TRUE(blocks.Build(m.rows, m.cols, m.values, m.columns, m.rowIndex, 512));
    ASSERT_TRUE(blocks.Parallel());
    const std::vector<double> x = kernel_field::Noise(96, 80, 1, 9);
    std::vector<std::vector<double>> results;
    for (int threads : {1, 4, 7}) {
        omp_set_num_threads(threads);
        std::vector<double> ax(m.rows), y(m.cols), t(m.cols);
        blocks.MultiplyNormal(x.data(), ax.data(), y.data());
        blocks.MultiplyTransposed(x.data(), t.data());
        y.insert(y.end(), t.begin(), t.end());
        results.push_back(y);
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST(RowBlockedCsr, RefusesMatricesThatAreNotBanded) {
    // Every row reaches both ends of the columns: each block's span is the whole width.
    const int n = 64;
    std::vector<double> values;
    std::vector<int> columns, rowIndex{1};
    for (int i = 0; i < n; ++i) {
        values.insert(values.end(), {1.0, 1.0});
        columns.insert(columns.end(), {1, n});
        rowIndex.push_back(static_cast<int>(values.size()) + 1);
    }
    sparse_kernels::RowBlockedCsr blocks;
    EXPECT_FALSE(blocks.Build(n, n, values.data(), columns.data(), rowIndex.data(), 8, 4.0));
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(blocks.Build(n, n, values.data(), columns.data(), rowIndex.data(), 64, 4.0));  // one block
}
