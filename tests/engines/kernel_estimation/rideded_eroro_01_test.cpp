/*
 * Exercises the kernel grid as a container, as a file and as an estimator. Grids are filled with
 * known values, saved and loaded as .sgt files or built from kernel pictures, then applied to an
 * image or pruned to their largest values. Refused input has to leave the existing grid or kernels
 * unchanged. The estimation test recovers a known kernel from samples of a blurred scene, and the
 * last test follows a grid through its file into a sparse blur matrix that must equal the one
 * built directly.
 */
#include "engines/kernel_estimation/rideded_eroro_01.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "spatially_varying/spv_kernel_manager.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_directory.h"

namespace {

// A w x h grid of kW x kH kernels whose values tell cell and element apart.
void FillGrid(CRidededEroro_01* grid, int w, int h, int kW, int kH) {
    // SetKernelSize follows Init, and only then are there w * h * kW * kH values to fill.
    ASSERT_EQ(grid->Init(w, h), 0);
    ASSERT_EQ(grid->SetKernelSize(kW, kH), 0);
    const size_t n = static_cast<size_t>(w) * h * kW * kH;
    // Values run from 0.0005 to 0.0965 and are never zero, so no cell counts as empty unless a
    // test clears it. The prime 97 divides none of the kernel sizes used, so neighbouring cells
    // differ at the same element.
    for (size_t i = 0; i < n; ++i) grid->kernels[i] = 0.001 * static_cast<double>(i % 97) + 0.0005;
}

// Builds a file image: four 32-bit sizes in 16 bytes, then doubles from offset 16. The number of
// values is passed separately from the sizes so that a test can make the two disagree.
Bytes SgtBytes(int32_t w, int32_t h, int32_t kW, int32_t kH, size_t values) {
    Bytes b(16 + 8 * values, 0);
    const int32_t header[4] = {w, h, kW, kH};
    std::memcpy(b.data(), header, sizeof header);
    for (size_t i = 0; i < values; ++i) {
        const double v = 0.25;
        std::memcpy(b.data() + 16 + 8 * i, &v, 8);
    }
    return b;
}

TEST(KernelGridFile, RoundTripRepairsEmptyKernelsAtTheCentre) {
    TempDir dir;
    // The centre index is row * kW + column. For 4 x 3 it is 1 * 4 + 1 = 5, so an even width takes
    // the left of its two middle columns; for 21 x 21 it is 10 * 21 + 10 = 220.
    const struct {
        int kW, kH;
        size_t centre;
    } sizes[] = {{3, 3, 4}, {4, 3, 5}, {21, 21, 220}};
    for (const auto& s : sizes) {
        CRidededEroro_01 grid;
        FillGrid(&grid, 3, 2, s.kW, s.kH);
        const size_t n = static_cast<size_t>(s.kW) * s.kH;
        std::fill(grid.kernels + 4 * n, grid.kernels + 5 * n, 0.0);  // cell (1, 1) empty
        const std::string name = dir.file("grid");
        ASSERT_EQ(grid.SaveSgtFile(name.c_str()), 0);
        // 16 header bytes plus six cells of n doubles: 448 bytes for 3 x 3 kernels.
        EXPECT_EQ(ReadFileBytes(name + ".sgt").size(), 16 + 8 * 6 * n);

        CRidededEroro_01 loaded;
        ASSERT_EQ(loaded.LoadSgtFile(name.c_str()), 0);
        EXPECT_EQ(loaded.width, 3);
        EXPECT_EQ(loaded.gridWidth, 3);
        EXPECT_EQ(loaded.gridHeight, 2);
        EXPECT_EQ(loaded.kernelWidth, s.kW);
        for (size_t i = 0; i < 6 * n; ++i) {
            // Only the centre of the cleared cell may differ, becoming 1. The rest must match
            // exactly, as the doubles are stored in binary.
            const double expected = i == 4 * n + s.centre ? 1.0 : grid.kernels[i];
            ASSERT_EQ(loaded.kernels[i], expected) << s.kW << "x" << s.kH << " element " << i;
        }
    }
}

// The ending is recognised only in lower case and with its dot; any other name gets .sgt appended.
TEST(KernelGridFile, NameRule) {
    EXPECT_EQ(CRidededEroro_01::SgtFileName("blur"), "blur.sgt");
    EXPECT_EQ(CRidededEroro_01::SgtFileName("blur.sgt"), "blur.sgt");
    EXPECT_EQ(CRidededEroro_01::SgtFileName("blur.SGT"), "blur.SGT.sgt");
    EXPECT_EQ(CRidededEroro_01::SgtFileName("sgt"), "sgt.sgt");
}

TEST(KernelGridFile, MalformedFilesAreRefusedAndTheGridKept) {
    TempDir dir;
    // Four sizes 2 x 2 x 3 x 3 need 16 + 36 * 8 = 304 bytes, so 35 values give 296 and 37 give
    // 312. The four sizes of 2^20 multiply to 2^80, which wraps to 0 in 64 bits and would then
    // agree with a file that holds only a header.
    const struct {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"shorter than its header", Bytes(12, 0), "shorter than its header"},
        {"zero width", SgtBytes(0, 2, 3, 3, 0), "declares sizes"},
        {"negative kernel height", SgtBytes(2, 2, 3, -3, 0), "declares sizes"},
        {"sizes whose product overflows", SgtBytes(1 << 20, 1 << 20, 1 << 20, 1 << 20, 0), "declares sizes"},
        {"one value short", SgtBytes(2, 2, 3, 3, 35), "holds 296 bytes, but its sizes need 304"},
        {"one value too many", SgtBytes(2, 2, 3, 3, 37), "holds 312 bytes, but its sizes need 304"},
    };
    for (const auto& c : cases) {
        const std::string name = dir.file("bad.sgt");
        WriteFileBytes(name, c.bytes);
        CRidededEroro_01 grid;
        FillGrid(&grid, 1, 1, 2, 2);
        // Keeps the address, not a copy: a refused load must not even reallocate the grid.
        const double* kernels = grid.kernels;
        testing::internal::CaptureStdout();
        EXPECT_EQ(grid.LoadSgtFile(name.c_str()), -1) << c.what;
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
        EXPECT_EQ(grid.kernels, kernels) << c.what;
        EXPECT_EQ(grid.kernelWidth, 2) << c.what;
    }
    CRidededEroro_01 grid;
    testing::internal::CaptureStdout();
    EXPECT_EQ(grid.LoadSgtFile(dir.file("missing").c_str()), -1);
    // The message names the file actually tried, with the ending added.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file \"" + dir.file("missing") + ".sgt\".\n");
}

