/*
 * Builds matrices from small kernels and checks that multiplying them by a flattened image equals
 * filtering the image directly with clamped edges. A second group turns this round: the image
 * supplies the matrix rows and the kernel is the unknown to be solved for. Build passes the same
 * parameters to whichever builder is under test, the results land in BuiltCsr or BuiltDense, which
 * free them, and Direct gives the independent reference for both groups. Row starts and columns of
 * the sparse matrices count from 1, so 1 is subtracted before they index an array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/dense_matrix_operations.h"
#include "foundation/image_to_matrix.h"
#include "foundation/kernel_to_matrix.h"
#include "foundation/sparse_linear_system_solver.h"

namespace {

// A CsrMatrix record filled by a builder, freed with its arrays at the end.
struct BuiltCsr {
    // Starts with null arrays, so the destructor has nothing to free when a builder refuses. The
    // record owns its arrays and must not be copied, or they would be freed twice.
    CsrMatrix m{};
    ~BuiltCsr() {
        std::free(m.values);
        std::free(m.columns);
        std::free(m.rowIndex);
    }
    // r counts from 0, but the columns returned count from 1 as stored. With three entries in each
    // row, row 1 runs from rowIndex 4 to 7, which is j = 3 to 5. Values are appended, so callers
    // clear the vector between rows.
    std::vector<int> Row(int r, std::vector<double>* values = nullptr) const {
        std::vector<int> columns;
        for (int j = m.rowIndex[r] - 1; j < m.rowIndex[r + 1] - 1; ++j) {
            columns.push_back(m.columns[j]);
            if (values) values->push_back(m.values[j]);
        }
        return columns;
    }
};

struct BuiltDense {
    DenseMatrix m{nullptr, 0, 0};
    ~BuiltDense() { std::free(m.data); }
};

using Builder = int (*)(KernelMatrixParams*);

// The kernel is stored row by row, kW values to a row. The output is untyped because the sparse
// builders fill a CsrMatrix and the dense one a DenseMatrix. Border code 2 clamps at the edge.
int Build(Builder builder, const std::vector<double>& kernel, int kW, int kH, int w, int h, void* out, int flip,
          int border = 2) {
    KernelMatrixParams params{kernel.data(), kW, kH, w, h, out, flip, border};
    return builder(&params);
}

// hi is one past the last valid index: Clamp(7, 7) gives 6 and Clamp(-1, 7) gives 0.
int Clamp(int v, int hi) { return std::min(std::max(v, 0), hi - 1); }

// Direct convolution (flip 1) or correlation (flip 0) with the edge clamped.
std::vector<double> Direct(const std::vector<double>& image, int w, int h, const std::vector<double>& k, int kW, int kH,
                           int flip) {
    std::vector<double> out(image.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int v = 0; v < kH; ++v)
                for (int u = 0; u < kW; ++u) {
                    // The two anchors differ so that an even kernel covers the same pixels either
                    // way. With kW = 4, convolution visits x + 2 down to x - 1 and correlation x -
                    // 1 up to x + 2; with an odd side both anchors are the middle tap.
                    const int xx = flip == 1 ? x + kW / 2 - u : x - (kW - 1) / 2 + u;
                    const int yy = flip == 1 ? y + kH / 2 - v : y - (kH - 1) / 2 + v;
                    out[y * w + x] += k[v * kW + u] * image[Clamp(yy, h) * w + Clamp(xx, w)];
                }
    return out;
}

TEST(ConvolutionMatrices, EqualDirectConvolution) {
    const int w = 7, h = 5, kW = 4, kH = 3;  // even and odd kernel sides
    std::vector<double> image(w * h), kernel(kW * kH);
    for (int i = 0; i < w * h; ++i) image[i] = std::sin(1.3 * i) + 0.1 * i;
    // The values have no mirror symmetry, so a kernel applied the wrong way round gives different
    // sums.
    for (int i = 0; i < kW * kH; ++i) kernel[i] = 0.05 * (i + 1) * (i % 3 == 1 ? -1 : 1);
    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip);
        const std::vector<double> expected = Direct(image, w, h, kernel, kW, kH, flip);
        // These three store clamped taps differently, as separate, merged or cancelled entries,
        // yet all must act as the same operator.
        for (Builder builder : {CTWKernel2Matrix::BuildSparse, CTWKernel2Matrix::BuildSparseMerged,
                                CTWKernel2Matrix::BuildSparseCompact}) {
            BuiltCsr a;
            ASSERT_EQ(Build(builder, kernel, kW, kH, w, h, &a.m, flip), 0);
            EXPECT_EQ(a.m.rows, w * h);
            EXPECT_EQ(a.m.cols, w * h);
            // The last row start is one past the final entry, counted from 1.
            EXPECT_EQ(a.m.rowIndex[w * h], a.m.nnz + 1);
            std::vector<double> out(w * h);
            SparseOperands op{&a.m, image.data(), out.data()};
            CTWSparseLinearSystemSolver::Multiply(&op);
            for (int i = 0; i < w * h; ++i) EXPECT_NEAR(out[i], expected[i], 1e-12) << i;
        }
        BuiltDense dense;
        ASSERT_EQ(Build(CTWKernel2Matrix::BuildDense, kernel, kW, kH, w, h, &dense.m, flip), 0);
        ASSERT_EQ(dense.m.rows, w * h);
        std::vector<double> out(w * h);
        DenseMatVecOp op{&dense.m, MatrixOpAsStored, image.data(), out.data()};
        CTWDenseMatrix::MultiplyVector(&op);
        for (int i = 0; i < w * h; ++i) EXPECT_NEAR(out[i], expected[i], 1e-12) << i;

        // The variant holds exactly the upper triangle (diagonal included) of the same matrix.
        BuiltCsr upper;
        ASSERT_EQ(Build(CTWKernel2Matrix::BuildSparseVariant, kernel, kW, kH, w, h, &upper.m, flip), 0);
        std::vector<double> fromVariant(w * h), fromDense(w * h, 0.0);
        SparseOperands variant{&upper.m, image.data(), fromVariant.data()};
        CTWSparseLinearSystemSolver::Multiply(&variant);
        // Sums the dense row from the diagonal rightwards. The dense matrix is stored by rows, w *
        // h = 35 values each, so entry (r, c) is at r * 35 + c.
        for (int r = 0; r < w * h; ++r)
            for (int c = r; c < w * h; ++c) fromDense[r] += dense.m.data[r * w * h + c] * image[c];
        for (int i = 0; i < w * h; ++i) EXPECT_NEAR(fromVariant[i], fromDense[i], 1e-12) << i;
    }
}

TEST(ConvolutionMatrices, RowsOfAThreeTapKernel) {
    const double a = 0.5, b = 0.25, c = 2;
    const std::vector<double> kernel = {a, b, c};
    BuiltCsr separate, merged, variant, flipped;
    Build(CTWKernel2Matrix::BuildSparse, kernel, 3, 1, 4, 1, &separate.m, 0);
    Build(CTWKernel2Matrix::BuildSparseMerged, kernel, 3, 1, 4, 1, &merged.m, 0);
    Build(CTWKernel2Matrix::BuildSparseVariant, kernel, 3, 1, 4, 1, &variant.m, 0);
    Build(CTWKernel2Matrix::BuildSparse, kernel, 3, 1, 4, 1, &flipped.m, 1);
    std::vector<double> values;
    // The taps of pixel 0 fall on pixels -1, 0 and 1. The first clamps to 0, so column 1 appears
    // twice, with a and b kept apart.
    EXPECT_EQ(separate.Row(0, &values), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(values, (std::vector<double>{a, b, c}));
    values.clear();
    // Here the two entries on column 1 become one, 0.5 + 0.25 = 0.75.
    EXPECT_EQ(merged.Row(0, &values), (std::vector<int>{1, 2}));
    EXPECT_EQ(values, (std::vector<double>{a + b, c}));
    EXPECT_EQ(variant.Row(0), (std::vector<int>{1, 1, 2}));
    // The full row has columns 3, 4, 4; column 3 lies left of the diagonal and is dropped.
    EXPECT_EQ(variant.Row(3), (std::vector<int>{4, 4}));  // b and c clamp to pixel 3
    EXPECT_EQ(separate.Row(3), (std::vector<int>{3, 4, 4}));
    values.clear();
    // Convolution puts the last tap on the left neighbour, so the values read c, b, a while the
    // columns still ascend.
    EXPECT_EQ(flipped.Row(1, &values), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(values, (std::vector<double>{c, b, a}));
    // Trimmed forms hold no spare entries; the separate form keeps 4 x 3.
    EXPECT_EQ(separate.m.nnz, 12);
    // The end rows merge to 2 entries and the two inner rows keep 3: 2 + 3 + 3 + 2 = 10.
    EXPECT_EQ(merged.m.nnz, 10);

    BuiltDense dense;
    Build(CTWKernel2Matrix::BuildDense, kernel, 3, 1, 4, 1, &dense.m, 0);
    EXPECT_EQ(std::vector<double>(dense.m.data, dense.m.data + 4), (std::vector<double>{a + b, c, 0, 0}));

    // Taps that cancel on a clamped pixel leave no entry in the compact form.
    BuiltCsr compact;
    Build(CTWKernel2Matrix::BuildSparseCompact, {1, -1, 3}, 3, 1, 4, 1, &compact.m, 0);
    values.clear();
    // Taps 1 and -1 both land on pixel 0 and sum to 0, which leaves the 3 on pixel 1, column 2.
    EXPECT_EQ(compact.Row(0, &values), (std::vector<int>{2}));
    EXPECT_EQ(values, (std::vector<double>{3}));
}

TEST(ConvolutionMatrices, IdentityZeroKernelAndOtherBorders) {
    for (Builder builder : {CTWKernel2Matrix::BuildSparse, CTWKernel2Matrix::BuildSparseMerged,
                            CTWKernel2Matrix::BuildSparseCompact, CTWKernel2Matrix::BuildSparseVariant}) {
        BuiltCsr identity, zero, otherBorder;
        // A single tap of 1 gives one diagonal entry in each of the 6 rows. The diagonal belongs
        // to the upper triangle too, so the variant passes the same check.
        Build(builder, {1}, 1, 1, 3, 2, &identity.m, 1);
        ASSERT_EQ(identity.m.nnz, 6);
        for (int r = 0; r < 6; ++r) EXPECT_EQ(identity.Row(r), (std::vector<int>{r + 1}));
        Build(builder, std::vector<double>(9, 0.0), 3, 3, 3, 2, &zero.m, 1);
        // Border code 0 yields an empty matrix of the full size, just as the zero kernel does: all
        // 7 row starts are 1, so each row is empty.
        Build(builder, {1, 2, 3}, 3, 1, 3, 2, &otherBorder.m, 1, 0);
        for (const BuiltCsr* m : {&zero, &otherBorder}) {
            EXPECT_EQ(m->m.nnz, 0);
            EXPECT_EQ(std::vector<int>(m->m.rowIndex, m->m.rowIndex + 7), std::vector<int>(7, 1));
        }
    }
    BuiltDense dense;
    dense.m.data = static_cast<double*>(std::malloc(sizeof(double)));  // replaced and freed
    Build(CTWKernel2Matrix::BuildDense, {1, 2, 3}, 3, 1, 3, 2, &dense.m, 1, 0);
    EXPECT_EQ(std::vector<double>(dense.m.data, dense.m.data + 36), std::vector<double>(36, 0.0));
}

TEST(ConvolutionMatrices, BadParametersAreRefused) {
    BuiltCsr m;
    const std::vector<double> kernel = {1, 2};
    // Refusals print a message; capturing it keeps it out of the test output and lets the test
    // check that there was one.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Build(CTWKernel2Matrix::BuildSparse, kernel, 2, 1, 0, 4, &m.m, 1), -1);
    EXPECT_EQ(Build(CTWKernel2Matrix::BuildSparseCompact, kernel, 2, -1, 4, 4, &m.m, 1), -1);
    // 65536 * 65536 is 2^32 pixels, more than an int can count.
    EXPECT_EQ(Build(CTWKernel2Matrix::BuildSparseMerged, kernel, 2, 1, 65536, 65536, &m.m, 1), -1);
    EXPECT_EQ(Build(CTWKernel2Matrix::BuildDense, kernel, 2, 1, 4, 4, nullptr, 1), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m.m.values, nullptr);
}

TEST(PatchMatrix, SolvesBackTheCorrelationKernel) {
    const int w = 6, h = 5, kW = 3, kH = 2;
    std::vector<double> latent(w * h), kernel = {0.1, 0.3, -0.2, 0.4, 0.25, 0.15};
    for (int i = 0; i < w * h; ++i) latent[i] = std::cos(0.7 * i) + 0.05 * i * (i % 4);
    // Correlation, not convolution: a matrix row then lists the patch in the same order as the
    // kernel, and their product is the observed pixel.
    const std::vector<double> observed = Direct(latent, w, h, kernel, kW, kH, 0);
    std::vector<double> mask(w * h, 1.0);
    mask[3] = 0;
    // Above 0 but still treated as unselected, so selection uses a small threshold rather than a
    // test for zero.
    mask[10] = 1e-11;  // not selected
    mask[17] = 2.5;    // selected, row scaled
    const int n = CTWImage2Matrix::CountSelectedPixels(mask.data(), w, h);
    ASSERT_EQ(n, w * h - 2);
    // The caller supplies the storage, one row of 6 values for each of the 28 selected pixels. The
    // builder fills it and sets the sizes in out, which start at 0.
    std::vector<double> data(n * kW * kH, -1), rhs(n, -1);
    DenseMatrix out{data.data(), 0, 0};
    PatchMatrixParams params{observed.data(), latent.data(), mask.data(), w, h, kW, kH, 2, 2, 7, rhs.data(), &out};
    ASSERT_EQ(CTWImage2Matrix::BuildPatchMatrix(&params), 0);
    EXPECT_EQ(out.rows, n);
    EXPECT_EQ(out.cols, kW * kH);
    // None of the numbers passed in is 1, so the builder itself has set this field.
    EXPECT_EQ(params.channels, 1);
    // Each row times the kernel reproduces its right-hand side.
    std::vector<double> fitted(n);
    DenseMatVecOp product{&out, MatrixOpAsStored, kernel.data(), fitted.data()};
    CTWDenseMatrix::MultiplyVector(&product);
    // Holds for pixel 17 as well: its patch and its right-hand side both carry the factor 2.5, so
    // the kernel that fits is unchanged.
    for (int j = 0; j < n; ++j) EXPECT_NEAR(fitted[j], rhs[j], 1e-12) << j;
    EXPECT_DOUBLE_EQ(rhs[17 - 2], 2.5 * observed[17]);  // rows 3 and 10 were skipped
    // And the least-squares solve of the rows gives the kernel back.
    std::vector<double> normal(kW * kH * kW * kH), aty(kW * kH), k(kW * kH);
    DenseMatrix normalMatrix{normal.data(), kW * kH, kW * kH};
    // Forms A^T A, 6 x 6, and below it A^T rhs. The 28 equations agree exactly, so their
    // least-squares solution is the kernel itself.
    CTWDenseMatrix::ComputeNormalMatrix(&out, &normalMatrix);
    DenseMatVecOp transposed{&out, MatrixOpTransposed, rhs.data(), aty.data()};
    CTWDenseMatrix::MultiplyVectorBlas(&transposed);
    DenseSolveOp solve{&normalMatrix, aty.data(), k.data(), MatrixOpAsStored};
    ASSERT_EQ(CTWDenseMatrix::Solve(&solve), 0);
    // Looser than the 1e-12 above, because forming the normal matrix squares the condition number
    // and so magnifies rounding.
    for (int i = 0; i < kW * kH; ++i) EXPECT_NEAR(k[i], kernel[i], 1e-10);
}

TEST(PatchMatrix, EdgeCases) {
    // One pixel and a 3 x 3 kernel: nine copies of the pixel.
    const double pixel = 0.75, observed = 0.5, one = 1.0;
    std::vector<double> data(9), rhs(1);
    DenseMatrix out{data.data(), 0, 0};
    PatchMatrixParams single{&observed, &pixel, &one, 1, 1, 3, 3, 2, 2, 1, rhs.data(), &out};
    ASSERT_EQ(CTWImage2Matrix::BuildPatchMatrix(&single), 0);
    EXPECT_EQ(data, std::vector<double>(9, pixel));
    EXPECT_EQ(rhs[0], observed);

    // Another border code: zeroed, sizes set.
    PatchMatrixParams otherBorder = single;
    otherBorder.border = 1;
    ASSERT_EQ(CTWImage2Matrix::BuildPatchMatrix(&otherBorder), 0);
    EXPECT_EQ(data, std::vector<double>(9, 0.0));
    EXPECT_EQ(out.rows, 1);

    // A mask of zeros selects nothing; no data array is needed.
    const double zero = 0.0;
    // The sizes of 5 are there to be overwritten. With 0 rows nothing is written through the null
    // data pointer, while the column count still follows the 3 x 3 kernel.
    DenseMatrix empty{nullptr, 5, 5};
    PatchMatrixParams none{&observed, &pixel, &zero, 1, 1, 3, 3, 2, 2, 1, rhs.data(), &empty};
    ASSERT_EQ(CTWImage2Matrix::BuildPatchMatrix(&none), 0);
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.cols, 9);

    PatchMatrixParams bad = single;
    bad.latent = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTWImage2Matrix::BuildPatchMatrix(&bad), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
