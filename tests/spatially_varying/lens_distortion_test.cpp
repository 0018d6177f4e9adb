// Lens-distortion kernels: the top-row line, symmetry and unit sum everywhere, the unit impulse
// where the model has no stretch, the three matrix routes agreeing, deconvolution through them,
// and the strength sweep experiment.
#include "spatially_varying/lens_distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/my_simple_image_io.h"
#include "spatially_varying/lens_distortion_tester.h"
#include "tests/support/grey_picture.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

// The tests below take row and column 10 as the centre, so kernels are 21 x 21, 441 values.
constexpr int kK = CLensDistortion::kKernelSize;

// The buffer starts at -1, a value no valid kernel holds, so an entry the builder failed to write
// would show up in the comparisons.
std::vector<double> LensKernel(int x, int rowFromTop, int width, double strength) {
    std::vector<double> k(kK * kK, -1.0);
    EXPECT_EQ(CLensDistortion::BuildLensKernel(x, rowFromTop, width, 0, k.data(), kK, kK, strength), 0);
    return k;
}

// Row p as a map from one-based column to value.
std::map<int, double> Row(const CsrMatrix& m, int p) {
    // Row bounds and columns are one-based, hence the - 1 on both ends: bounds 1 and 4 cover
    // entries 0 to 2. Repeated columns are added up, so a builder that stores a clamped pixel
    // several times compares equal to one that merges it.
    std::map<int, double> row;
    for (int e = m.rowIndex[p] - 1; e < m.rowIndex[p + 1] - 1; ++e) row[m.columns[e]] += m.values[e];
    return row;
}

// Releases the arrays on every way out of a test, including the early return of a failed ASSERT.
struct MatrixGuard {
    CsrMatrix m{};
    ~MatrixGuard() { ReleaseCsrArrays(&m); }
};

}  // namespace

TEST(LensDistortion, TopLeftPixelIsAHorizontalGaussianLine) {
    // rowFromTop 0 and x 0: the matrix is diag(25, 1), s1 = 5, s2 = 1, a line of sigma 4g.
    const double g = 0.6, sigma = 4 * g;
    const std::vector<double> k = LensKernel(0, 0, 40, g);
    double sum = 0.0;
    // The sum covers just the 21 columns of the kernel. With sigma 2.4 the value at distance 10 is
    // still about 0.00017, so normalising by the full Gaussian's area would miss the 1e-15
    // tolerance.
    for (int q = -10; q <= 10; ++q) sum += std::exp(-0.5 * (q / sigma) * (q / sigma));
    for (int r = 0; r < kK; ++r)
        for (int c = 0; c < kK; ++c) {
            const double expected = r == 10 ? std::exp(-0.5 * ((c - 10) / sigma) * ((c - 10) / sigma)) / sum : 0.0;
            EXPECT_NEAR(k[r * kK + c], expected, 1e-15) << c << ", " << r;
        }
}

TEST(LensDistortion, EveryKernelIsNonNegativePointSymmetricAndSumsToOne) {
    // A wide picture (Gaussian and line kernels) and a tall one, where rows far below the top
    // reach l = 0 and beyond, with s1 <= 1: those pixels keep their value (unit impulse).
    for (auto [width, height] : {std::pair{40, 12}, std::pair{8, 24}}) {
        std::vector<double> grid(static_cast<size_t>(width) * height * kK * kK);
        ASSERT_EQ(CLensDistortion::BuildDenseKernelGrid(width, height, kK, kK, grid.data(), 0.8), 0);
        for (int cell = 0; cell < width * height; ++cell) {
            const double* k = grid.data() + static_cast<size_t>(cell) * kK * kK;
            double sum = 0.0;
            for (int i = 0; i < kK * kK; ++i) {
                ASSERT_GE(k[i], 0.0);
                // Index 440 - i is the mirror of i through the centre, and 220 mirrors itself. The
                // match must be exact, whereas the sum below is allowed some rounding. With this
                // symmetry, flipping a kernel changes nothing.
                ASSERT_EQ(k[i], k[kK * kK - 1 - i]) << "cell " << cell;
                sum += k[i];
            }
            ASSERT_NEAR(sum, 1.0, 1e-12) << "cell " << cell;
        }
    }
    // Compared exactly: 440 zeros and a centre of exactly 1. Strength 0 needs its own path,
    // because a Gaussian of sigma 0 would divide zero by zero at the centre.
    std::vector<double> impulse(kK * kK, 0.0);
    impulse[kK * kK / 2] = 1.0;
    EXPECT_EQ(LensKernel(3, 10, 8, 0.8), impulse);   // l = 0
    EXPECT_EQ(LensKernel(0, 9, 8, 0.8), impulse);    // l = 0.5 at x = 0: s1 = 1
    EXPECT_EQ(LensKernel(5, 2, 40, 0.0), impulse);   // no strength
    EXPECT_EQ(LensKernel(5, 2, 40, -1.0), impulse);  // negative strength
}

