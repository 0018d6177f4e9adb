// Calibration over numbered image sets: the lattice's positions, rows and file names, the
// every-pixel calibration's grid and pictures, refusals, silent regions, thread-count
// determinism, and the whole road from a synthetic set through a calibrated lattice and a .skl
// to a picture that the deblur program restores.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engines/located_kernels/located_kernel_folder.h"
#include "engines/located_kernels/okf_kernel_file.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "spatially_varying/rideded_eroro_03.h"
#include "spatially_varying/spv_kernel_manager.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/kernel_field.h"
#include "tests/support/run_program.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

// A numbered pair of colour sets in the working directory: "latent_%02d.png" (noise pictures) and
// "distorted_%02d.png" (the same pictures as read back, blurred by the kernel field).
struct SyntheticSets {
    int width, height, kernelSize, images;
    // The ground truth: width * height kernels of kernelSize * kernelSize doubles, row by row,
    // against which calibrated kernels are measured.
    std::vector<double> field;

    // Writes 2 * n pictures while it is constructed. GoogleTest's ASSERT macros cannot be used in
    // a constructor, so a failed save is reported by EXPECT and construction carries on.
    SyntheticSets(int w, int h, int k, int n, double blackFraction = 0.0)
        : width(w), height(h), kernelSize(k), images(n), field(kernel_field::Field(w, h, k, k)) {
        // Each picture gets its own seed, since identical pictures would only repeat the same
        // equations. A picture adds three equations per location, one for each channel, so k * k
        // kernel values need at least k * k / 3 pictures.
        for (int i = 1; i <= n; ++i) {
            std::vector<double> sharp = kernel_field::Noise(w, h, 3, 100 + i);
            // An optional black band along the bottom (a region without signal).
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < static_cast<int>(blackFraction * h); ++y)
                    for (int x = 0; x < w; ++x) sharp[(static_cast<size_t>(c) * h + y) * w + x] = 0.0;
            const std::string latent = Name("latent", i), distorted = Name("distorted", i);
            EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(sharp.data(), w, h, 3, latent.c_str()), 0);
            int lw = 0, lh = 0, lc = 0;
            // The blur starts from the picture as read back, not from sharp: the PNG holds rounded
            // values, and those are what a calibration reads. Blurring sharp itself would add a
            // difference between the two sets that no kernel explains.
            MallocArray<double> back(CMySimpleImageIO::LoadImagePlanes(latent.c_str(), &lw, &lh, &lc));
            const std::vector<double> read(back.get(), back.get() + static_cast<size_t>(w) * h * 3);
            const std::vector<double> blurred = kernel_field::Blur(read, w, h, 3, field, k, k);
            EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, distorted.c_str()), 0);
        }
    }
    static std::string Name(const char* kind, int i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%02d.png", kind, i);
        return name;
    }
    // Sets and caches as a calibration uses them: a band of kernelSize + 1 rows of the latent
    // set, two rows of the distorted one.
    void SetUp(CRidededEroro_02* c) const {
        // A failed ASSERT leaves only this method, so the calling test still goes on.
        ASSERT_EQ(c->Init(width, height), 0);
        ASSERT_EQ(c->SetKernelSize(kernelSize, kernelSize), 0);
        ASSERT_EQ(c->SetLatentFiles("latent_%02d.png", 1, images, 3), 0);
        ASSERT_EQ(c->SetDistortedFiles("distorted_%02d.png", 1, images, 3), 0);
        // A k x k window spans (k - 1) * width + k pixels of a block: 27 for k = 3 and width 12,
        // which a band of 48 holds. Both caches must have the same plane count, or the calibration
        // is refused.
        ASSERT_EQ(c->CreateLatentCache(width, height, 3 * images, width * (kernelSize + 1), 2), 0);
        ASSERT_EQ(c->CreateDistortedCache(width, height, 3 * images, 2 * width, 3), 0);
    }
    // Points into field, so the result is valid only while this object lives. For width 12 and 3 x
    // 3 kernels, (1, 1) is location 13 and starts at value 117.
    const double* TrueKernel(int x, int y) const {
        return field.data() + (static_cast<size_t>(y) * width + x) * kernelSize * kernelSize;
    }
};

// The relative file names of these tests depend on cwd_, which as a member is constructed before
// SetUp and destroyed after TearDown.
class ImageSetCalibration : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
    ScopedWorkingDirectory cwd_;
};

