// In-memory grid calibration on a 5 x 5 kernel field: which cells each method visits, the kernels
// it recovers, the pictures and messages it writes, thread-count determinism, and the loading of
// numbered picture sequences.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/grey_picture.h"
#include "tests/support/kernel_field.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

// Forty planes give each location 40 equations for the 25 values of its kernel, so the recovery
// tests solve an overdetermined system.
constexpr int kW = 24, kH = 20, kK = 5, kN = kK * kK, kPlanes = 40;
// Marks cells that no method has written. The tests compare against it exactly, so it must stay a
// value that an estimate would not produce.
constexpr double kSentinel = -3.0;

// Members are initialised in the order they are declared, and the blurred planes are computed from
// the two above them, so distorted has to stay last.
struct Scene {
    std::vector<double> field = kernel_field::Field(kW, kH, kK, kK);
    std::vector<double> latent = kernel_field::Noise(kW, kH, kPlanes, 7);
    std::vector<double> distorted = kernel_field::Blur(latent, kW, kH, kPlanes, field, kK, kK);
};

// Built on the first call and then shared by the tests as a const reference, so the blur of 40
// planes is computed once per process.
const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

// A calibration grid whose cells all start at the sentinel. The fill writes kW * kH * kN doubles,
// so it must follow both Init and SetKernelSize.
struct Grid : CRidededEroro_01 {
    Grid() {
        Init(kW, kH);
        SetKernelSize(kK, kK);
        std::fill(kernels, kernels + static_cast<size_t>(kW) * kH * kN, kSentinel);
    }
    // Cells lie row by row with their 25 values together: cell (7, 7) starts at (7 * 24 + 7) * 25
    // = 4375.
    const double* Cell(int x, int y) const { return kernels + (static_cast<size_t>(y) * kW + x) * kN; }
};

// The margin is a whole kernel size, not half of one: x runs from 5 to 18 and y from 5 to 14,
// which makes 14 x 10 = 140 cells.
bool Interior(int x, int y) { return x >= kK && x < kW - kK && y >= kK && y < kH - kK; }

using Method = int (*)(Grid*, const Scene&);

// Reads the data as 40 pictures of one channel.
int AllPixels(Grid* g, const Scene& s) {
    return g->CalibrateAllPixelsInMemory(s.latent.data(), s.distorted.data(), 1, kPlanes, 200, nullptr);
}
// Reads the same 40 planes as 20 pictures of two channels, so a location still gets 40 equations.
int InteriorMultiScale(Grid* g, const Scene& s) {
    return g->CalibrateInteriorInMemory(s.latent.data(), s.distorted.data(), 2, kPlanes / 2, 200, nullptr);
}
int SingleScale(Grid* g, const Scene& s) {
    return g->CalibrateInteriorSingleScale(s.latent.data(), s.distorted.data(), 1, kPlanes, nullptr);
}

// The estimations' derivative priors come from the filter bank that start-up builds.
class InMemoryCalibration : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
};

}  // namespace

TEST_F(InMemoryCalibration, MethodsVisitTheirCellsAndRecoverTheField) {
    const Scene& scene = TheScene();
    const struct {
        const char* name;
        Method run;
        // True when the method also visits the border cells; otherwise those must keep the
        // sentinel.
        bool all;
        double bound;  // relative L2 error of the worst kernel away from the edges
    } cases[] = {
        {"all pixels", &AllPixels, true, 0.01},
        {"interior, coarse to fine", &InteriorMultiScale, false, 0.01},
        {"interior, single scale", &SingleScale, false, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of saved pictures is checked exactly below, so a case must not find the
        // kernelSaves folder of the case before it.
        ScopedWorkingDirectory cwd;
        Grid grid;
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.run(&grid, scene), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        double worst = 0.0, mean = 0.0;
        int visited = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double* k = grid.Cell(x, y);
                // Cells outside the interior must be untouched to the last bit, and they count
                // neither as visited nor towards the errors.
                if (!c.all && !Interior(x, y)) {
                    for (int i = 0; i < kN; ++i) ASSERT_EQ(k[i], kSentinel) << x << ", " << y;
                    continue;
                }
                const double e =
                    kernel_field::RelativeError(k, scene.field.data() + (static_cast<size_t>(y) * kW + x) * kN, kN);
                // Windows clamped at the edges repeat pixels, so kernels there are not identifiable.
                const bool clear = x >= kK / 2 && x < kW - kK / 2 && y >= kK / 2 && y < kH - kK / 2;
                // For the interior methods this holds at every visited cell, since their margin of
                // 5 exceeds the 2 required here. Only the all-pixels case drops cells from the
                // bound.
                if (clear) worst = std::max(worst, e);
                // The mean takes in the edge cells too and serves only the failure message.
                mean += e;
                ++visited;
            }
        // 24 * 20 = 480 cells for all pixels, 14 * 10 = 140 for the interior.
        EXPECT_EQ(visited, c.all ? kW * kH : (kW - 2 * kK) * (kH - 2 * kK));
        EXPECT_LT(worst, c.bound) << "mean " << mean / visited;
        // Pictures are numbered from 1 in visiting order, whatever the first pixel.
        const int x0 = c.all ? 0 : kK, y0 = c.all ? 0 : kK;
        char first[80];
        // The interior methods start at (5, 5), so their first picture ends in
        // 00000001_005_005.png.
        std::snprintf(first, sizeof first, "kernelSaves/glassKernelSave_00000001_%03d_%03d.png", x0, y0);
        EXPECT_TRUE(std::filesystem::exists(first)) << first;
        // One picture per visited cell and nothing else in the folder.
        EXPECT_EQ(static_cast<int>(std::distance(std::filesystem::directory_iterator("kernelSaves"),
                                                 std::filesystem::directory_iterator())),
                  visited);
        char row[32];
        std::snprintf(row, sizeof row, "row scaned %04d\n", y0);
        // Position 0 is stricter than mere presence: the progress line of the first visited row, 0
        // or 5, must open the output.
        EXPECT_EQ(out.find(row), 0u);
    }
}

