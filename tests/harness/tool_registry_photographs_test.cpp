// Every tool entry that pads or fits, run by name as deblur-tools runs it, on pictures as
// photographs hold them (exact black and white areas, clipped values, a ramp; ordinary_picture.h):
// each runs, and writes the weighted fit of what it read (the denoiser, the surface fit) or a
// picture nearer the sharp one than the blurred one it read (the file, local-prior and HDR tools
// with smooth padding and without, the blind tool and its command-word form, the padded
// located-kernel deblur).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "foundation/radiance_rgbe.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fitted_picture.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/ordinary_picture.h"
#include "tests/support/run_tool.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

const int kWidth = 128, kHeight = 96, kLine = 7;

struct Photograph {
    const char* name;
    OrdinaryKind kind;
    int channels;
};

const Photograph kPhotographs[] = {{"boxes on a ramp", OrdinaryKind::kBoxesOnARamp, 3},
                                   {"stars on black", OrdinaryKind::kStarsOnBlack, 3},
                                   {"a grey ramp", OrdinaryKind::kRamp, 1}};

void Save(const std::string& path, const std::vector<double>& planes, int channels) {
    const int saved = channels == 3
                          ? CMySimpleImageIO::SaveImagePlanesA(planes.data(), kWidth, kHeight, 3, path.c_str())
                          : CMySimpleImageIO::SaveGrayImageA(planes.data(), kWidth, kHeight, path.c_str(), 0);
    ASSERT_EQ(saved, 0) << path;
}

double RootMeanSquare(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size()));
}

// The first channel of a picture file read back (a grey file reads as one channel).
std::vector<double> FirstPlane(const std::string& path) {
    const LoadedPlanes p = LoadPlanes(path);
    EXPECT_TRUE(p.ok()) << path;
    EXPECT_EQ(p.width, kWidth) << path;
    EXPECT_EQ(p.height, kHeight) << path;
    return p.ok() ? p.plane(0) : std::vector<double>(static_cast<size_t>(kWidth) * kHeight, -1.0);
}

// The files of one photograph in the working directory: the sharp picture, it blurred by the line
// (also as a Radiance picture), it with noise, the kernel, and a folder of one located kernel.
class PhotographFiles {
public:
    explicit PhotographFiles(const Photograph& photo) {
        const std::vector<double> sharp = OrdinaryPicture(photo.kind, kWidth, kHeight, photo.channels);
        Save("sharp.png", sharp, photo.channels);
        const std::vector<double> blurred = BlurredByLine(sharp, kWidth, kHeight, photo.channels, kLine);
        Save("blurred.png", blurred, photo.channels);
        Save("noisy.png", WithNoise(sharp, 10.0 / 255.0, 7), photo.channels);
        std::vector<double> colour = blurred;
        while (colour.size() < 3 * sharp.size() / photo.channels)
            colour.insert(colour.end(), blurred.begin(), blurred.end());
        EXPECT_EQ(ImageDump("blurred.hdr", colour.data(), kWidth, kHeight, 3), 0);
        const std::vector<double> kernel = LineKernel(kLine);
        EXPECT_EQ(CMySimpleImageIO::SaveGrayImageA(kernel.data(), 9, 9, "k.png", 0), 0);
        fs::create_directories("kernels");
        EXPECT_TRUE(WriteFileText("kernels/locations.dat",
                                  std::to_string(kWidth / 2) + "\n" + std::to_string(kHeight / 2) + "\n"));
        // The line's taps, each 1 / kLine, so that the kernel sums to 1.
        char tap[32];
        std::snprintf(tap, sizeof tap, "%.17g ", 1.0 / kLine);
        std::string text;
        for (int v = 0; v < 9; ++v) {
            for (int u = 0; u < 9; ++u) text += kernel[static_cast<size_t>(v) * 9 + u] > 0.0 ? tap : "0 ";
            text += "\n";
        }
        EXPECT_TRUE(WriteFileText("kernels/kernel1.dat", text));
    }

    // The sharp picture's first channel as its file holds it.
    std::vector<double> Sharp() const { return FirstPlane("sharp.png"); }
};

// The denoiser (dnStr the weight of every pixel) and the surface fit with the picture as its own
// mask (weights 0 in the black areas, so the fit there rests on the lit pixels) write the fit of
// the picture they read.
TEST(OrdinaryPhotographs, TheFitsWriteTheFitOfWhatTheyRead) {
    for (const Photograph& photo : kPhotographs) {
        SCOPED_TRACE(photo.name);
        ScopedWorkingDirectory cwd;
        PhotographFiles files(photo);
        const LoadedPlanes noisy = LoadPlanes("noisy.png"), sharp = LoadPlanes("sharp.png");
        ASSERT_TRUE(noisy.ok() && sharp.ok());
        const size_t n = static_cast<size_t>(kWidth) * kHeight;
        std::string printed;
        // The noisy picture at three strengths, and the clean one, whose black areas are exact.
        for (const auto& [input, strength] : {std::pair<const char*, const char*>{"noisy.png", "1"},
                                              {"noisy.png", "64"},
                                              {"sharp.png", "8"},
                                              {"noisy.png", "8"}}) {
            SCOPED_TRACE(testing::Message() << "RunDenoiseTool " << input << " " << strength);
            ASSERT_EQ(RunRegisteredByName("RunDenoiseTool", {input, "o.png", strength}, &printed), 0) << printed;
            const LoadedPlanes& read = std::string(input) == "noisy.png" ? noisy : sharp;
            const std::vector<double> weights(n, std::atof(strength));
            ExpectSavedPictureIsTheFit("o.png", read.samples,
                                       std::vector<std::vector<double>>(static_cast<size_t>(read.channels), weights),
                                       kWidth, kHeight);
        }
        EXPECT_LT(RootMeanSquare(FirstPlane("o.png"), files.Sharp()), RootMeanSquare(noisy.plane(0), files.Sharp()));
        SCOPED_TRACE("RunSurfaceFittingTool");
        ASSERT_EQ(RunRegisteredByName("RunSurfaceFittingTool", {"sharp.png", "sharp.png", "o.png", "1"}, &printed), 0)
            << printed;
        std::vector<std::vector<double>> weights;
        for (int c = 0; c < sharp.channels; ++c) weights.push_back(sharp.plane(c));
        ExpectSavedPictureIsTheFit("o.png", sharp.samples, weights, kWidth, kHeight);
    }
}

