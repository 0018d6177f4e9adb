// The denoising tool cleans the bundled noisy photograph beyond scikit-image's figures, keeps
// grey pictures grey, refuses short command lines, strengths that are no positive number and
// unreadable or unwritable files; the noise experiments write their pictures for colour and
// grey photographs and are registered in deblur-tools.
#include "harness/noise_remover_tester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/noise_generator_tester.h"
#include "harness/tool_registry.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/fitted_picture.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using Tester = CTWNoiseRemoverTester;

// Built from SOURCE_DIR rather than from the working directory, so the fixtures are found wherever
// the test program is started.
const std::string kFixture = std::string(SOURCE_DIR) + "/tests/engines/noise/fixtures";
// The refusal table below uses this text as a regular expression; its dot matches any character,
// hence also the dot that is printed.
const char kUsage[] = "Usage: .exe inputImage outputImage dnStr\n";

// Reads one line of the form "name number dB" from the figures file. A name without a line fails
// the test, and the huge return value makes a later "greater than" comparison fail too instead of
// passing by accident.
double PeerFigure(const std::string& name) {
    std::ifstream in(kFixture + "/peer_figures.txt");
    // Anchored at the start and followed by a blank, so a name that is only the beginning or the
    // tail of another one does not pick up the wrong figure.
    const std::regex line("^" + name + " ([0-9.]+) dB");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) return std::stod(m[1]);
    }
    ADD_FAILURE() << "no figure for " << name;
    return 1e9;
}

// A colour picture, or (one plane) a grey PNG, which the loaders read as one channel.
void Write(const std::string& name, const std::vector<double>& planes, int w, int h, int c) {
    // Grey goes through the 16-bit writer because the result has to load as one channel; the
    // reload at the end of this helper proves that it does. An ASSERT here leaves this helper
    // alone, so the calling test carries on after a failure.
    if (c == 1) {
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanes16(planes.data(), w, h, 1, name.c_str()), 0) << name;
    } else {
        ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), w, h, c, name.c_str()), 0) << name;
    }
    ASSERT_EQ(LoadPlanes(name).channels, c) << name;
}

// A saved picture of the size, grey (every pixel's three components equal) or in colour.
bool SavedAs(const std::string& name, int w, int h, bool grey) {
    const LoadedPlanes saved = LoadPlanes(name);
    if (!saved.ok() || saved.width != w || saved.height != h) return false;
    // One channel counts as grey at once, and the short circuit keeps plane(1) and plane(2) from
    // being asked for in a picture that lacks them.
    const bool equalPlanes =
        saved.channels == 1 || (saved.plane(0) == saved.plane(1) && saved.plane(1) == saved.plane(2));
    // Works in both directions: a picture expected in colour is rejected when its three planes
    // came out equal, so lost colour is noticed as well as colour added to a grey picture.
    return equalPlanes == grey;
}

TEST(DenoiseTool, CleansTheBundledNoisyPhotographBeyondThePeers) {
    TempDir dir;
    const LoadedPlanes clean = LoadPlanes(kFixture + "/clean.png"), noisy = LoadPlanes(kFixture + "/noisy.png");
    ASSERT_TRUE(clean.ok() && noisy.ok());
    ASSERT_EQ(noisy.channels, 3);
    const std::string out = dir.file("denoised.png");
    std::string printed;
    ASSERT_EQ(RunTool(&Tester::RunDenoiseTool, {kFixture + "/noisy.png", out, "8"}, &printed), 0) << printed;
    EXPECT_EQ(printed, "");
    const LoadedPlanes denoised = LoadPlanes(out);
    // Both Psnr calls below pair the samples one by one, so the sizes must agree before any figure
    // is taken.
    ASSERT_EQ(denoised.samples.size(), clean.samples.size());
    const double before = Psnr(noisy.samples, clean.samples), after = Psnr(denoised.samples, clean.samples);
    const double tv = PeerFigure("denoise_tv_chambolle"), bilateral = PeerFigure("denoise_bilateral");
    std::printf(
        "denoising tool (dnStr 8): %.2f dB; noisy %.2f dB; denoise_tv_chambolle %.2f dB; denoise_bilateral "
        "%.2f dB\n",
        after, before, tv, bilateral);
    // A gain of 3 dB means the mean squared error is about halved, since 10^0.3 is 1.995. The
    // peers' figures are compared separately, because beating the noisy input by this margin does
    // not imply beating them.
    EXPECT_GE(after, before + 3.0);
    EXPECT_GT(after, tv);
    EXPECT_GT(after, bilateral);
}