TEST(KernelGrid, ApplyToImageConvolvesWithClampedEdges) {
    const int w = 5, h = 4, kW = 3, kH = 3;
    CRidededEroro_01 grid;
    FillGrid(&grid, w, h, kW, kH);
    std::vector<double> plane(w * h);
    for (int i = 0; i < w * h; ++i) plane[i] = 1.0 + i;
    const size_t n = kW * kH;
    std::fill(grid.kernels, grid.kernels + w * h * n, 0.0);
    // Element 4 is the centre of a 3 x 3 kernel, so it returns the pixel itself.
    for (int p = 0; p < w * h; ++p) grid.kernels[p * n + 4] = 1.0;  // identity everywhere ...
    grid.kernels[0 * n + 4] = 0.0;                                  // ... but cell 0 empty,
    grid.kernels[1 * n + 4] = 0.0;
    // The grid is applied as a convolution: element 5 has u = 2, which reads x + 1 - 2, the pixel
    // to the left. Element 3 below has u = 0 and reads x + 1, which is clamped back to x = 4 at
    // the right edge.
    grid.kernels[1 * n + 5] = 1.0;  // cell 1 takes its left neighbour,
    grid.kernels[4 * n + 4] = 0.0;
    grid.kernels[4 * n + 3] = 1.0;  // cell 4 (right edge) its clamped right neighbour
    std::vector<double> out(plane.size());
    ASSERT_EQ(grid.ApplyToImage(plane.data(), out.data()), 0);
    // Only pixel 1 changes, from 2 to 1. Pixel 0 keeps its value although its kernel is empty, so
    // an empty cell passes the pixel through instead of turning it black.
    std::vector<double> expected = plane;
    expected[1] = plane[0];
    EXPECT_EQ(out, expected);
}