// Returns what run prints to stdout. GoogleTest allows one stdout capture at a time, so calls must
// not be nested.
std::string Quiet(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// The ending includes its dot, as extension() returns it. Directory order is unspecified, so the
// names are sorted to make comparisons repeatable.
std::vector<std::string> FilesIn(const fs::path& folder, const std::string& ending) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ending) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(ImageSetCalibration, LatticePositionsRowsAndNames) {
    // Four colour pictures give 12 equations for the 9 values of a 3 x 3 kernel.
    SyntheticSets sets(9, 9, 3, 4);
    CRidededEroro_03 lattice;
    sets.SetUp(&lattice);
    EXPECT_EQ(lattice.kernels, nullptr);  // a lattice holds no grid
    int rc = 0;
    std::string out = Quiet([&] { rc = lattice.CalibrateSparseGrid(200, nullptr, 3, 3, 0, -1); });
    ASSERT_EQ(rc, 0);
    // The name carries the picture range and the kernel size, not the steps: the 7 x 7 calibration
    // with step 6 below writes to [007x007]. The listing is therefore checked before the runs with
    // other steps, which use the same range and size.
    const fs::path folder = "_kernel_saves_calib_001-004_[003x003]_";
    std::vector<std::string> expected;
    // Numbers are one-based, y * 9 + x + 1. With step 3 the positions are 1, 4 and 7 on both axes,
    // so 38 gives x = 37 % 9 = 1 and y = 37 / 9 = 4. Zero padding makes name order equal number
    // order.
    for (int number : {11, 14, 17, 38, 41, 44, 65, 68, 71}) {
        const int x = (number - 1) % 9, y = (number - 1) / 9;
        char name[64];
        std::snprintf(name, sizeof name, "glassKernelSave_%08d_%03d_%03d", number, x, y);
        expected.push_back(std::string(name) + ".okf");
    }
    EXPECT_EQ(FilesIn(folder, ".okf"), expected);
    EXPECT_EQ(FilesIn(folder, ".png").size(), 9u);
    EXPECT_EQ(out.find("row scaned 0001\n"), 0u);

    // The rows: max(startRow, yStep / 2) by yStep, rowCount rows or to the end.
    const struct {
        // For {0, 4, -1} the first row is max(0, 2) = 2, then 6; 10 is past the height of 9.
        // Starting at 5, the next row would be 9, also outside, so one row remains.
        int startRow, yStep, rowCount;
        std::vector<int> rows;
    } cases[] = {{5, 4, -1, {5}}, {0, 4, -1, {2, 6}}, {0, 4, 1, {2}}, {0, 2, 2, {1, 3}}};
    for (const auto& c : cases) {
        // An x step as wide as the picture leaves one location per row, which keeps these runs
        // short.
        out = Quiet([&] { rc = lattice.CalibrateSparseGrid(200, nullptr, 9, c.yStep, c.startRow, c.rowCount); });
        ASSERT_EQ(rc, 0);
        std::string rows;
        for (int y : c.rows)
            rows += "row scaned " + std::string(4 - std::to_string(y).size(), '0') + std::to_string(y) + "\n";
        EXPECT_EQ(out, rows) << c.startRow << " " << c.yStep << " " << c.rowCount;
    }
}

TEST_F(ImageSetCalibration, EveryPixelCalibrationFillsTheGridAndNamesItsPictures) {
    SyntheticSets sets(12, 10, 3, 6);
    CRidededEroro_02 grid;
    sets.SetUp(&grid);
    int rc = 0;
    const std::string out = Quiet([&] { rc = grid.CalibrateAllPixels(200, nullptr); });
    ASSERT_EQ(rc, 0);
    // The every-pixel run starts at row 0, where the lattice starts half a step in.
    EXPECT_EQ(out.find("\t row scaned 0000\n"), 0u);
    EXPECT_EQ(FilesIn("kernelSaves", ".png").size(), 120u);
    EXPECT_TRUE(fs::exists("kernelSaves/glassKernelSave_00000001_000_000.png"));
    EXPECT_TRUE(fs::exists("kernelSaves/glassKernelSave_00000120_011_009.png"));
    // Away from the edges (where clamped windows repeat pixels) the kernels are the field's.
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 11; ++x)
            EXPECT_LT(kernel_field::RelativeError(grid.kernels + (y * 12 + x) * 9, sets.TrueKernel(x, y), 9), 0.05)
                << x << ", " << y;
    ASSERT_EQ(grid.SaveSgtFile("calibrated"), 0);
    // The 12 * 10 * 9 doubles take 8640 bytes, and the file has 16 more.
    EXPECT_EQ(fs::file_size("calibrated.sgt"), 16u + 12 * 10 * 9 * 8);
}

