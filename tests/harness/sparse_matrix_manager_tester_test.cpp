// The sparse-matrix manager tester on a small synthetic grid: both ways of feeding rows build the
// engine's matrix (no alarm, error 0), cancelling contributions show as alarms in the ordered
// append only, the shuffle is a true shuffle, and missing or unfitting inputs are refused.
#include "harness/sparse_matrix_manager_tester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "foundation/my_simple_image_io.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Tester = CTWSparseMatrixManagerTester;

constexpr int kW = 11, kH = 9;

// A grid of 3 x 3 kernels that differ per pixel, with values below 1e-10 among them; kernel (0, 0)
// optionally holds +0.5 and -0.5 taps that the left edge folds onto one column.
void WriteGrid(bool cancelling) {
    std::vector<double> grid;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::vector<double> k = {0.05, 0.1, 1e-12, 0.1, 0.4 + 0.01 * x, 0.1, 0.05, 0.1, 0.1 + 0.01 * y};
            if (cancelling && x == 0 && y == 0) k = {0, 0, 0, 1.0, -0.5, 0.5, 0, 0, 0};
            grid.insert(grid.end(), k.begin(), k.end());
        }
    ASSERT_EQ(CRidededEroro_01::WriteSgtFile("../glassKernelSaveFile_45x45_v1.sgt", kW, kH, 3, 3, grid.data()), 0);
}

void WritePicture(int width, int height) {
    const std::vector<double> picture = Texture(width, height, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), width, height, 3, Tester::kImageName), 0);
}

int RunCaptured(int (*test)(), std::string* out) {
    testing::internal::CaptureStdout();
    const int result = test();
    *out = testing::internal::GetCapturedStdout();
    return result;
}

class SparseMatrixManagerTester : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories("run");
        fs::current_path("run");
    }
    ScopedWorkingDirectory base_;
};

}  // namespace

TEST_F(SparseMatrixManagerTester, BothFeedsBuildTheEnginesMatrix) {
    WriteGrid(false);
    WritePicture(kW, kH);
    for (int (*test)() : {&Tester::RunShuffledInsertTest, &Tester::RunOrderedAppendTest}) {
        std::string out;
        ASSERT_EQ(RunCaptured(test, &out), 0) << out;
        EXPECT_EQ(out.find("Alarm"), std::string::npos) << out;
        EXPECT_EQ(out.find("Loading glass kernel...\t Done. Computational time "), 0u);
        EXPECT_NE(out.find("\t Accumulated error 0.000000.\nComparison done.\n"), std::string::npos) << out;
        EXPECT_EQ(fs::file_size("testimg_209x150_out1.png") > 0, true);
        EXPECT_TRUE(fs::exists("testimg_209x150_out2.png"));
    }
}

// Contributions that cancel are dropped by the engine and by the dense insertion but kept by the
// ordered append: its row starts run one entry ahead from the next row on.
TEST_F(SparseMatrixManagerTester, CancellingContributionsAlarmInTheOrderedAppendOnly) {
    WriteGrid(true);
    WritePicture(kW, kH);
    std::string out;
    ASSERT_EQ(RunCaptured(&Tester::RunShuffledInsertTest, &out), 0);
    EXPECT_EQ(out.find("Alarm"), std::string::npos) << out;
    ASSERT_EQ(RunCaptured(&Tester::RunOrderedAppendTest, &out), 0);
    EXPECT_NE(out.find("Alarm in rowIndex[1], -- 2 vs. 3  -- \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Alarm in rowIndex[99], -- "), std::string::npos);
    EXPECT_EQ(out.find("Alarm in rowIndex[0]"), std::string::npos);
}

TEST_F(SparseMatrixManagerTester, RefusesAMissingGridAndAPictureOfAnotherSize) {
    std::string out;
    EXPECT_EQ(RunCaptured(&Tester::RunShuffledInsertTest, &out), -1);
    EXPECT_EQ(out, "Loading glass kernel...Cannot open file \"../glassKernelSaveFile_45x45_v1.sgt\".\n");
    WriteGrid(false);
    EXPECT_EQ(RunCaptured(&Tester::RunOrderedAppendTest, &out), Tester::kManagerTestBadImage);
    EXPECT_NE(out.find("Cannot open file testimg_209x150.png\n"), std::string::npos) << out;
    WritePicture(kW + 1, kH);
    EXPECT_EQ(RunCaptured(&Tester::RunOrderedAppendTest, &out), Tester::kManagerTestBadImage);
    EXPECT_NE(out.find("The picture testimg_209x150.png is 12 x 9, but the grid is 11 x 9.\n"), std::string::npos);
    EXPECT_FALSE(fs::exists("testimg_209x150_out1.png"));
}

// The first half of the rows comes in an order drawn from the 15-bit generator, the rest ascending;
// with draws spread over 0 .. 32767 the first half is not crowded at the end of the range.
TEST(SparseMatrixManagerShuffle, IsAPermutationWithARandomFirstHalf) {
    const int n = 1000;
    const std::vector<int> order = Tester::ShuffledRowOrder(n, 12345);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(n);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
    EXPECT_EQ(order, Tester::ShuffledRowOrder(n, 12345));  // a seed gives its order
    EXPECT_NE(order, Tester::ShuffledRowOrder(n, 54321));
    const std::vector<int> firstHalf(order.begin(), order.begin() + n / 2);
    EXPECT_LT(*std::min_element(firstHalf.begin(), firstHalf.end()), 50);
    EXPECT_FALSE(std::is_sorted(firstHalf.begin(), firstHalf.end()));
    int below = 0;
    for (int r : firstHalf) below += r < n / 2;
    EXPECT_GT(below, n / 8);
    EXPECT_LT(below, 3 * n / 8);
    EXPECT_TRUE(std::is_sorted(order.begin() + n / 2, order.end()));
    EXPECT_EQ(Tester::ShuffledRowOrder(1, 7), std::vector<int>{0});
    EXPECT_TRUE(Tester::ShuffledRowOrder(0, 7).empty());
}
