// Quality on real work: a crop of the bundled photograph (data/photo.png) reduced 2x by box
// averaging and enlarged back, against the crop itself, beside bicubic interpolation of the
// same small picture. The engines are built as their design has them; they do not reach the
// bicubic figure on this degradation, and the test pins down why:
// - the projection engines place low-resolution sample x at 2x + 1, while a box-averaged sample
//   stands for the point 2x + 0.5: their enlargement comes out half a pixel down and to the
//   right, and against the original moved by that half pixel it beats bicubic;
// - the single-image engine's default 12 x 12 blur model has its centre half a pixel off the
//   origin, so its last deconvolution moves the picture by half a pixel as well (an odd-sized
//   model of nearly the same width does better), and its final unsharp mask (a Gaussian of
//   sigma 5.2) raises local contrast at the cost of a few dB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engines/super_resolution/sr_image_engine.h"
#include "engines/super_resolution/upsample_image.h"
#include "platform/imaging/picture.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using imaging::Picture;

constexpr int kX = 144, kY = 96, kWidth = 96, kHeight = 64;  // the cup's rim and the saucer

std::vector<double> Planes(const Picture& p) {
    const size_t n = static_cast<size_t>(p.Width()) * p.Height();
    std::vector<double> v(3 * n);
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) {
            const size_t i = static_cast<size_t>(y) * p.Width() + x;
            const imaging::Colour c = p.GetPixel(x, y);
            v[i] = c.red / 255.0;
            v[n + i] = c.green / 255.0;
            v[2 * n + i] = c.blue / 255.0;
        }
    return v;
}

std::vector<double> Clamped(std::vector<double> v) {
    for (double& x : v) x = std::min(1.0, std::max(0.0, x));
    return v;
}

// The planes moved by half a pixel towards larger x and y: v(x - 0.5, y - 0.5) by a separable
// Lanczos-3 interpolation, edges repeated.
std::vector<double> MovedByHalfAPixel(const std::vector<double>& v, int w, int h) {
    double taps[6], sum = 0.0;
    for (int k = 0; k < 6; ++k) {
        const double t = k - 2.5, p = M_PI * t;
        taps[k] = std::sin(p) / p * std::sin(p / 3.0) / (p / 3.0);
        sum += taps[k];
    }
    for (double& t : taps) t /= sum;
    const int planes = static_cast<int>(v.size() / (static_cast<size_t>(w) * h));
    std::vector<double> across(v.size()), out(v.size());
    auto at = [&](const std::vector<double>& a, int c, int x, int y) -> double {
        return a[(static_cast<size_t>(c) * h + std::min(std::max(y, 0), h - 1)) * w + std::min(std::max(x, 0), w - 1)];
    };
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double a = 0.0;
                for (int k = 0; k < 6; ++k) a += taps[k] * at(v, c, x - 3 + k, y);
                across[(static_cast<size_t>(c) * h + y) * w + x] = a;
            }
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double a = 0.0;
                for (int k = 0; k < 6; ++k) a += taps[k] * at(across, c, x, y - 3 + k);
                out[(static_cast<size_t>(c) * h + y) * w + x] = a;
            }
    return out;
}