TEST_F(ImageSetCalibration, RefusalsAndRegionsWithoutSignal) {
    SyntheticSets sets(12, 10, 3, 4, 0.5);  // the lower half black in every picture
    CRidededEroro_03 lattice;
    sets.SetUp(&lattice);
    int rc = 0;
    std::string out = Quiet([&] { rc = lattice.CalibrateSparseGrid(200, nullptr, 0, 3, 0, -1); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "Cannot calibrate a lattice with steps 0 x 3.\n");
    // A pattern must hold exactly one number field: this one has none and the next has two.
    // Neither refusal may disturb the accepted set, because the calibration further down still
    // reads it.
    out = Quiet([&] { rc = lattice.SetLatentFiles("latent.png", 1, 4, 3); });
    EXPECT_EQ(rc, -1);
    out = Quiet([&] { rc = lattice.SetLatentFiles("latent_%02d_%d.png", 1, 4, 3); });
    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(lattice.latentFiles->pattern, "latent_%02d.png");  // the old set is kept

    out = Quiet([&] { rc = lattice.CalibrateSparseGrid(200, nullptr, 3, 3, 0, -1); });
    ASSERT_EQ(rc, 0);
    EXPECT_NE(out.find("No signal at (1, 1): its kernel is left zero."), std::string::npos);
    const std::string folder = "_kernel_saves_calib_001-004_[003x003]_";
    // Rows 0 to 4 are black. At y = 4 the window covers rows 3 to 5, so just one of its rows has
    // signal and the equations cannot settle all nine values; even there the result must be
    // finite.
    for (const std::string& name : FilesIn(folder, ".okf")) {
        std::vector<double> k(9);
        int kW = 0, kH = 0;
        ASSERT_EQ(ReadOkfFile(k.data(), 9, &kW, &kH, (folder + "/" + name).c_str()), 0);
        for (double v : k) EXPECT_TRUE(std::isfinite(v)) << name;
    }

    CRidededEroro_02 mismatched;
    sets.SetUp(&mismatched);
    // Replaces the 12-plane distorted cache with one of 6 planes, while the latent cache keeps 12.
    ASSERT_EQ(mismatched.CreateDistortedCache(12, 10, 6, 24, 3), 0);
    out = Quiet([&] { rc = mismatched.CalibrateAllPixels(200, nullptr); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "Cannot calibrate: the two sets hold different plane counts.\n");
}

TEST_F(ImageSetCalibration, TheSameGridAtAnyThreadCount) {
    SyntheticSets sets(16, 12, 5, 9);  // 27 equations a location for 25 kernel values
    std::vector<std::vector<double>> grids;
    // With barely more equations than unknowns, small differences in summation would show up
    // strongly in the kernels.
    for (int threads : {1, 4, 8}) {
        omp_set_num_threads(threads);
        CRidededEroro_02 grid;
        sets.SetUp(&grid);
        int rc = 0;
        Quiet([&] { rc = grid.CalibrateAllPixels(200, nullptr); });
        ASSERT_EQ(rc, 0);
        // The values are copied because grid is destroyed at the end of each pass.
        grids.emplace_back(grid.kernels, grid.kernels + 16 * 12 * 25);
    }
    // The thread setting outlives the test, so it is put back for those that follow in this
    // process.
    omp_set_num_threads(omp_get_num_procs());
    // Exact comparison without a tolerance; a NaN in either grid would fail it too.
    EXPECT_EQ(grids[0], grids[1]);
    EXPECT_EQ(grids[0], grids[2]);
}

// The road a user takes: calibrate a lattice from a set, read it back as located kernels, build
// the .skl, and restore a picture that is not in the set with the deblur program.
TEST_F(ImageSetCalibration, ALatticeFromASyntheticSetBecomesASklThatDeblurRestoresWith) {
    const int w = 48, h = 36, k = 7, step = 6;
    // Twenty colour pictures give 60 equations for 49 kernel values.
    SyntheticSets sets(w, h, k, 20);
    CRidededEroro_03 lattice;
    sets.SetUp(&lattice);
    int rc = 0;
    Quiet([&] { rc = lattice.CalibrateSparseGrid(200, nullptr, step, step, 0, -1); });
    ASSERT_EQ(rc, 0);
    const std::string folder = "_kernel_saves_calib_001-020_[007x007]_";

    // Every lattice kernel close to the field's.
    double worst = 0.0, worstAtEdges = 0.0;
    // Positions run 3, 9, ... 45 across and 3, 9, ... 33 down: 8 * 6 = 48 kernels, the count
    // expected from the loader below.
    for (int y = step / 2; y < h; y += step)
        for (int x = step / 2; x < w; x += step) {
            std::vector<double> kernel(k * k);
            int kW = 0, kH = 0;
            char name[96];
            std::snprintf(name, sizeof name, "%s/glassKernelSave_%08d_%03d_%03d.okf", folder.c_str(), y * w + x + 1, x,
                          y);
            ASSERT_EQ(ReadOkfFile(kernel.data(), k * k, &kW, &kH, name), 0) << name;
            // With a reach of 3 pixels, x = 3 is still inside, but 45 + 3 = 48 is past the last
            // column and 33 + 3 = 36 past the last row. So 13 kernels count as edge ones and 35 as
            // inside.
            const double e = kernel_field::RelativeError(kernel.data(), sets.TrueKernel(x, y), k * k);
            // Windows that reach past the edge repeat pixels: those kernels are less certain.
            const bool inside = x - k / 2 >= 0 && x + k / 2 < w && y - k / 2 >= 0 && y + k / 2 < h;
            (inside ? worst : worstAtEdges) = std::max(inside ? worst : worstAtEdges, e);
        }
    EXPECT_LT(worst, 0.05);
    EXPECT_LT(worstAtEdges, 0.2);

    CSpVarKernelDeconvAdapterSimple1 holder;
    int count = 0;
    Quiet([&] { rc = holder.LoadOkfKernelGrid(folder.c_str(), w, h, k, k, step, step, &count); });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(count, 48);
    ASSERT_EQ(RepairZeroKernels(count, holder.locations, holder.kernels, k, k, false), 0);
    // The sizes are set by hand and the matrix is built straight into the structure. It can be
    // freed once saved, since the deblur program works from the file.
    SpvKernel* skl = CSpvKernelManager::CreateSpvKernel();
    skl->imageWidth = w;
    skl->imageHeight = h;
    skl->kernelWidth = skl->kernelHeight = k;
    ASSERT_EQ(BuildBlurMatrixFromLocalKernels(w, h, k, k, count, holder.locations, holder.kernels, &skl->matrix), 0);
    ASSERT_EQ(CSpvKernelManager::SaveSklFile("calibrated.skl", skl), 0);
    CSpvKernelManager::FreeSpvKernel(skl);

    // A held-out scene, blurred by the same field.
    std::vector<double> sharp;
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> plane = kernel_test::SceneTexture(w, h, 40 + c);
        sharp.insert(sharp.end(), plane.begin(), plane.end());
    }
    // The blur uses the true field rather than the calibrated lattice, so errors of calibration
    // and of the spacing between lattice points count against the restored picture.
    const std::vector<double> blurred = kernel_field::Blur(sharp, w, h, 3, sets.field, k, k);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, "heldout.png"), 0);
    const ProgramRun run = RunProgram(DEBLUR_EXE, {"heldout.png", "restored.png", "calibrated.skl", "0.00002"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    int rw = 0, rh = 0, rcCount = 0;
    MallocArray<double> restored(CMySimpleImageIO::LoadImagePlanes("restored.png", &rw, &rh, &rcCount));
    MallocArray<double> input(CMySimpleImageIO::LoadImagePlanes("heldout.png", &rw, &rh, &rcCount));
    ASSERT_TRUE(restored && input);
    // The blurred picture is scored as read from its PNG, so both scores include the rounding of a
    // saved file.
    const double before = Psnr(input.get(), sharp), after = Psnr(restored.get(), sharp);
    std::printf(
        "held-out picture: blurred %.2f dB, restored %.2f dB; worst lattice kernel error %.4f inside, %.4f "
        "at the edges\n",
        before, after, worst, worstAtEdges);
    // A gain of 3 dB means the mean squared error is about halved.
    EXPECT_GE(after, before + 3.0);
}
