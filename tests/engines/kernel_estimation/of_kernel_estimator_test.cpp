/*
 * Checks how the HDR estimator scales data to a mean, loads a blurred and a sharp picture, and
 * refuses unusable input. The pictures are generated into a temporary folder and loaded in pairs.
 * The sizes recorded by the first load decide whether the next is accepted, so the order of the
 * loads matters.
 */
#include "engines/kernel_estimation/of_kernel_estimator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/radiance_rgbe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

std::string WriteHdr(const TempDir& dir, const std::string& name, int w, int h) {
    const std::vector<double> planes = Texture(w, h, 3);
    const std::string path = dir.file(name);
    EXPECT_EQ(ImageDump(path.c_str(), planes.data(), w, h, 3), 0);
    return path;
}

TEST(HdrKernelEstimator, ScaleToMean) {
    std::vector<double> v = {1, 2, 3};
    // The mean of 1, 2, 3 is 2, so each value is multiplied by 0.5 / 2 = 0.25. Zeros have no such
    // factor and stay unchanged with -1.
    EXPECT_EQ(ScaleToMean(v.data(), 3, 0.5), 0);
    EXPECT_EQ(v, (std::vector<double>{0.25, 0.5, 0.75}));
    std::vector<double> zero = {0, 0};
    EXPECT_EQ(ScaleToMean(zero.data(), 2, 0.5), -1);
    EXPECT_EQ(zero, (std::vector<double>{0, 0}));
}

TEST(HdrKernelEstimator, LoadsKeepTheRecordOnAMismatch) {
    TempDir dir;
    const std::string big = WriteHdr(dir, "big.hdr", 40, 30), small = WriteHdr(dir, "small.hdr", 20, 10);
    COFKernelEstimator e;
    ASSERT_EQ(e.LoadBlurImage(big.c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(e.LoadClearImage(small.c_str()), -2);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "The size of the blur hdr image is different from the size of the sharp hdr image.\n \t Size of the "
        "imported blur hdr image:  [   40 ,   30 ];\n \t Size of the imported clear hdr image: [   20 ,   10 ];\n");
    EXPECT_EQ(e.clearImage, nullptr);
    EXPECT_EQ(e.width, 40);
    EXPECT_EQ(e.LoadClearImage(dir.file("missing.hdr").c_str()), -1);
    ASSERT_EQ(e.LoadClearImage(big.c_str()), 0);

    // A second blurred picture of another size: the size message with the new one first.
    testing::internal::CaptureStdout();
    EXPECT_EQ(e.LoadBlurImage(small.c_str()), -2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("blur hdr image:  [   20 ,   10 ]"), std::string::npos);

    // Resized pictures not larger than twice the kernel are refused before estimating.
    std::vector<double> kernel(81);
    double error = -1.0;
    testing::internal::CaptureStdout();
    // 40 * 0.45 = 18 and 30 * 0.45 = 13.5, cut to 13. A width of 18 equals twice the kernel's 9,
    // and equality is already refused.
    EXPECT_EQ(e.EstimateKernelResizingClear(0.45, 9, 9, kernel.data(), &error), -2);
    EXPECT_EQ(e.EstimateKernelResizingBlur(0.0, 9, 9, kernel.data(), &error), -1);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("the resized picture (18 x 13) is not larger than twice the kernel (9 x 9)"),
              std::string::npos)
        << output;
    // Neither refusal may write the error output.
    EXPECT_EQ(error, -1.0);
}

}  // namespace