TEST(KernelGrid, KeepTopValuesKeepsTiesAndRescales) {
    std::vector<double> kernels = {0.1, 0.4, 0.2, 0.2, 0.1, /* at most three above 1e-10: */ 0.0, -0.5, 0.3, 0.0, 0.2};
    // The input is also the output, so pruning must work in place. In the first kernel the third
    // largest value is 0.2; both 0.2s stay, the sum is 0.8, and 0.4 becomes 0.5. The second has
    // only two values above 1e-10 and is left alone, its negative value included.
    ASSERT_EQ(CRidededEroro_01::KeepTopKernelValues(kernels.data(), kernels.data(), 5, 1, 2, 3), 0);
    const std::vector<double> expected = {0.0, 0.5, 0.25, 0.25, 0.0, 0.0, -0.5, 0.3, 0.0, 0.2};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(kernels[i], expected[i]) << i;
    EXPECT_EQ(CRidededEroro_01::KeepTopKernelValues(nullptr, kernels.data(), 5, 1, 1, 3), -1);

    // A count below 1 would read before the sorted values: refused with no kernel changed. A count
    // of the five values of a 5 x 1 kernel or more leaves every kernel as it is.
    const std::vector<double> before = kernels;
    for (int k : {0, -1, -1000}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(CRidededEroro_01::KeepTopKernelValues(kernels.data(), kernels.data(), 5, 1, 2, k), -1) << k;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot keep the " + std::to_string(k) +
                                                              " largest values of 5 x 1 kernels: the count must be at "
                                                              "least 1.\n");
        EXPECT_EQ(kernels, before) << k;
    }
    std::vector<double> unpruned = {0.1, 0.4, 0.2, 0.2, 0.1, 0.0, -0.5, 0.3, 0.0, 0.2};
    const std::vector<double> original = unpruned;
    // Exact equality also rules out rescaling: the second kernel sums to about 0, so dividing by
    // its sum would ruin it.
    for (int k : {5, 6, 1 << 30, 2147483647}) {
        EXPECT_EQ(CRidededEroro_01::KeepTopKernelValues(unpruned.data(), unpruned.data(), 5, 1, 2, k), 0) << k;
        EXPECT_EQ(unpruned, original) << k;
    }
}

