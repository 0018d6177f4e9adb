/*
 * Checks the Fourier transform routines both through the result codes of the tester's own runs and
 * against values worked out here. The shift is compared with a written-out table, the small
 * transform with the defining sum, and the timing run by the lines it prints. The timing tests
 * depend on the working directory, because the run looks for its picture there under a fixed name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/fft_shift.h"
#include "foundation/my_simple_image_io.h"
#include "harness/fft_processor_tester.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CFFTProcessorTester;

TEST(FftProcessorTester, ShiftMovesByTheIntegerHalf) {
    EXPECT_EQ(Tester::RunFftShiftTest(), Tester::kFftTestOk);
    std::vector<double> v(15);
    for (int i = 0; i < 15; ++i) v[i] = i + 1;
    // Source and target are the same array, so this covers the shift in place. With 5 / 2 = 2 and
    // 3 / 2 = 1, value 1 moves from (0, 0) to (2, 1), which is index 7; what runs off one edge
    // comes back at the opposite one.
    FftShift(v.data(), v.data(), 5, 3, 0);
    EXPECT_EQ(v, (std::vector<double>{14, 15, 11, 12, 13, 4, 5, 1, 2, 3, 9, 10, 6, 7, 8}));
}

TEST(FftProcessorTester, SmallTransformIsTheDiscreteFourierSum) {
    double spectrum[30];
    ASSERT_EQ(Tester::ComputeSmallRealTransform(spectrum), Tester::kFftTestOk);
    EXPECT_EQ(Tester::RunSmallRealTransformTest(), Tester::kFftTestOk);
    const struct {
        int x, y;
        double value;
    } samples[] = {{0, 0, 10000}, {0, 1, 100}, {2, 1, 1000}, {3, 1, 1}};
    const double pi = std::acos(-1.0);
    // Half layout: 3 rows of 5 / 2 + 1 = 3 values, then zeros up to 15 values.
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 3; ++u) {
            std::complex<double> expected = 0;
            // At u = v = 0 each factor is 1, so the first value must be the plain sum 10000 + 100
            // + 1000 + 1 = 11101.
            for (const auto& s : samples)
                expected += s.value * std::polar(1.0, -2 * pi * (u * s.x / 5.0 + v * s.y / 3.0));
            const int k = v * 3 + u;
            EXPECT_NEAR(spectrum[2 * k], expected.real(), 1e-8) << u << "," << v;
            EXPECT_NEAR(spectrum[2 * k + 1], expected.imag(), 1e-8) << u << "," << v;
        }
    for (int k = 9; k < 15; ++k) EXPECT_EQ(spectrum[2 * k] + spectrum[2 * k + 1], 0.0) << k;
}

TEST(FftProcessorTester, TimingStopsWithAMessageWithoutItsPicture) {
    ScopedWorkingDirectory cwd;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::RunTransformTimingTest(), Tester::kFftTestUnreadable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file D20_1354.png\n");
}

// The full run: ten thousand 640 x 480 transforms, tens of seconds, so kept out of the default
// test run (the Slow suites carry the ctest label "slow").
TEST(SlowFftProcessorTester, TimesTenThousandTransformsOfAnyPicture) {
    ScopedWorkingDirectory cwd;
    const std::vector<double> picture = Texture(40, 30, 3);  // resampled to 640 x 480 first
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), 40, 30, 3, "D20_1354.png"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Tester::RunTransformTimingTest(), Tester::kFftTestOk);
    std::istringstream lines(testing::internal::GetCapturedStdout());
    std::vector<double> seconds;
    std::string line;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.size() > 7 && line[line.size() - 7] == '.') << line;  // "%f": six decimals
        seconds.push_back(std::stod(line));
    }
    ASSERT_EQ(seconds.size(), 11u);
    // The printed times count from one common start, so a later line can never show less than an
    // earlier one.
    for (size_t i = 1; i < seconds.size(); ++i) EXPECT_GE(seconds[i], seconds[i - 1]);
    EXPECT_LT(seconds[0], seconds.back() / 100);  // the first line follows one transform, the last all
}

}  // namespace