TEST(DenoiseTool, KeepsGreyPicturesGreyAndColourPicturesInColour) {
    TempDir dir;
    const int w = 20, h = 16;
    for (int channels : {1, 3}) {
        const std::string in = dir.file("in.png"), out = dir.file("out.png");
        Write(in, Texture(w, h, channels), w, h, channels);
        std::string printed;
        // The fourth argument must not disturb the run: arguments after dnStr are accepted, while
        // fewer than three are refused in the table further down.
        ASSERT_EQ(RunTool(&Tester::RunDenoiseTool, {in, out, "0.5", "ignored"}, &printed), 0) << printed;
        EXPECT_TRUE(SavedAs(out, w, h, channels == 1)) << channels;
        const LoadedPlanes input = LoadPlanes(in), output = LoadPlanes(out);
        // An upper bound on purpose: a tool that merely copied its input would satisfy the checks
        // of size and colour above. Below 30 dB the root mean square change exceeds about 3.2
        // percent of the peak, as 10^-1.5 is 0.0316.
        EXPECT_LT(Psnr(output.plane(0), input.plane(0)), 30.0) << "the stripes are smoothed";
    }
}

// dnStr is the weight of every pixel in the fit: from the least subnormal number (a flat picture at the mean of
// each channel) to 1e300 (the picture itself), the saved picture is the fit of the picture read;
// a picture of one pixel is that pixel.
TEST(DenoiseTool, IsRightAtEveryStrength) {
    TempDir dir;
    for (const auto& [w, h] : {std::pair<int, int>{24, 18}, {1, 1}}) {
        const std::string in = dir.file("in.png"), out = dir.file("out.png");
        Write(in, Texture(w, h, 3), w, h, 3);
        // The expected fit starts from the file as loaded, not from the texture in memory, because
        // saving rounds the samples and the tool sees only the rounded ones.
        const LoadedPlanes read = LoadPlanes(in);
        ASSERT_TRUE(read.ok());
        for (const char* strength : {"4.9e-324", "1e-300", "1e-15", "0.01", "1e300"}) {
            SCOPED_TRACE(testing::Message() << strength << ", " << w << " x " << h);
            // Converted from the same text that the tool is given, so both sides work with the
            // same double even at the ends of the range. The width is widened to size_t before the
            // product is formed.
            const std::vector<double> weights(static_cast<size_t>(w) * h, std::strtod(strength, nullptr));
            std::string printed;
            ASSERT_EQ(RunTool(&Tester::RunDenoiseTool, {in, out, strength}, &printed), 0) << printed;
            // The one strength weighs all three channels alike, so the same weights are handed
            // over three times.
            ExpectSavedPictureIsTheFit(out, read.samples, {weights, weights, weights}, w, h);
        }
    }
}

TEST(DenoiseTool, RefusesBadCommandLinesAndFiles) {
    TempDir dir;
    const std::string in = dir.file("in.png"), missing = dir.file("missing.png");
    Write(in, Texture(12, 10, 3), 12, 10, 3);
    // Each row is a command line with its result and its whole output. Rows with a bad dnStr name
    // a readable input, and the row with a missing input has a good dnStr, so each refusal has a
    // single possible cause.
    const struct {
        std::vector<std::string> args;
        int result;
        std::string printed;  // a regular expression
    } cases[] = {
        {{}, Tester::kDenoiseToolBadArguments, kUsage},
        {{in, dir.file("o.png")}, Tester::kDenoiseToolBadArguments, kUsage},
        {{missing, dir.file("o.png"), "1"}, Tester::kDenoiseToolUnreadableImage, "Cannot open file " + missing + "\n"},
        {{in, dir.file("o.png"), "0"},
         Tester::kDenoiseToolBadArguments,
         std::string("dnStr must be within \\(0,inf\\)\\.\n") + kUsage},
        {{in, dir.file("o.png"), "-2"},
         Tester::kDenoiseToolBadArguments,
         std::string("dnStr must be within \\(0,inf\\)\\.\n") + kUsage},
        {{in, dir.file("o.png"), "strong"},
         Tester::kDenoiseToolBadArguments,
         std::string("dnStr must be a finite number: strong\n") + kUsage},
        {{in, dir.file("o.png"), "nan"},
         Tester::kDenoiseToolBadArguments,
         std::string("dnStr must be a finite number: nan\n") + kUsage},
        {{in, dir.file("o.txt"), "1"}, Tester::kDenoiseToolFailed, ".*o\\.txt.*\n"},
    };
    for (const auto& c : cases) {
        std::string printed;
        EXPECT_EQ(RunTool(&Tester::RunDenoiseTool, c.args, &printed), c.result) << c.printed;
        // regex_match has to cover the whole output, so an additional message fails the row. Paths
        // are put into the patterns unescaped, which works because a dot in a pattern also matches
        // a dot.
        EXPECT_TRUE(std::regex_match(printed, std::regex(c.printed))) << printed;
        // The folder is shared by all rows and holds in.png alone. An output left behind by one
        // row would therefore raise the count in the later rows too.
        EXPECT_EQ(dir.entryCount(), 1u) << c.printed;  // nothing written beside the input
    }
}