TEST_F(InMemoryCalibration, UnconstrainedFitKeepsItsOwnWindowAndWritesOnePicture) {
    const Scene& scene = TheScene();
    ScopedWorkingDirectory cwd;
    Grid grid;
    testing::internal::CaptureStdout();
    ASSERT_EQ(grid.CalibrateInteriorUnconstrained(scene.latent.data(), scene.distorted.data(), 1, kPlanes), 0);
    // Unlike the other methods, this one must print nothing on success.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::exists("kernel1.png"));
    EXPECT_FALSE(std::filesystem::exists("kernelSaves"));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int i = 0; i < kN; ++i) {
                const double v = grid.Cell(x, y)[i];
                // Interior cells need only be finite and overwritten, as no error bound is applied
                // to this fit.
                if (Interior(x, y)) ASSERT_TRUE(std::isfinite(v) && v != kSentinel);
                else ASSERT_EQ(v, kSentinel);
            }
}

TEST_F(InMemoryCalibration, RefusalsAndSilentRegions) {
    ScopedWorkingDirectory cwd;
    Grid grid;
    const Scene& scene = TheScene();
    // A null picture array is refused with -1, whichever of the two it is.
    EXPECT_EQ(grid.CalibrateAllPixelsInMemory(nullptr, scene.distorted.data(), 1, kPlanes, 200, nullptr), -1);
    EXPECT_EQ(grid.CalibrateInteriorUnconstrained(scene.latent.data(), nullptr, 1, kPlanes), -1);
    // Black pictures: zero kernels with a message, never NaN.
    const std::vector<double> black(scene.latent.size(), 0.0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(grid.CalibrateInteriorSingleScale(black.data(), black.data(), 1, kPlanes, nullptr), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // (5, 5) is the first interior cell, so the message must already appear for it.
    EXPECT_NE(out.find("No signal at (5, 5): its kernel is left zero."), std::string::npos);
    // Cell (7, 7) is interior, so it must have changed from the sentinel to zero. A NaN would fail
    // as well, because it never compares equal.
    for (int i = 0; i < kN; ++i) EXPECT_EQ(grid.Cell(7, 7)[i], 0.0);
}

// 24 planes give 24 equations a location, one fewer than a 5 x 5 kernel has values: every method
// refuses before it writes a cell (one level each, so the first system is the whole kernel).
TEST_F(InMemoryCalibration, FewerPlanesThanKernelValuesAreRefused) {
    ScopedWorkingDirectory cwd;
    const Scene& scene = TheScene();
    const double* l = scene.latent.data();
    const double* d = scene.distorted.data();
    // The lambdas capture l and d, which a plain Method pointer cannot hold. With two channels, 12
    // pairs give 24 equations and 13 give 26, hence the 13 in the second message against 25 in the
    // first.
    const struct {
        std::function<int(Grid*)> calibrate;
        const char* message;
    } cases[] = {
        {[&](Grid* g) { return g->CalibrateAllPixelsInMemory(l, d, 1, 24, 200, nullptr); },
         "Cannot calibrate 5 x 5 kernels from 24 picture pairs: a location gives 24 equations (one per picture "
         "channel), fewer than the 25 values of its kernel at the coarsest level (5 x 5); at least 25 pairs are "
         "needed.\n"},
        {[&](Grid* g) { return g->CalibrateInteriorInMemory(l, d, 2, 12, 200, nullptr); },
         "Cannot calibrate 5 x 5 kernels from 12 picture pairs: a location gives 24 equations (one per picture "
         "channel), fewer than the 25 values of its kernel at the coarsest level (5 x 5); at least 13 pairs are "
         "needed.\n"},
        {[&](Grid* g) { return g->CalibrateInteriorSingleScale(l, d, 1, 24, nullptr); }, "from 24 picture pairs"},
        {[&](Grid* g) { return g->CalibrateInteriorUnconstrained(l, d, 1, 24); }, "from 24 picture pairs"},
    };
    for (const auto& c : cases) {
        Grid grid;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.calibrate(&grid), -1) << c.message;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Cell (7, 7) lies in the region of all four methods, so an early write by any of them
        // would show here.
        for (int i = 0; i < kN; ++i) ASSERT_EQ(grid.Cell(7, 7)[i], kSentinel);
        EXPECT_FALSE(std::filesystem::exists("kernelSaves"));
    }
}

TEST_F(InMemoryCalibration, TheSameKernelsAtAnyThreadCount) {
    const Scene& scene = TheScene();
    std::vector<std::vector<double>> results;
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        ScopedWorkingDirectory cwd;
        Grid grid;
        testing::internal::CaptureStdout();
        ASSERT_EQ(InteriorMultiScale(&grid, scene), 0);
        testing::internal::GetCapturedStdout();
        // Copies the kernels out, since the grid ends with this iteration.
        results.emplace_back(grid.kernels, grid.kernels + static_cast<size_t>(kW) * kH * kN);
    }
    // The thread count outlives the test, so it is set back to the number of processors instead of
    // staying at 8.
    omp_set_num_threads(omp_get_num_procs());
    // The doubles must match exactly, without a tolerance: a sum whose order depended on the
    // threads could already fail here.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST_F(InMemoryCalibration, LoadImageSequenceAppendsTheFittingPictures) {
    ScopedWorkingDirectory cwd;
    Grid grid;
    const std::vector<double> planes = kernel_field::Noise(kW, kH, 1, 3);
    for (int i = 1; i <= 6; ++i) {
        if (i == 3) continue;  // missing
        char name[32];
        std::snprintf(name, sizeof name, "seq_%02d.png", i);
        std::vector<double> picture(planes);
        // Shifts the noise by 0.1 per picture number and wraps it below 1, so the pictures differ
        // and a wrong order would be noticed.
        for (double& v : picture) v = std::fmod(v + 0.1 * i, 1.0);
        if (i == 5) ASSERT_TRUE(WriteGreyPng(name, picture.data(), kW - 1, kH));  // another size
        else ASSERT_TRUE(WriteGreyPng(name, picture.data(), kW, kH));
    }
    // Room for all six pictures, filled with a value no grey level takes, so the end of the
    // written part can be seen.
    std::vector<double> buffer(6 * kW * kH, -1.0);
    int count = 0;
    testing::internal::CaptureStdout();
    // The result is 2, matching the pictures left out (3 is missing, 5 is one column narrower),
    // while count comes back as 6 and not as the four loaded.
    EXPECT_EQ(
        grid.LoadImageSequence("seq_%02d.png", 1, 6, 1, static_cast<long long>(buffer.size()), &count, buffer.data()),
        2);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(buffer[4 * kW * kH - 1] != -1.0, true);  // four pictures appended
    EXPECT_EQ(buffer[4 * kW * kH], -1.0);
    int w = 0, h = 0, c = 0;
    // Picture 6 must fill the fourth slot, elements 1440 to 1919, with no gap for the skipped
    // ones. It is read back from its file because a PNG stores rounded levels, not the computed
    // doubles.
    double* sixth = CMySimpleImageIO::LoadImagePlanes("seq_06.png", &w, &h, &c);
    ASSERT_TRUE(sixth);
    EXPECT_EQ(std::vector<double>(sixth, sixth + kW * kH),
              std::vector<double>(buffer.begin() + 3 * kW * kH, buffer.begin() + 4 * kW * kH));
    EXPECT_EQ(CRidededEroro_01::ReleaseArray(sixth), 0);
    EXPECT_EQ(CRidededEroro_01::ReleaseArray(nullptr), 1);
    // Pictures of another channel count, or beyond the buffer, are refused.
    EXPECT_EQ(
        grid.LoadImageSequence("seq_%02d.png", 1, 2, 3, static_cast<long long>(buffer.size()), &count, buffer.data()),
        2);
    // A capacity of 480 values holds exactly one picture, so the second is refused and the result
    // is 1.
    EXPECT_EQ(grid.LoadImageSequence("seq_%02d.png", 1, 2, 1, kW * kH, &count, buffer.data()), 1);
    // A name without a number field cannot describe a sequence and gives -1, not a count of
    // refusals.
    EXPECT_EQ(grid.LoadImageSequence("seq.png", 1, 2, 1, kW * kH, &count, buffer.data()), -1);
    testing::internal::GetCapturedStdout();
}
