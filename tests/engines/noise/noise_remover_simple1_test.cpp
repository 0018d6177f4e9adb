// The iterative denoiser: a noise-free observation that the kernel model explains exactly gives
// a residual picture of 0.5; the progress lines come only with a reference, the deconvolution
// picture is written in every round; bad records are refused.
#include "engines/noise/noise_remover_simple1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engines/deconvolution/image_reconvolution_tool.h"
#include "foundation/kernel_generation.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

// Blurs a smooth synthetic picture with a known kernel and gives the denoiser the result, so that
// nothing but deconvolution error is left in the residual, which is stored as 4 r + 0.5. The run
// is made without and then with the sharp reference, which decides whether progress lines are
// printed. The denoiser writes a picture under a relative name, so each test first moves to a
// temporary working directory. The second test checks that refused records produce neither output
// nor files.
TEST(IterativeDenoiser, AnExplainedObservationLeavesAResidualOfOneHalf) {
    ScopedWorkingDirectory dir;
    const int w = 32, h = 24, c = 1;
    double* kernel = BuildGaussianKernel(5, 5, 1.0);
    ASSERT_NE(kernel, nullptr);
    // The sharp picture: smooth shading, which the deconvolution recovers well.
    std::vector<double> sharp(static_cast<size_t>(w) * h * c), observed(sharp.size());
    // The values stay between 0.3 and 0.7, and one full period fits each side, so opposite edges
    // join without a jump that the blur would smear.
    for (int ch = 0; ch < c; ++ch)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                sharp[(static_cast<size_t>(ch) * h + y) * w + x] =
                    0.5 + 0.2 * std::sin(2 * M_PI * x / w + ch) * std::cos(2 * M_PI * y / h);
    // The order matters: the size comes first, then the kernel, then the picture's transform, from
    // which Reconvolve makes the blurred picture.
    CImageReconvolutionTool blur;
    ASSERT_EQ(blur.Initialize(w, h, c), 0);
    ASSERT_EQ(blur.SetKernel(kernel, 5, 5), 0);
    ASSERT_EQ(blur.TransformChannels(sharp.data()), 0);
    ASSERT_EQ(blur.Reconvolve(observed.data()), 0);

    for (bool withReference : {false, true}) {
        // A pixel left unwritten would stay at -1, which is 1.5 away from one half and far outside
        // the bound.
        std::vector<double> output(sharp.size(), -1.0);
        DenoiseRunParams run{observed.data(), nullptr, w, h, c, output.data()};
        DenoiseKernelParams k{kernel, 5, 5, withReference ? sharp.data() : nullptr};
        testing::internal::CaptureStdout();
        ASSERT_EQ(CTWNoiseRemoverSimple1::Run(&run, &k), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The total-variation deconvolution flattens the shading a little: |r| stays below
        // 0.015, 4 r + 0.5 within 0.06 of one half.
        double worst = 0.0;
        for (double v : output) worst = std::max(worst, std::fabs(v - 0.5));
        EXPECT_LT(worst, 0.06) << withReference;
        EXPECT_TRUE(fs::exists("dnDeconvImage.png"));
        if (!withReference) {
            EXPECT_EQ(printed, "");
            continue;
        }
        // The expression is a named object because the iterator below keeps a pointer to it and
        // must not outlive it.
        const std::regex line("iter - (\\d{3}), psnr - \\d+\\.\\d{6}\n");
        int rounds = 0;
        for (std::sregex_iterator m(printed.begin(), printed.end(), line), end; m != end; ++m)
            EXPECT_EQ(std::stoi((*m)[1]), ++rounds);
        EXPECT_EQ(rounds, CTWNoiseRemoverSimple1::kRounds) << printed;
    }
    // Both runs point to this kernel, so it is released only after the loop.
    std::free(kernel);
}

TEST(IterativeDenoiser, RefusesBadRecords) {
    ScopedWorkingDirectory dir;
    const std::vector<double> observed = Texture(8, 6, 1), kernel(9, 1.0 / 9);
    std::vector<double> output(observed.size(), 2.0);
    DenoiseRunParams run{observed.data(), nullptr, 8, 6, 1, output.data()};
    DenoiseKernelParams k{kernel.data(), 3, 3, nullptr};
    DenoiseRunParams aliased = run;
    // The cast is needed only to make the output the same memory as the observation, an overlap
    // that Run refuses.
    aliased.output = const_cast<double*>(observed.data());
    // Nine values in a row are as many as the 3 x 3 kernel has, but wider than the picture's 8
    // pixels.
    DenoiseKernelParams wide{kernel.data(), 9, 1, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTWNoiseRemoverSimple1::Run(nullptr, &k), -1);
    EXPECT_EQ(CTWNoiseRemoverSimple1::Run(&aliased, &k), -1);
    EXPECT_EQ(CTWNoiseRemoverSimple1::Run(&run, &wide), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, std::vector<double>(observed.size(), 2.0));
    // An empty directory shows that the refusals come before any picture is saved.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