TEST(KernelGrid, LoadsKernelImagesAndLeavesBadCellsEmpty) {
    ScopedWorkingDirectory dir;
    const int kW = 3, kH = 2;
    // The names carry a running number from 1, then x and y. The number keeps counting over a
    // missing picture, so cell (1, 2) is number 6.
    auto save = [](const std::string& name, const std::vector<double>& v, int w, int h) {
        ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(v.data(), w, h, name.c_str(), 0), 0);
    };
    const std::vector<double> first = {0, 0.2, 0.2, 0.2, 0.4, 0.0}, second = {0.4, 0, 0, 0, 0, 0.4};
    save("k_001_000_000.png", first, kW, kH);
    save("k_002_001_000.png", second, kW, kH);
    save("k_003_000_001.png", std::vector<double>(6, 0.0), kW, kH);  // black
    save("k_004_001_001.png", std::vector<double>(4, 0.5), 2, 2);    // another size
    save("k_006_001_002.png", second, kW, kH);                       // (0, 2) is missing
    CRidededEroro_01 grid;
    testing::internal::CaptureStdout();
    ASSERT_EQ(grid.LoadKernelImages("k_%03d_%03d_%03d.png", 2, 3), 0);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Loading kernels in row 001...\n"), std::string::npos);
    EXPECT_NE(output.find("Kernel image k_003_000_001.png is black"), std::string::npos) << output;
    EXPECT_NE(output.find("Kernel image k_004_001_001.png is 2 x 2, but the first one is 3 x 2"), std::string::npos);
    EXPECT_NE(output.find("Cannot load kernel in location [0000,0002], [k_005_000_002.png] \n"), std::string::npos);
    ASSERT_EQ(grid.kernelWidth, kW);
    ASSERT_EQ(grid.gridHeight, 3);
    const double* cells = grid.kernels;
    EXPECT_NEAR(cells[1], 0.2, 0.01);
    // The second picture holds two equal values of 0.4, which become 0.5 each once the kernel is
    // scaled to sum 1. The tolerance covers the rounding to grey levels.
    EXPECT_NEAR(cells[6], 0.5, 0.01);
    // The black, the wrongly sized and the missing picture each leave a zero cell, and loading
    // goes on to fill cell 5 after them.
    for (int cell : {2, 3, 4})
        for (int e = 0; e < 6; ++e) EXPECT_EQ(cells[cell * 6 + e], 0.0) << cell;
    EXPECT_NEAR(cells[5 * 6 + 5], 0.5, 0.01);

    testing::internal::CaptureStdout();
    // The pattern must have three integer fields: a %s among them is refused, and so are only two
    // fields.
    EXPECT_EQ(grid.LoadKernelImages("k_%s_%d_%d.png", 2, 3), -1);
    EXPECT_EQ(grid.LoadKernelImages("k_%03d_%03d.png", 2, 3), -1);
    testing::internal::GetCapturedStdout();
}

// Starts the library before each estimation test and shuts it down afterwards; the plain tests in
// this file run without it.
class PerLocationEstimation : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
};

TEST_F(PerLocationEstimation, RecoversAKernelFromSamplesAndKeepsFixedElementsZero) {
    // Samples: latent neighbourhoods of a scene and the blurred values at their centres.
    const int kW = 5, kH = 5, w = 60, h = 60, n = kW * kH;
    const std::vector<double> truth = kernel_test::AsymmetricKernel(kW, kH);
    const std::vector<double> scene = kernel_test::SceneTexture(w, h);
    const std::vector<double> blurred = kernel_test::Blur(scene, w, h, 1, truth, kW, kH);
    std::vector<double> patches, observed;
    // The margin of 2 is half the kernel, so no sample uses a clamped pixel. That leaves 56 * 56 =
    // 3136 samples of 25 values each.
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            // Patches are stored in reading order while the blur is a convolution, so the raw
            // solution is the kernel turned by 180 degrees. The estimator has to turn it back to
            // match the truth.
            for (int v = 0; v < kH; ++v)
                for (int u = 0; u < kW; ++u) patches.push_back(scene[(y - 2 + v) * w + x - 2 + u]);
            observed.push_back(blurred[y * w + x]);
        }
    const int rows = static_cast<int>(observed.size());
    // The matrices only point into the vectors, in the order data, columns, rows, so the vectors
    // must not grow or go away while they are used.
    DenseMatrix p{patches.data(), n, rows}, o{observed.data(), 1, rows};
    for (int levels : {1, 2, 3}) {
        // Starting from -1 makes any element the estimator leaves unwritten fail the check for
        // non-negative values.
        std::vector<double> kernel(n, -1.0);
        ASSERT_EQ(CRidededEroro_01::EstimateKernelMultiScale(&p, &o, 0, kW, kH, kernel.data(), nullptr, levels, 100,
                                                             0.5, 1e-5, 1e-6),
                  0);
        for (double v : kernel) EXPECT_GE(v, 0.0);
        EXPECT_LT(kernel_test::RelativeError(kernel.data(), truth), 0.05) << levels << " levels";
    }
    // A fixed element is left out of the level solve and stays 0 at its mirror.
    std::vector<double> mask(n, 0.0), kernel(n);
    // 25 - 1 - 12 = 12: the centre is its own mirror, so the mask and the result are read at the
    // same index.
    mask[n - 1 - 12] = 1.0;  // the element that turns into the kernel's centre
    DenseMatrix px, py;
    std::vector<double> none(static_cast<size_t>(n) * n, 0.0);
    // Both matrices share one all-zero n x n buffer, so it must outlive the solve.
    px = py = DenseMatrix{none.data(), n, n};
    ASSERT_EQ(
        CRidededEroro_01::SolveKernelLevel(&p, &o, kW, kH, kernel.data(), nullptr, mask.data(), &px, &py, 1e-5, 1e-6),
        0);
    EXPECT_EQ(kernel[12], 0.0);
    // Blurred values that are all zero are reported as -3 with a message, separately from other
    // failures.
    std::vector<double> zeros(rows, 0.0);
    DenseMatrix z{zeros.data(), 1, rows};
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        CRidededEroro_01::EstimateKernelMultiScale(&p, &z, 0, kW, kH, kernel.data(), nullptr, 1, 100, 0.5, 1e-5, 1e-6),
        -3);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("the samples hold no signal"), std::string::npos);
}

