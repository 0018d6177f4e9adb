// The surface-fitting denoiser: every channel fitted with the constant weight as FitWeighted
// fits it, in place or not, and weights that leave the fit undetermined refused.
#include "engines/noise/my_noise_remover_surface_fitting.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/forward_filtering_surface_fitter.h"
#include "tests/support/test_images.h"

namespace {

// Compares the denoiser with the surface fitter it should agree with: channels lie one after
// another as whole planes, and each is fitted alone with the same weight at every pixel. The
// denoiser runs once into a separate buffer and once over its own input, then the fitter is called
// directly per plane. All comparisons are exact, so the in-place run must not let overwritten
// pixels disturb the fit.
TEST(SurfaceFittingDenoiser, FitsEveryChannelInPlaceOrNot) {
    const int w = 21, h = 14, c = 3;
    const size_t plane = static_cast<size_t>(w) * h;
    const std::vector<double> input = Texture(w, h, c);
    std::vector<double> separate(input.size()), inPlace = input;
    ASSERT_EQ(CMyNoiseRemoverSurfaceFitting::Denoise(input.data(), separate.data(), w, h, c, 0.7), 0);
    ASSERT_EQ(CMyNoiseRemoverSurfaceFitting::Denoise(inPlace.data(), inPlace.data(), w, h, c, 0.7), 0);
    EXPECT_EQ(inPlace, separate);
    const std::vector<double> weights(plane, 0.7);
    for (int ch = 0; ch < c; ++ch) {
        std::vector<double> fitted(plane);
        // Channel ch starts at ch * plane; with 21 * 14 = 294 pixels the second channel starts at
        // 294.
        WeightedFitParams p{input.data() + ch * plane, fitted.data(), weights.data(), w, h};
        ASSERT_EQ(CTWForwardFilteringSurfaceFitter::FitWeighted(&p), 0);
        EXPECT_EQ(fitted, std::vector<double>(separate.begin() + ch * plane, separate.begin() + (ch + 1) * plane));
    }
}

TEST(SurfaceFittingDenoiser, RefusesWeightsWithoutADataTerm) {
    const std::vector<double> input = Texture(6, 5, 1);
    std::vector<double> output(input.size(), 2.0);
    testing::internal::CaptureStdout();
    // A weight of zero is a legal argument that leaves nothing to fit, hence -2; a negative weight
    // or no channels is a bad argument, hence -1.
    EXPECT_EQ(CMyNoiseRemoverSurfaceFitting::Denoise(input.data(), output.data(), 6, 5, 1, 0.0), -2);
    EXPECT_EQ(CMyNoiseRemoverSurfaceFitting::Denoise(input.data(), output.data(), 6, 5, 1, -1.0), -1);
    EXPECT_EQ(CMyNoiseRemoverSurfaceFitting::Denoise(input.data(), output.data(), 6, 5, 0, 1.0), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("no pixel has a positive weight"), std::string::npos) << printed;
    // The output keeps its fill value after either kind of failure, so a caller's buffer is not
    // left half written.
    EXPECT_EQ(output, std::vector<double>(input.size(), 2.0));
}

}  // namespace