class SuperResolutionQuality : public testing::Test {
protected:
    void SetUp() override {
        Picture photo;
        ASSERT_TRUE(photo.Load(std::string(SOURCE_DIR) + "/data/photo.png", imaging::kFormatPng));
        ASSERT_TRUE(original_.Create24(kWidth, kHeight));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) original_.SetPixel(x, y, photo.GetPixel(kX + x, kY + y));
        ASSERT_TRUE(small_.Create24(kWidth / 2, kHeight / 2));
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                int sum[3] = {0, 0, 0};
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        const imaging::Colour c = original_.GetPixel(2 * x + i, 2 * y + j);
                        sum[0] += c.red;
                        sum[1] += c.green;
                        sum[2] += c.blue;
                    }
                small_.SetPixel(x, y,
                                {uint8_t((sum[0] + 2) / 4), uint8_t((sum[1] + 2) / 4), uint8_t((sum[2] + 2) / 4)});
            }
        truth_ = Planes(original_);
        Picture bicubic = small_;
        ASSERT_TRUE(bicubic.Resample(kWidth, kHeight, imaging::ResampleFilter::kBicubic));
        bicubicPsnr_ = Psnr(Planes(bicubic), truth_);
        std::printf("bicubic interpolation: %.2f dB\n", bicubicPsnr_);
    }

    double PlanarPsnr(double sigma, int passes, double blend, bool padded, const std::vector<double>& against) {
        const std::vector<double> in = Planes(small_);
        std::vector<double> out(truth_.size());
        testing::internal::CaptureStdout();
        const int status = padded ? UpsampleImageWithPadding(in.data(), out.data(), kWidth / 2, kHeight / 2, 3, 2,
                                                             sigma, passes, blend, nullptr)
                                  : UpsampleImage(in.data(), out.data(), kWidth / 2, kHeight / 2, 3, 2, sigma, blend);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        return Psnr(Clamped(out), against);
    }

    double SingleImageEnginePsnr(double sigma) {
        ScopedWorkingDirectory dir;  // the engine leaves its round pictures behind
        CSRImageEngine engine;
        EXPECT_EQ(engine.Initialize(kWidth / 2, kHeight / 2, 2, sigma), kSROk);
        Picture out;
        EXPECT_TRUE(out.Create24(kWidth, kHeight));
        testing::internal::CaptureStdout();
        EXPECT_EQ(engine.Upsample(&small_, &out), kSROk);
        testing::internal::GetCapturedStdout();
        return Psnr(Planes(out), truth_);
    }

    Picture original_, small_;
    std::vector<double> truth_;
    double bicubicPsnr_ = 0.0;
};

// The engines with the constants of their experiments; the floors keep what they reach.
TEST_F(SuperResolutionQuality, EnginesAsDesignedAgainstBicubic) {
    const double upsample = PlanarPsnr(1.4, 20, 0.7, false, truth_);
    const double padded = PlanarPsnr(1.28, 20, 0.5, true, truth_);
    const double single = SingleImageEnginePsnr(1.0);
    std::printf("UpsampleImage (sigma 1.4, blend 0.7): %.2f dB\n", upsample);
    std::printf("UpsampleImageWithPadding (sigma 1.28, 20 passes, blend 0.5): %.2f dB\n", padded);
    std::printf("CSRImageEngine (factor 2, sigma 1.0, 'C'): %.2f dB\n", single);
    EXPECT_GT(bicubicPsnr_, 31.0);
    EXPECT_GT(upsample, 13.5);
    EXPECT_GT(padded, 18.5);
    EXPECT_GT(single, 25.5);
}

TEST_F(SuperResolutionQuality, HalfPixelOffsetsExplainTheShortfall) {
    const std::vector<double> moved = MovedByHalfAPixel(truth_, kWidth, kHeight);
    const double againstOriginal = PlanarPsnr(1.28, 20, 0.0, true, truth_);
    const double againstMoved = PlanarPsnr(1.28, 20, 0.0, true, moved);
    std::printf(
        "UpsampleImageWithPadding (sigma 1.28, 20 passes, blend 0): %.2f dB, against the original moved "
        "by half a pixel %.2f dB\n",
        againstOriginal, againstMoved);
    EXPECT_GT(againstMoved, bicubicPsnr_ + 0.5);
    EXPECT_GT(againstMoved, againstOriginal + 4.0);

    const double evenModel = SingleImageEnginePsnr(1.0);  // 12 x 12: centre half a pixel off
    const double oddModel = SingleImageEnginePsnr(1.17);  // 13 x 13: centred
    std::printf("CSRImageEngine with a 12 x 12 model %.2f dB, with a 13 x 13 one %.2f dB\n", evenModel, oddModel);
    EXPECT_GT(oddModel, evenModel + 1.0);
}

}  // namespace