TEST(NoiseExperiments, WriteTheirPicturesForColourAndGreyPhotographs) {
    CSystemInitializer::Startup();
    const int w = 40, h = 36;
    for (int channels : {3, 1}) {
        // The experiments take no arguments and use fixed relative names, so they need a working
        // directory of their own. A new one for each channel count keeps the colour pictures out
        // of the grey round.
        ScopedWorkingDirectory dir;
        Write(Tester::kNoisyPhotograph, Texture(w, h, channels), w, h, channels);
        // The clean photograph equals the noisy one here: this test is about which pictures are
        // written, in what size and colour, and not about how well the noise is removed.
        Write(Tester::kCleanPhotograph, Texture(w, h, channels), w, h, channels);
        const struct {
            int (*experiment)();
            std::vector<const char*> files;
        } cases[] = {
            {&Tester::RunSamplingDenoiseTest,
             {"dnOutFinal.png", "dnOut01.png", "noisyIn.png", "noisyOut1.png", "noisyOut2.png"}},
            {&Tester::RunSingleDenoiseTest, {"dnOutFinal.png", "noisyIn.png", "noisyOut1.png", "noisyOut2.png"}},
            {&Tester::RunDeconvolutionDenoiseTest,
             {"dnOrigBlurImage.png", "dnNoisyImage.png", "dnrNoiseImage1.png", "dnDirectDeconvolutionResult.png",
              "dnrNoiseImage2.png", "dnDeconvImage.png"}},
        };
        for (const auto& c : cases) {
            // dnOutFinal.png and noisyIn.png are written by more than one experiment, so a picture
            // left by the previous one would hide a missing write unless it is removed first.
            for (const char* name : c.files) fs::remove(name);
            testing::internal::CaptureStdout();
            const int result = c.experiment();
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(result, Tester::kExperimentOk) << printed;
            for (const char* name : c.files)
                EXPECT_TRUE(SavedAs(name, w, h, channels == 1))
                    << name << " of a picture of " << channels << " channels";
            if (c.experiment == &Tester::RunDeconvolutionDenoiseTest) {
                EXPECT_NE(printed.find("iter - 010, psnr - "), std::string::npos) << printed;
            }
            if (c.experiment == &Tester::RunSamplingDenoiseTest) {
                // Only the form of the line is tested, six decimals after the point, because the
                // measured time changes from run to run.
                EXPECT_TRUE(std::regex_search(printed, std::regex("time cost \\(a1\\) - \\d+\\.\\d{6}\n"))) << printed;
            }
        }
    }
    // Reached even when a check above fails, as this body uses EXPECT and the ASSERTs in Write
    // return from Write alone.
    CSystemInitializer::Shutdown();
}

TEST(NoiseExperiments, StopWithoutTheirPhotographsAndAreRegistered) {
    ScopedWorkingDirectory dir;
    for (int (*experiment)() :
         {&Tester::RunSamplingDenoiseTest, &Tester::RunSingleDenoiseTest, &Tester::RunDeconvolutionDenoiseTest}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(experiment(), Tester::kExperimentInputMissing);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Either photograph may be named, so the order in which an experiment loads its two inputs
        // stays free. Comparing the whole text also shows that nothing was printed before the
        // refusal.
        EXPECT_TRUE(printed == std::string("Cannot open file ") + Tester::kNoisyPhotograph + "\n" ||
                    printed == std::string("Cannot open file ") + Tester::kCleanPhotograph + "\n")
            << printed;
    }
    // The folder began empty, so this proves that none of the three experiments wrote a picture
    // before it noticed the missing input.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    for (const char* name : {"RunDenoiseTool", "RunGaussianNoiseTest", "RunSamplingDenoiseTest", "RunSingleDenoiseTest",
                             "RunDeconvolutionDenoiseTest"})
        EXPECT_NE(FindTool(name), nullptr) << name;
    EXPECT_TRUE(FindTool("RunDeconvolutionDenoiseTest")->needsStartup);
    std::string printed;
    EXPECT_EQ(RunRegisteredByName("RunGaussianNoiseTest", &printed), 0);
    EXPECT_EQ(printed, "");
}

}  // namespace