TEST(SparseKernelFromGrid, SgtBecomesTheGridBuildersMatrix) {
    TempDir dir;
    CRidededEroro_01 grid;
    FillGrid(&grid, 2, 2, 3, 3);
    // The record borrows the grid's kernels, so the grid has to stay alive until the save is done.
    DenseGridRecord record{2, 2, 3, 3, grid.kernels};
    const std::string name = dir.file("g");
    ASSERT_EQ(CSpvKernelManager::SaveDenseGridAsSgt(name.c_str(), &record), 0);
    ASSERT_EQ(grid.SaveSgtFile(dir.file("h").c_str()), 0);
    // Both ways of saving must produce the same bytes, since either file may be loaded by either
    // class.
    EXPECT_EQ(ReadFileBytes(name + ".sgt"), ReadFileBytes(dir.file("h.sgt")));

    SpvKernel* kernel = CSpvKernelManager::CreateSpvKernel();
    ASSERT_EQ(CSpvKernelManager::LoadSgtAsSpvKernel(name.c_str(), kernel), 0);
    EXPECT_EQ(kernel->imageWidth, 2);
    EXPECT_EQ(kernel->kernelHeight, 3);
    // A 2 x 2 image has four pixels, and the matrix has one row and one column for each.
    EXPECT_EQ(kernel->matrix.rows, 4);
    EXPECT_EQ(kernel->matrix.cols, 4);
    ScopedCsrMatrix built;
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(2, 2, 3, 3, grid.kernels, built.get()), 0);
    // An ASSERT, because the comparisons below read built->nnz elements from both matrices and
    // would run past a shorter one.
    ASSERT_EQ(kernel->matrix.nnz, built->nnz);
    EXPECT_TRUE(std::equal(built->values, built->values + built->nnz, kernel->matrix.values));
    EXPECT_TRUE(std::equal(built->columns, built->columns + built->nnz, kernel->matrix.columns));

    testing::internal::CaptureStdout();
    EXPECT_EQ(CSpvKernelManager::LoadSgtAsSpvKernel(dir.file("missing").c_str(), kernel), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot open file"), std::string::npos);
    // A failed load must leave the matrix from the earlier one in place.
    EXPECT_EQ(kernel->matrix.rows, 4);  // unchanged
    CSpvKernelManager::FreeSpvKernel(kernel);
}

}  // namespace
