/*
 * Runs the difference filter test on a small synthetic picture and checks the four JPEG files it
 * leaves. The expected planes are computed here with the foundation functions from the same red
 * plane, then clamped as a saved picture would be. Since JPEG is lossy, a file is accepted by its
 * closeness to its own plane and by being nearer to that than to the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/image_differences.h"
#include "foundation/kernel_convolution.h"
#include "foundation/my_simple_image_io.h"
#include "harness/special_kernel_tester.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

// The plane is taken by value, so the caller's differences keep their signs.
std::vector<double> Saved(std::vector<double> plane) {
    for (double& v : plane) v = std::min(std::max(v, 0.0), 1.0);  // negative differences are black
    return plane;
}

TEST(SpecialKernelTester, SavesTheFourDifferencesOfTheRedPlane) {
    ScopedWorkingDirectory cwd;
    const int w = 16, h = 12;
    // Red rises to the right and upwards except for a bright first column, so the forward and the
    // circular x differences differ in the whole last column; green and blue are other patterns.
    std::vector<double> picture = AsymmetricPlanes(w, h, 3);
    // In row 0 the last column is 175/255, so the step round to the bright first column spans
    // 80/255, against 10/255 between inner neighbours. That gap is what separates the two x
    // outputs.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture[y * w + x] = x == 0 ? 1.0 : (25 + 10 * x + 8 * y) / 255.0;
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), w, h, 3, "testimage2s.png"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(CSpecialKernelTester::RunDifferenceFilterTest(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Only the first w * h samples are taken, so a tester that read green or blue would miss these
    // expectations.
    const std::vector<double> red(picture.begin(), picture.begin() + w * h);
    std::vector<double> diffX(w * h), circularX(w * h), diffY(w * h), convolvedY(w * h);
    ComputeForwardDiffX(red.data(), diffX.data(), w, h);
    ASSERT_EQ(ConvolveDiffXFft(red.data(), circularX.data(), w, h), 0);
    ComputeForwardDiffY(red.data(), diffY.data(), w, h);
    ASSERT_EQ(ConvolveDiffY(red.data(), convolvedY.data(), w, h), 0);
    const struct {
        const char* name;
        // The table refers to the vectors without copying them, so they must stay alive and
        // unchanged while the loop runs.
        const std::vector<double>& expected;
    } outputs[] = {{"testimage5save2_1.jpg", diffX},
                   {"testimage5save2_2.jpg", circularX},
                   {"testimage5save2_3.jpg", diffY},
                   {"testimage5save2_4.jpg", convolvedY}};
    for (const auto& o : outputs) {
        const LoadedPlanes saved = LoadPlanes(o.name);
        ASSERT_TRUE(saved.ok()) << o.name;
        ASSERT_EQ(saved.width, w);
        ASSERT_EQ(saved.height, h);
        // Grey JPEGs: close to the expected plane, and nearer to it than to any other output.
        const double own = Psnr(saved.plane(0), Saved(o.expected));
        EXPECT_GT(own, 25.0) << o.name;
        // An output is not compared with itself, nor with one whose clamped plane is identical,
        // since a strict "greater" could not hold between equal planes.
        for (const auto& other : outputs)
            if (&other != &o && Saved(other.expected) != Saved(o.expected)) {
                EXPECT_GT(own, Psnr(saved.plane(0), Saved(other.expected))) << o.name << " vs " << other.name;
            }
    }
}

// A missing picture must give its own result code and one message naming the file.
TEST(SpecialKernelTester, MissingPictureStopsWithAMessage) {
    ScopedWorkingDirectory cwd;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CSpecialKernelTester::RunDifferenceFilterTest(), CSpecialKernelTester::kDifferenceTestUnreadable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file testimage2s.png\n");
}

}  // namespace