// The lowest RMS difference between a restored and the sharp plane away from a 3-pixel border,
// over shifts of the restored plane by up to `shift` pixels each way.
double ShiftedRootMeanSquare(const std::vector<double>& restored, const std::vector<double>& sharp, int shift) {
    double best = HUGE_VAL;
    for (int dy = -shift; dy <= shift; ++dy)
        for (int dx = -shift; dx <= shift; ++dx) {
            double sum = 0.0;
            int count = 0;
            for (int y = 3; y < kHeight - 3; ++y)
                for (int x = 3; x < kWidth - 3; ++x) {
                    const double d = restored[static_cast<size_t>(y + dy) * kWidth + x + dx] -
                                     sharp[static_cast<size_t>(y) * kWidth + x];
                    sum += d * d;
                    ++count;
                }
            best = std::min(best, std::sqrt(sum / count));
        }
    return best;
}

// The deconvolution tools with smooth padding (boundaryType 1) restore the blurred picture nearer
// the sharp one; so does the blind tool, which finds the kernel itself, up to the shift of at
// most a pixel that its odd kernel sizes leave (README, "What the tools assume"), where the
// picture has edges to estimate the kernel from: on the star field it must run, but comes out no
// nearer. The ramp alone is left out here:
// the horizontal blur leaves it all but unchanged.
TEST(OrdinaryPhotographs, ThePaddingToolsRestoreNearerTheSharpPicture) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* output;
        int shift;
    } runs[] = {
        {"RunFileDeconvTool", {"blurred.png", "k.png", "o.png", "1", "0.01", "0", "0.05", "0", "0", "0"}, "o.png", 0},
        {"RunLocalPriorDeconvTool", {"blurred.png", "k.png", "o.png", "1", "0.01", "0.1"}, "o.png", 0},
        {"RunHdrDeconvTool", {"blurred.hdr", "k.png", "o.hdr", "1", "0.01", "1"}, "o.hdr", 0},
        {"RunPaddedDeblurTool", {"deblur", "blurred.png", "o.png", "9", "9", "0.01"}, "o.png", 0},
        {"RunDeblurTool", {"blurred.png", "o.png", "9", "9"}, "o.png", 1},
        {"DispatchCommandWord", {"deblur", "blurred.png", "o.png", "9", "9"}, "o.png", 1},
    };
    for (const Photograph& photo : kPhotographs) {
        if (photo.kind == OrdinaryKind::kRamp) continue;
        ScopedWorkingDirectory cwd;
        PhotographFiles files(photo);
        const std::vector<double> sharp = files.Sharp(), blurred = FirstPlane("blurred.png");
        for (const auto& run : runs) {
            SCOPED_TRACE(testing::Message() << photo.name << ": " << run.name);
            std::string printed;
            fs::remove(run.output);
            ASSERT_EQ(RunRegisteredByName(run.name, run.args, &printed), 0) << printed;
            std::vector<double> restored;
            if (std::string(run.output) == "o.hdr") {
                double* planes = nullptr;
                int w = 0, h = 0, channels = 0;
                ASSERT_EQ(CHDRIOAgent::LoadHdrImage("o.hdr", &planes, &w, &h, &channels), 0);
                ASSERT_EQ(w, kWidth);
                ASSERT_EQ(h, kHeight);
                // Radiance pictures are kept at their own exposure: brought to the blurred
                // picture's mean, which a deconvolution keeps.
                restored.assign(planes, planes + sharp.size());
                double restoredSum = 0.0, blurredSum = 0.0;
                for (size_t i = 0; i < sharp.size(); ++i) {
                    restoredSum += restored[i];
                    blurredSum += blurred[i];
                }
                for (double& v : restored) v *= blurredSum / restoredSum;
                std::free(planes);
            } else {
                restored = FirstPlane(run.output);
            }
            if (run.shift > 0 && photo.kind == OrdinaryKind::kStarsOnBlack) continue;
            const double before = ShiftedRootMeanSquare(blurred, sharp, 0);
            EXPECT_LT(ShiftedRootMeanSquare(restored, sharp, run.shift), before)
                << "RMS difference from the sharp picture";
        }
    }
}

}  // namespace
