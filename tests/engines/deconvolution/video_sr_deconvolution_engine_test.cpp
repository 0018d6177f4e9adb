/*
 * Checks how the weight decides the number of continuation stages, and that the second engine
 * hands out a spectrum which transforms back to its own result. Scene supplies a texture, a kernel
 * and their circular blur, and sets up either engine through the common base class. The spectrum
 * is verified by an independent backward transform that reports the real part and the largest
 * imaginary part. Size, kernel and input must be set before Deconvolve, and the spectrum exists
 * only after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engines/deconvolution/video_sr_deconvolution_engine.h"
#include "foundation/fft_processor.h"
#include "tests/engines/deconvolution/frequency_domain_test_support.h"

namespace {

using fdtest::Copy;

// The initialisers run in the order of declaration: the sizes first, then the pictures built from
// them. Changing w or h on a finished Scene leaves the old pictures behind, so sharp and blurred
// must be rebuilt too.
struct Scene {
    int w = 32, h = 24, kw = 5, kh = 5;
    std::vector<double> sharp = Texture(w, h);
    std::vector<double> kernel = fdtest::MotionKernel(kw, kh);
    std::vector<double> blurred = fdtest::Blur(sharp, w, h, kernel, kw, kh);
    size_t Count() const { return static_cast<size_t>(w) * h; }
    // A failed ASSERT in here leaves this helper, not the test that called it.
    void SetUp(CImageDeconvolutionEngine& e) const {
        ASSERT_EQ(e.Initialize(nullptr, w, h, 0), 0);
        ASSERT_EQ(e.SetKernel(kernel.data(), kw, kh), 0);
        ASSERT_EQ(e.SetInput(blurred.data()), 0);
    }
};

// Real part of the full-layout inverse transform, and the largest imaginary part.
std::vector<double> InverseOfFullSpectrum(const ComplexSpectrum* s, int w, int h, double* maxImaginary) {
    // The transform reads all w * h bins as interleaved real and imaginary doubles, which is what
    // the cast below relies on.
    std::unique_ptr<CFFTProcessor> backward(CFFTProcessorFactory::CreateProcessor(w, h, FftComplexBackward, 1));
    backward->SetInputComplex(reinterpret_cast<const double*>(s), 0);
    backward->Execute();
    std::vector<double> full(2 * static_cast<size_t>(w) * h), real(static_cast<size_t>(w) * h);
    backward->GetOutputComplex(full.data(), 0);
    *maxImaginary = 0.0;
    for (size_t i = 0; i < real.size(); ++i) {
        // No division by w * h happens here, so the scales of the spectrum and of the backward
        // transform must already cancel.
        real[i] = full[2 * i];
        *maxImaginary = std::max(*maxImaginary, std::fabs(full[2 * i + 1]));
    }
    return real;
}

TEST(VideoSRDeconvolutionEngine, DefaultsAndStageLimits) {
    Scene scene;
    CVideoSRDeconvolutionEngine engine;
    scene.SetUp(engine);
    EXPECT_EQ(engine.iterations, 50);
    EXPECT_EQ(engine.tolerance, 0.005);
    EXPECT_EQ(engine.betaMaxCap, 1048576.0);
    EXPECT_EQ(engine.beta0, 20.0);
    EXPECT_EQ(engine.betaFactor, 16.0);
    // Above 0.25 betaMax is below 20: no stage, the observed plane.
    ASSERT_EQ(engine.Deconvolve(0.26), 0);
    // The limits in this test fit betaMax = 5 / weight: 5 / 0.26 is about 19.2, below the first
    // beta of 20.
    EXPECT_EQ(engine.StagesRun(), 0);
    EXPECT_EQ(Copy(engine.GetResult(), scene.Count()), scene.blurred);
    // At 0 the four stages 20, 320, 5120, 81920.
    ASSERT_EQ(engine.Deconvolve(0.0), 0);
    EXPECT_EQ(engine.betaMax, 1048576.0);
    // The next beta would be 81920 * 16 = 1310720, above the cap of 1048576.
    EXPECT_EQ(engine.StagesRun(), 4);
    // At 0.001 betaMax 5000: two stages.
    ASSERT_EQ(engine.Deconvolve(0.001), 0);
    // Beta 20 and 320 are run; the next, 5120, exceeds 5000.
    EXPECT_EQ(engine.StagesRun(), 2);

    engine.UseImageParameters();
    EXPECT_EQ(engine.beta0, 1.0);
    EXPECT_EQ(engine.tolerance, 0.0005);
    engine.UseVideoParameters();
    EXPECT_EQ(engine.betaFactor, 16.0);
    // This engine returns null even after several deconvolutions; the spectrum belongs to the
    // second engine.
    EXPECT_EQ(engine.GetResultSpectrum(), nullptr);
}

TEST(VideoSRDeconvolutionEngine2, HandsOutTheFullSpectrumOfItsResult) {
    Scene scene;
    CVideoSRDeconvolutionEngine2 engine;
    CVideoSRDeconvolutionEngine plain;
    scene.SetUp(engine);
    scene.SetUp(plain);
    EXPECT_EQ(engine.GetResultSpectrum(), nullptr);

    ASSERT_EQ(engine.Deconvolve(0.001), 0);
    ASSERT_EQ(plain.Deconvolve(0.001), 0);
    // Exact equality: producing the spectrum must not change a single bit of the picture.
    EXPECT_EQ(Copy(engine.GetResult(), scene.Count()), Copy(plain.GetResult(), scene.Count()));
    ComplexSpectrum* first = engine.GetResultSpectrum();
    ASSERT_NE(first, nullptr);
    double imaginary = 0.0;
    std::vector<double> back = InverseOfFullSpectrum(first, scene.w, scene.h, &imaginary);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], engine.GetResult()[i], 1e-12);
    // A real picture needs mirrored bins to be conjugates of each other; a wrongly mirrored bin
    // would show up here as an imaginary remainder.
    EXPECT_LT(imaginary, 1e-12);

    // A second call reuses the buffer; with no stage the spectrum is the observed plane's.
    ASSERT_EQ(engine.Deconvolve(0.5), 0);
    // The pointer stays the same while its contents are replaced, so a caller that needs the
    // earlier spectrum must copy it before the next Deconvolve.
    EXPECT_EQ(engine.GetResultSpectrum(), first);
    back = InverseOfFullSpectrum(first, scene.w, scene.h, &imaginary);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], scene.blurred[i], 1e-12);

    // Odd sizes expand the same way.
    CVideoSRDeconvolutionEngine2 odd;
    // With odd sides the zero bin alone is its own mirror, while 32 x 24 has four such bins, so
    // the expansion meets different edges here. The 5 x 5 kernel is kept.
    Scene oddScene;
    oddScene.w = 15;
    oddScene.h = 13;
    oddScene.sharp = Texture(15, 13);
    oddScene.blurred = fdtest::Blur(oddScene.sharp, 15, 13, oddScene.kernel, 5, 5);
    oddScene.SetUp(odd);
    ASSERT_EQ(odd.Deconvolve(0.002), 0);
    back = InverseOfFullSpectrum(odd.GetResultSpectrum(), 15, 13, &imaginary);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], odd.GetResult()[i], 1e-12);
    EXPECT_LT(imaginary, 1e-12);
}

}  // namespace
