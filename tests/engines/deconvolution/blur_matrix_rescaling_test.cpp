/*
 * Checks how a sparse blur matrix, with one row of kernel taps per pixel, is resized to another
 * kernel scale, and how one pixel's kernel is read back out of it. The tests build a matrix from a
 * grid of per-pixel kernels, rescale it, and inspect the row bounds, columns and values directly
 * or through ExtractPixelKernel. Row starts and columns count from 1, so array accesses subtract
 * 1. Rows that hold entries must sum to 1 after rescaling, rows without entries must stay empty,
 * and a refused call must leave the output matrix without storage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engines/deconvolution/blur_matrix_rescaling.h"
#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/my_image_pyramid_toolkit.h"

namespace {

// The blur matrix of a grid of per-pixel kernels.
void BuildFromGrid(int w, int h, int kw, int kh, const std::vector<double>& grid, ScopedCsrMatrix* m) {
    // A failed ASSERT returns from the function it stands in, which therefore has to be void; the
    // matrix is handed back through the parameter.
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(w, h, kw, kh, grid.data(), m->get()), 0);
}

double RowSum(const CsrMatrix& m, int p) {
    double sum = 0.0;
    // Row p occupies the entries from rowIndex[p] up to but not including rowIndex[p + 1], both
    // counted from 1. Equal bounds mean an empty row, with sum 0.
    for (int e = m.rowIndex[p] - 1; e < m.rowIndex[p + 1] - 1; ++e) sum += m.values[e];
    return sum;
}

TEST(BlurMatrixRescaling, ExtractPixelKernelReadsKernelsByOffset) {
    const struct { int kw, kh; } sizes[] = {{3, 3}, {4, 5}, {1, 1}};
    const int w = 7, h = 6;
    for (const auto& s : sizes) {
        const int taps = s.kw * s.kh;
        // The identity: every pixel, border ones too, reads its own value at the centre cell.
        ScopedCsrMatrix identity;
        BuildFromGrid(w, h, 1, 1, std::vector<double>(w * h, 1.0), &identity);
        std::vector<double> kernel(taps, -1.0), expected(taps, 0.0);
        // The centre cell is rounded down for even sides: a 4 x 5 kernel has it at row 2, column
        // 1, which is index 9.
        expected[(s.kh - 1) / 2 * s.kw + (s.kw - 1) / 2] = 1.0;
        for (int p = 0; p < w * h; ++p) {
            ASSERT_EQ(ExtractPixelKernel(w, s.kw, s.kh, identity.get(), p % w, p / w, kernel.data()), 0);
            EXPECT_EQ(kernel, expected) << s.kw << "x" << s.kh << " pixel " << p;
        }

        // A grid-built matrix gives an interior pixel's kernel rotated by 180 degrees.
        std::vector<double> grid(static_cast<size_t>(w) * h * taps);
        // The pattern runs through values from 1 to 11, so no tap is zero and dropped, and a
        // kernel that was not turned, or only mirrored, would not match.
        for (size_t i = 0; i < grid.size(); ++i) grid[i] = 1.0 + static_cast<double>((i * 7) % 11);
        ScopedCsrMatrix blur;
        BuildFromGrid(w, h, s.kw, s.kh, grid, &blur);
        // Pixel (3, 3) is far enough inside for the largest size: a 4 x 5 kernel reaches columns 2
        // to 5 and rows 1 to 5 of the 7 x 6 image.
        const int x = 3, y = 3;
        const double* own = &grid[static_cast<size_t>(y * w + x) * taps];
        ASSERT_EQ(ExtractPixelKernel(w, s.kw, s.kh, blur.get(), x, y, kernel.data()), 0);
        for (int i = 0; i < taps; ++i) EXPECT_EQ(kernel[i], own[taps - 1 - i]) << s.kw << "x" << s.kh << " cell " << i;
    }

    ScopedCsrMatrix identity;
    BuildFromGrid(3, 3, 1, 1, std::vector<double>(9, 1.0), &identity);
    std::vector<double> kernel(9);
    EXPECT_EQ(ExtractPixelKernel(3, 3, 3, nullptr, 0, 0, kernel.data()), -1);
    EXPECT_EQ(ExtractPixelKernel(3, 3, 3, identity.get(), 0, 0, nullptr), -1);
    // The function gets no image height, so y = 3 has to be caught from the matrix's 9 rows. In
    // the next call x = 3 would land on pixel 3, an existing row, and has to be checked against
    // the width.
    EXPECT_EQ(ExtractPixelKernel(3, 3, 3, identity.get(), 0, 3, kernel.data()), -1);
    EXPECT_EQ(ExtractPixelKernel(3, 3, 3, identity.get(), 3, 0, kernel.data()), -1);
}

TEST(BlurMatrixRescaling, FactorOneReproducesAMatrixOfNormalisedKernels) {
    const int w = 9, h = 7, kw = 5, kh = 3;
    std::vector<double> grid(static_cast<size_t>(w) * h * kw * kh);
    for (int p = 0; p < w * h; ++p) {
        double* k = &grid[static_cast<size_t>(p) * kw * kh];
        double sum = 0.0;
        // The taps follow a pattern that shifts with the pixel. The 15 taps hold each of the
        // values 1 to 5 three times, so every kernel sums to 45 before the division. Dividing
        // matters because rescaled rows sum to 1, and other sums would not come back unchanged.
        for (int i = 0; i < kw * kh; ++i) sum += k[i] = 1.0 + (i * 7 + p * 3) % 5;
        for (int i = 0; i < kw * kh; ++i) k[i] /= sum;
    }
    ScopedCsrMatrix blur, rescaled;
    BuildFromGrid(w, h, kw, kh, grid, &blur);
    ASSERT_EQ(RescaleBlurMatrix(w, h, kw, kh, 1.0, blur.get(), rescaled.get()), 0);
    // Equal entry counts come first and end the test if they differ, since the comparisons below
    // read both matrices up to the same count.
    ASSERT_EQ(rescaled->nnz, blur->nnz);
    EXPECT_EQ(rescaled->rows, w * h);
    EXPECT_EQ(rescaled->cols, w * h);
    EXPECT_EQ(std::vector<int>(rescaled->rowIndex, rescaled->rowIndex + w * h + 1),
              std::vector<int>(blur->rowIndex, blur->rowIndex + w * h + 1));
    EXPECT_EQ(std::vector<int>(rescaled->columns, rescaled->columns + blur->nnz),
              std::vector<int>(blur->columns, blur->columns + blur->nnz));
    for (int e = 0; e < blur->nnz; ++e) EXPECT_NEAR(rescaled->values[e], blur->values[e], 1e-15) << e;
}

// A box kernel resized by a factor stays a box of trunc(kw * factor + 0.4) taps, centred at
// (newWidth - 1) / 2, each tap 1 / newWidth so that the sum stays 1.
TEST(BlurMatrixRescaling, NewKernelSize) {
    const struct {
        int kw;
        double factor;
        int expectedWidth;
    } cases[] = {{21, 1.5, 31}, {21, 0.7, 15}, {4, 2.0, 8}, {5, 1.0, 5}};
    // The widest result, 31 taps, reaches 15 pixels to each side of x = 32, so the examined row
    // stays clear of both borders.
    const int w = 64, x = 32;
    for (const auto& c : cases) {
        ScopedCsrMatrix box, rescaled;
        BuildFromGrid(w, 1, c.kw, 1, std::vector<double>(static_cast<size_t>(w) * c.kw, 1.0 / c.kw), &box);
        ASSERT_EQ(RescaleBlurMatrix(w, 1, c.kw, 1, c.factor, box.get(), rescaled.get()), 0) << c.kw;
        const int first = rescaled->rowIndex[x] - 1, count = rescaled->rowIndex[x + 1] - 1 - first;
        ASSERT_EQ(count, c.expectedWidth) << c.kw << " by " << c.factor;
        // The trailing + 1 turns the pixel position into a column counted from 1: for 31 taps, 32
        // - 15 + 1 = 18; for 8 taps, 32 - 3 + 1 = 30.
        EXPECT_EQ(rescaled->columns[first], x - (c.expectedWidth - 1) / 2 + 1) << c.kw << " by " << c.factor;
        for (int e = first; e < first + count; ++e)
            EXPECT_NEAR(rescaled->values[e], 1.0 / c.expectedWidth, 1e-12) << c.kw << " by " << c.factor;
    }
}

// Every pixel reads its neighbour at (+1, +1); at factor 2.6 an 8 x 8 kernel becomes 21 x 21 and
// the one tap spreads over 6 x 6 cells, more than the 4 (f^2 + 1) entries per input entry that a
// fixed estimate of the storage would allow.
TEST(BlurMatrixRescaling, LargerFactorNeedsMoreStorageThanTheFixedEstimate) {
    const int w = 128, h = 128, kw = 8, kh = 8, newSize = 21;
    const double factor = 2.6;
    std::vector<double> grid(static_cast<size_t>(w) * h * kw * kh, 0.0);
    // The tap sits at index 3 * 8 + 3 = 27. Building the matrix turns the kernel by 180 degrees,
    // so it is read back at 63 - 27 = 36, row 4 and column 4, one step past the centre (3, 3) both
    // ways.
    for (int p = 0; p < w * h; ++p) grid[static_cast<size_t>(p) * kw * kh + 3 * kw + 3] = 1.0;
    ScopedCsrMatrix shift, rescaled;
    BuildFromGrid(w, h, kw, kh, grid, &shift);
    ASSERT_EQ(RescaleBlurMatrix(w, h, kw, kh, factor, shift.get(), rescaled.get()), 0);

    // For factor 2.6 the estimate is (6.76 + 1) * 4 = 31.04 entries per input entry, while an
    // interior row needs 36.
    const double fixedEstimate = std::trunc((factor * factor + 1.0) * shift->nnz * 4.0);
    EXPECT_GT(rescaled->nnz, fixedEstimate);
    std::string reason;
    ASSERT_TRUE(CheckCsrMatrix(rescaled.get(), &reason)) << reason;
    ASSERT_EQ(rescaled->rows, w * h);
    for (int p = 0; p < w * h; ++p) ASSERT_NEAR(RowSum(*rescaled, p), 1.0, 1e-12) << p;

    // An interior row holds the bilinearly resized kernel, cell by cell at its offsets.
    std::vector<double> kernel(kw * kh), resized(newSize * newSize), got(newSize * newSize);
    // Around (60, 50) the 21 x 21 kernel covers columns 50 to 70 and rows 40 to 60, well inside
    // the image, so no border handling changes the comparison.
    ASSERT_EQ(ExtractPixelKernel(w, kw, kh, shift.get(), 60, 50, kernel.data()), 0);
    ResampleParams params{};
    params.src = kernel.data();
    params.srcWidth = kw;
    params.srcHeight = kh;
    params.dst = resized.data();
    params.dstWidth = newSize;
    params.dstHeight = newSize;
    ASSERT_EQ(CMyImagePyramidToolkit::ResizeBilinear(&params), 0);
    // Bilinear resizing does not keep the sum of the taps, so the expected kernel is divided by
    // its own sum before it is compared with the normalised row.
    double sum = 0.0;
    for (double v : resized) sum += v;
    ASSERT_EQ(ExtractPixelKernel(w, newSize, newSize, rescaled.get(), 60, 50, got.data()), 0);
    int taps = 0;
    for (int i = 0; i < newSize * newSize; ++i) {
        EXPECT_NEAR(got[i], resized[i] / sum, 1e-15) << i;
        taps += got[i] != 0.0;
    }
    EXPECT_EQ(taps, 36);
}

TEST(BlurMatrixRescaling, EmptyRowsStayEmpty) {
    const int w = 6, h = 5;
    std::vector<double> grid(static_cast<size_t>(w) * h * 9, 0.0);
    // Pixels on every third diagonal, 10 of the 30, keep a kernel of zeros, so their rows hold no
    // entries.
    for (int p = 0; p < w * h; ++p)
        if ((p % w + p / w) % 3 != 0)
            for (int i = 0; i < 9; ++i) grid[static_cast<size_t>(p) * 9 + i] = 1.0 / 9;
    ScopedCsrMatrix blur, rescaled;
    BuildFromGrid(w, h, 3, 3, grid, &blur);
    ASSERT_EQ(RescaleBlurMatrix(w, h, 3, 3, 1.5, blur.get(), rescaled.get()), 0);
    for (int p = 0; p < w * h; ++p) {
        const int count = rescaled->rowIndex[p + 1] - rescaled->rowIndex[p];
        if ((p % w + p / w) % 3 == 0) {
            EXPECT_EQ(count, 0) << p;
        } else {
            EXPECT_GT(count, 0) << p;
            EXPECT_NEAR(RowSum(*rescaled, p), 1.0, 1e-12) << p;
        }
    }
    // Normalising an empty row would mean dividing by a sum of 0; no NaN or infinity from that may
    // reach the stored values.
    for (int e = 0; e < rescaled->nnz; ++e) ASSERT_TRUE(std::isfinite(rescaled->values[e])) << e;
}

TEST(BlurMatrixRescaling, Refusals) {
    ScopedCsrMatrix identity;
    BuildFromGrid(4, 3, 1, 1, std::vector<double>(12, 1.0), &identity);
    const struct {
        const char* name;
        // The sizes aim at separate limits: 5 * 3 = 15 pixels do not fit a matrix of 12 rows,
        // 65536 * 65536 = 2^32 is beyond an int, 3 * 0.1 + 0.4 truncates to a kernel side of 0,
        // and a factor of 1e6 asks for about 9e12 cells.
        int w, h, kw;
        double factor;
        bool nullIn, nullOut;
        int expected;
    } cases[] = {
        {"null input", 4, 3, 3, 1.5, true, false, -1},
        {"null output", 4, 3, 3, 1.5, false, true, -1},
        {"other image size", 5, 3, 3, 1.5, false, false, -2},
        {"pixel count beyond int", 65536, 65536, 3, 1.5, false, false, -2},
        {"kernel shrunk to nothing", 4, 3, 3, 0.1, false, false, -2},
        {"factor not a number", 4, 3, 3, std::numeric_limits<double>::quiet_NaN(), false, false, -2},
        {"resized kernel beyond int", 4, 3, 3, 1e6, false, false, -2},
        {"no kernel", 4, 3, 0, 1.5, false, false, -2},
    };
    for (const auto& c : cases) {
        ScopedCsrMatrix out;
        testing::internal::CaptureStdout();
        const int result = RescaleBlurMatrix(c.w, c.h, c.kw, c.kw, c.factor, c.nullIn ? nullptr : identity.get(),
                                             c.nullOut ? nullptr : out.get());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.expected) << c.name;
        // Null arguments are turned down silently with -1, while unusable sizes or factors return
        // -2 and print a reason.
        EXPECT_EQ(printed.empty(), c.expected == -1) << c.name << ": " << printed;
        EXPECT_EQ(out->values, nullptr) << c.name;
        EXPECT_EQ(out->rowIndex, nullptr) << c.name;
    }
}

}  // namespace
