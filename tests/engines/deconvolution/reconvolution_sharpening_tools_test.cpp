/*
 * Compares two convolution tools with results obtained another way: kernels placed by index,
 * fdtest::Blur, and planes that must come back unchanged. CImageReconvolutionTool goes through
 * Initialize, SetKernel and TransformChannels before Reconvolve; CImageSharpeningTools needs
 * Initialize before Sharpen, and a blur kernel as well before Blur. Tool objects and output
 * buffers carry over from one check to the next, so the order of the checks matters.
 * SharpenSpatial is static and works from its parameter struct.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engines/deconvolution/image_reconvolution_tool.h"
#include "engines/deconvolution/image_sharpening_tools.h"
#include "tests/engines/deconvolution/frequency_domain_test_support.h"

namespace {

// Walks a, so b needs at least as many samples; empty input gives 0.
double MaxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

TEST(ImageReconvolutionTool, ReconvolvesEveryChannelWithTheKernel) {
    const int w = 16, h = 12, kw = 5, kh = 3;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<double> kernel = fdtest::MotionKernel(kw, kh);
    CImageReconvolutionTool tool;
    // A kernel is refused until Initialize has set the plane size.
    EXPECT_EQ(tool.SetKernel(kernel.data(), kw, kh), -1);
    ASSERT_EQ(tool.Initialize(w, h, 3), 0);
    ASSERT_EQ(tool.Initialize(w, h, 2), 0);  // again: one set of processors and buffers
    ASSERT_EQ(tool.SetKernel(kernel.data(), kw, kh), 0);

    // A delta at (x0, y0) gives the kernel with its sample (kw/2, kh/2) at (x0, y0).
    std::vector<double> planes(2 * n, 0.0);
    const int x0 = 6, y0 = 5;
    planes[static_cast<size_t>(y0) * w + x0] = 1.0;
    const std::vector<double> texture = Texture(w, h);
    std::copy(texture.begin(), texture.end(), planes.begin() + n);
    ASSERT_EQ(tool.TransformChannels(planes.data()), 0);
    std::vector<double> out(2 * n);
    ASSERT_EQ(tool.Reconvolve(out.data()), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The 5 x 3 kernel has its sample (2, 1) on (6, 5), so (4, 4) gives u = v = 0 and
            // kernel[0]. The footprint spans columns 4 to 8 and rows 4 to 6, clear of the borders,
            // so no wrapped samples enter the expectation.
            const int u = x - x0 + kw / 2, v = y - y0 + kh / 2;
            const double expected =
                (u >= 0 && u < kw && v >= 0 && v < kh) ? kernel[static_cast<size_t>(v) * kw + u] : 0.0;
            EXPECT_NEAR(out[static_cast<size_t>(y) * w + x], expected, 1e-14) << x << "," << y;
        }
    const std::vector<double> blurred = fdtest::Blur(texture, w, h, kernel, kw, kh);
    EXPECT_LT(MaxDifference(std::vector<double>(out.begin() + n, out.end()), blurred), 1e-12);

    // The unit impulse as kernel returns the planes.
    const double one = 1.0;
    // TransformChannels is not repeated: the transformed planes outlive a change of kernel.
    ASSERT_EQ(tool.SetKernel(&one, 1, 1), 0);
    ASSERT_EQ(tool.Reconvolve(out.data()), 0);
    EXPECT_LT(MaxDifference(out, planes), 1e-14);

    // 17 columns do not fit a plane of 16. After this and the refused Initialize, Reconvolve fails
    // instead of working from the earlier state.
    std::vector<double> large(17, 1.0 / 17);
    EXPECT_EQ(tool.SetKernel(large.data(), 17, 1), -2);
    EXPECT_EQ(tool.Initialize(0, h, 1), -1);
    EXPECT_EQ(tool.Reconvolve(out.data()), -1);
}

TEST(ImageSharpeningTools, SharpenBlurAndTheirEdgeCases) {
    const int w = 48, h = 40;
    const size_t n = static_cast<size_t>(w) * h;
    CImageSharpeningTools tools;
    const SharpeningSetup setup{0, 0, w, h, 31, 1};
    ASSERT_EQ(tools.Initialize(&setup), 0);

    // A constant plane stays constant (the Gaussian has unit sum).
    std::vector<double> constant(n, 0.7), out(n);
    ASSERT_EQ(tools.Sharpen(constant.data(), out.data(), 0.35), 0);
    EXPECT_LT(MaxDifference(out, constant), 1e-12);

    // Amount 0 returns the input; in place equals separate buffers.
    const std::vector<double> texture = Texture(w, h);
    ASSERT_EQ(tools.Sharpen(texture.data(), out.data(), 0.0), 0);
    EXPECT_EQ(out, texture);
    ASSERT_EQ(tools.Sharpen(texture.data(), out.data(), 0.25), 0);
    EXPECT_NE(out, texture);
    std::vector<double> inPlace = texture;
    ASSERT_EQ(tools.Sharpen(inPlace.data(), inPlace.data(), 0.25), 0);
    EXPECT_EQ(inPlace, out);

    // Blur is the circular convolution with the kernel, also in place and from a spectrum.
    EXPECT_EQ(tools.Blur(texture.data(), out.data()), -1);  // no kernel yet
    const std::vector<double> kernel = fdtest::MotionKernel(7, 5);
    ASSERT_EQ(tools.SetBlurKernel(kernel.data(), 7, 5), 0);
    ASSERT_EQ(tools.Blur(texture.data(), out.data()), 0);
    EXPECT_LT(MaxDifference(out, fdtest::Blur(texture, w, h, kernel, 7, 5)), 1e-12);
    inPlace = texture;
    ASSERT_EQ(tools.Blur(inPlace.data(), inPlace.data()), 0);
    EXPECT_EQ(inPlace, out);
    // The spectrum comes from the tool's own transform, so it has the layout and scale
    // BlurSpectrum expects. out still holds the plane from Blur, which the result must equal
    // exactly.
    tools.forwardFft->SetInputReal(texture.data(), 0);
    tools.forwardFft->Execute();
    std::vector<ComplexSpectrum> spectrum(n);
    tools.forwardFft->GetOutputComplex(reinterpret_cast<double*>(spectrum.data()), 1);
    std::vector<double> fromSpectrum(n);
    ASSERT_EQ(tools.BlurSpectrum(spectrum.data(), fromSpectrum.data()), 0);
    EXPECT_EQ(fromSpectrum, out);

    // Sizes the tool cannot hold.
    const SharpeningSetup tooLarge{0, 0, 20, 20, 31, 1};
    // The last two setup values are unchanged; 20 x 20 is too small where 48 x 40 was accepted.
    // The failed Initialize also ends the earlier setup, so Sharpen returns -1.
    EXPECT_EQ(tools.Initialize(&tooLarge), -2);
    EXPECT_EQ(tools.Sharpen(texture.data(), out.data(), 0.3), -1);
}

TEST(ImageSharpeningTools, SpatialSharpening) {
    const int w = 30, h = 20;
    const std::vector<double> texture = Texture(w, h);
    std::vector<double> out(texture.size());
    SharpenSpatialParams p{texture.data(), out.data(), w, h, 9, 0.0};
    ASSERT_EQ(CImageSharpeningTools::SharpenSpatial(&p), 0);
    EXPECT_EQ(out, texture);
    p.amount = 0.5;
    ASSERT_EQ(CImageSharpeningTools::SharpenSpatial(&p), 0);
    // The texture gains contrast.
    double before = 0.0, after = 0.0;
    // Squares about 0.5 measure contrast: a sample moved from 0.6 to 0.65 raises its share from
    // 0.01 to 0.0225.
    for (size_t i = 0; i < texture.size(); ++i) {
        before += (texture[i] - 0.5) * (texture[i] - 0.5);
        after += (out[i] - 0.5) * (out[i] - 0.5);
    }
    EXPECT_GT(after, before);
    p.kernelSize = 0;
    EXPECT_EQ(CImageSharpeningTools::SharpenSpatial(&p), -1);
}

}  // namespace