TEST(LensDistortion, TheThreeMatrixRoutesGiveTheSameEntries) {
    // The picture is smaller than the 21 x 21 kernel, so every window reaches past an edge and
    // several kernel entries fall on the same border pixel. This exercises the merging of repeated
    // columns in each row.
    const int width = 14, height = 11;
    MatrixGuard dense, merged, grid;
    ASSERT_EQ(CLensDistortion::BuildSparseMatrixByDenseRows(width, height, kK, kK, &dense.m, 0.7), 0);
    ASSERT_EQ(CLensDistortion::BuildSparseMatrix(width, height, kK, kK, &merged.m, 0.7), 0);
    std::vector<double> kernels(static_cast<size_t>(width) * height * kK * kK);
    ASSERT_EQ(CLensDistortion::BuildDenseKernelGrid(width, height, kK, kK, kernels.data(), 0.7), 0);
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(width, height, kK, kK, kernels.data(), &grid.m), 0);
    // The structure is checked first because Row indexes the arrays without bounds checks.
    for (const CsrMatrix* m : {&dense.m, &merged.m, &grid.m}) ASSERT_TRUE(CheckCsrMatrix(m));
    for (int p = 0; p < width * height; ++p) {
        const std::map<int, double> a = Row(dense.m, p), b = Row(merged.m, p), c = Row(grid.m, p);
        ASSERT_EQ(a.size(), b.size()) << p;
        double sum = 0.0;
        // at() throws when a column is absent, so an entry missing from either of the other routes
        // fails the test instead of reading as zero.
        for (auto [column, value] : a) {
            ASSERT_NEAR(b.at(column), value, 1e-15);
            ASSERT_NEAR(c.at(column), value, 1e-15);
            sum += value;
        }
        // The bound is 441 * 1e-10, about 4.4e-8, which leaves room for 1e-10 per kernel entry.
        ASSERT_NEAR(sum, 1.0, kK * kK * 1e-10) << p;
    }
    // The merged builder keeps columns in the order of first occurrence: the top-left pixel's
    // first entry is the clamped corner itself.
    EXPECT_EQ(merged.m.columns[0], 1);
}

TEST(LensDistortion, DeconvolutionUndoesTheLensBlur) {
    const int width = 40, height = 30;
    const std::vector<double> sharp = Texture(width, height, 1);
    std::vector<double> blurred(sharp.size()), restored(sharp.size());
    // One capture spans the blur and all three deconvolutions, and their progress messages are
    // looked up together afterwards.
    testing::internal::CaptureStdout();
    ASSERT_EQ(CLensDistortion::ReblurDense(sharp.data(), blurred.data(), width, height, 1), 0);
    const double before = Psnr(blurred, sharp);
    using Route = int (*)(const double*, double*, int, int, int, double);
    std::vector<std::vector<double>> results;
    // The three routes share one signature, so a single loop runs them on the same input. They are
    // given kReblurStrength because ReblurDense takes no strength argument.
    for (Route route : {&CLensDistortion::DeconvolveDense, &CLensDistortion::DeconvolveSparseByDenseRows,
                        &CLensDistortion::DeconvolveSparse}) {
        ASSERT_EQ(route(blurred.data(), restored.data(), width, height, 1, CLensDistortion::kReblurStrength), 0);
        // Stores a copy, as the next route overwrites restored.
        results.push_back(restored);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Running reconvolution on channel 1...\n"), std::string::npos);
    EXPECT_NE(out.find("Generating sparse kernel...\n"), std::string::npos);
    EXPECT_GT(Psnr(results[2], sharp), before + 2.0) << "blurred " << before;
    for (size_t i = 0; i < sharp.size(); ++i) {
        // Looser than the 1e-15 used for matrix entries, because undoing a blur can magnify tiny
        // differences. The third route is the reference for the other two and the one held to the
        // 2 dB gain.
        ASSERT_NEAR(results[0][i], results[2][i], 1e-6);
        ASSERT_NEAR(results[1][i], results[2][i], 1e-6);
    }
    EXPECT_EQ(CLensDistortion::DeconvolveSparse(nullptr, restored.data(), width, height, 1, 1.0), -1);
}

TEST(LensDistortion, StrengthSweepWritesThirtyPicturesBesideItsInput) {
    ScopedWorkingDirectory cwd;
    std::string out;
    // Run before the lens folder exists, to see the unreadable-input result; the same call must
    // succeed once the picture is in place.
    EXPECT_EQ(RunRegisteredByName("CLensDistortionTester::RunStrengthSweep", &out),
              CLensDistortionTester::kSweepUnreadable);
    EXPECT_NE(out.find("Cannot open file lens/lensTest.png"), std::string::npos);

    std::filesystem::create_directory("lens");
    const std::vector<double> picture = Texture(8, 6, 1);
    ASSERT_TRUE(WriteGreyPng(CLensDistortionTester::kInputName, picture.data(), 8, 6));
    EXPECT_EQ(RunRegisteredByName("CLensDistortionTester::RunStrengthSweep", &out), 0);
    EXPECT_NE(out.find("Image loaded [8 x 6 x 1].\n"), std::string::npos);
    EXPECT_NE(out.find("Testing weight 0.2500...\n"), std::string::npos);
    EXPECT_NE(out.find("Testing weight 1.7000...\n"), std::string::npos);
    for (int i = 1; i <= 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, CLensDistortionTester::kOutputPattern, i);
        int w = 0, h = 0, c = 0;
        ASSERT_EQ(CMySimpleImageIO::GetImageInfo(name, &w, &h, &c), 0) << name;
        // Packs width, height and channels into one number, 863 here; a grey picture of the same
        // size would give 861. This is unambiguous only while height and channels stay below 10.
        EXPECT_EQ(w * 100 + h * 10 + c, 8 * 100 + 6 * 10 + 3);  // saved in colour
    }
}
