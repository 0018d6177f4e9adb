/*
 * Runs the blind deblurring command line from end to end: arguments become parameters, the tool
 * loads a picture, estimates the kernel over levels that count down to 0, and writes the restored
 * picture and a kernel picture beside it. The tests check the parsed values and exact messages,
 * the progress lines, the files left after success and failure, and the choice of tool by command
 * word. The last test measures quality on a fixture, with two helpers that allow for a shift
 * between result and truth.
 */
#include "harness/image_deblur_engine_tester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/release_config_orvane.h"
#include "kernel_library/system_initializer.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/run_tool.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixture = std::string(SOURCE_DIR) + "/tests/engines/blind_deblurring/fixtures";
const std::string kUsage =
    "usage: deblur imageFile outputFileName kernelWidth kernelHeight multiScaleRatio noiseStr deblurStrength "
    "kCutRatio weight1 weight2 weight3 weight4 weight5 modelUnfitStr\nexample: deblur brenvoBlurImage.png "
    "brenvoOut.png 27 19 0.618 0.01 0.2 0.06667 0 0 0 0 0 7\n";

// Returns the planes one after another, or an empty vector if the picture cannot be loaded.
// MallocArray owns the loader's array and frees it on return, so only the copy leaves.
std::vector<double> Load(const std::string& path, int* w, int* h, int* c) {
    MallocArray<double> data(CMySimpleImageIO::LoadImagePlanes(path.c_str(), w, h, c));
    if (!data) return {};
    return std::vector<double>(data.get(), data.get() + static_cast<size_t>(*w) * *h * *c);
}

// args is a copy that gets the command word in front, and argv points into its strings. The
// pointers must be taken after the insertion, which moves the strings, and they are valid only
// until this function returns.
int ReadArguments(std::vector<std::string> args, BlindDeblurParams* p, std::string* output) {
    args.insert(args.begin(), "deblur");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    const int result = CImageDeblurEngineTester::ReadDeblurToolArguments(static_cast<int>(argv.size()), argv.data(), p);
    *output = testing::internal::GetCapturedStdout();
    return result;
}

TEST(BlindDeblurTool, ArgumentsAndTheirDefaults) {
    BlindDeblurParams p{};
    std::string output;
    ASSERT_EQ(ReadArguments({"in.png", "out.png", "27", "19"}, &p, &output), 0);
    EXPECT_EQ(p.kernelWidth, 27);
    EXPECT_EQ(p.levels, 6);
    EXPECT_EQ(p.multiScaleRatio, 0.618);
    EXPECT_EQ(p.noiseStrength, 0.005);
    EXPECT_EQ(p.deblurStrength, 0.2);
    EXPECT_EQ(p.kernelCutRatio, 1.0 / 15.0);  // not the 0.06667 of the example line
    const double weights[5] = {0, 0, 0.5, 2.0, 1.2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.layerWeights[i], weights[i]);
    EXPECT_EQ(p.modelUnfitStrength, 7.0);

    // The x is a fifteenth argument, one more than the usage line names, and is passed over.
    ASSERT_EQ(ReadArguments({"in", "out", "9", "9", "0.5", "0.02", "0.3", "0.1", "1", "2", "3", "4", "5", "6", "x"}, &p,
                            &output),
              0);
    // The parameter holds half of the argument: 0.02 gives 0.01, and -5 further down gives -2.5.
    EXPECT_EQ(p.noiseStrength, 0.01);
    EXPECT_EQ(p.layerWeights[4], 5.0);
    EXPECT_EQ(p.modelUnfitStrength, 6.0);
    // Weights any number (at most 1e-12 counts as 1e-12, a layer counts by its magnitude),
    // deblurStrength any but 0, kCutRatio at most 1.
    ASSERT_EQ(ReadArguments({"in", "out", "9", "9", "0.5", "-5", "-0.2", "-0.5", "-1", "0", "-3", "0", "0", "-7"}, &p,
                            &output),
              0)
        << output;
    EXPECT_EQ(p.noiseStrength, -2.5);
    EXPECT_EQ(p.deblurStrength, -0.2);
    EXPECT_EQ(p.kernelCutRatio, -0.5);
    EXPECT_EQ(p.layerWeights[2], -3.0);
    EXPECT_EQ(p.modelUnfitStrength, -7.0);

    // Each row breaks one rule and expects -1 with the exact text. 2147483648 is one more than the
    // largest int, so the range has to be checked on the number as written, not after it has
    // wrapped.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } refusals[] = {
        {{"in", "out", "9"}, kUsage},
        {{"in", "out", "9", "9", "0.489"}, "multiScaleRatio < 0.5, program terminated.\n"},
        {{"in", "out", "1", "1"}, "Cannot deblur: a 1 x 1 kernel is too small to estimate.\n"},
        {{"in", "out", "9", "9", "1"}, "multiScaleRatio must be within (0,1).\n" + kUsage},
        {{"in", "out", "abc", "9"}, "kernelWidth must be a whole number: abc\n" + kUsage},
        {{"in", "out", "9", "2147483648"}, "kernelHeight must be within [1,2147483647].\n" + kUsage},
        {{"in", "out", "9", "9", "0.6", "0.01", "0.2", "0.06", "nan"},
         "weight1 must be a finite number: nan\n" + kUsage},
        {{"in", "out", "9", "9", "0.6", "inf"}, "noiseStr must be a finite number: inf\n" + kUsage},
        {{"in", "out", "9", "9", "0.6", "0.01", "0"}, "deblurStrength must not be 0.\n" + kUsage},
        {{"in", "out", "9", "9", "0.6", "0.01", "0.2", "1.001"}, "kCutRatio must be at most 1.\n" + kUsage},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(ReadArguments(r.args, &p, &output), -1);
        EXPECT_EQ(output, r.output);
    }
    EXPECT_EQ(ReadArguments({"in", "out", "9", "9", "0.49"}, &p, &output), 0);  // the bound is 0.49
}

// The built-in libraries must be started before a tool runs. dir is a member, so it is built
// before SetUp and outlives TearDown.
class BlindDeblurTools : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
    ScopedWorkingDirectory dir;
};

TEST_F(BlindDeblurTools, OddPicturesAreWrittenBackAtTheirOwnSizeAndFailuresWriteNothing) {
    const int w = 45, h = 40;
    std::vector<double> scene = kernel_test::SceneTexture(w, h, 4);
    // The blur is 3 x 3 while the tool is asked for 5 x 5; the saved kernel must have the size
    // asked for, not that of the true blur.
    const std::vector<double> blurred = kernel_test::Blur(scene, w, h, 1, kernel_test::AsymmetricKernel(3, 3), 3, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(blurred.data(), w, h, "in.png", 0), 0);
    std::string output;
    ASSERT_EQ(RunTool(&CImageDeblurEngineTester::RunDeblurTool, {"in.png", "out.png", "5", "5"}, &output), 0) << output;
    // Every level says what each step took as it goes, the run its total at the end.
    const std::regex progress(
        "(level (\\d)\n\t pre-sharpening time cost : [0-9.]+\n\t padding time cost : [0-9.]+\n"
        "(\t iteration \\d / \\d \n\t\t kernel estimate time cost : [0-9.]+, deconvolution time cost : [0-9.]+\n)+"
        "\t level \\2 time cost : [0-9.]+\n)+time cost : [0-9.]+\n");
    // The back reference in the pattern ties each closing level line to the number its level
    // opened with. The whole output has to match, so an extra line anywhere fails.
    EXPECT_TRUE(std::regex_match(output, progress)) << output;
    EXPECT_EQ(output.rfind("level 1\n", 0), 0u) << output;
    int rw = 0, rh = 0, rc = 0;
    EXPECT_FALSE(Load("out.png", &rw, &rh, &rc).empty());
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_FALSE(Load("outKernel.png", &rw, &rh, &rc).empty());
    EXPECT_EQ(rw, 5);
    EXPECT_EQ(rh, 5);

    // The files of the good run must go first, or the checks for absent output further down would
    // find them.
    fs::remove("out.png");
    fs::remove("outKernel.png");
    ASSERT_EQ(RunTool(&CImageDeblurEngineTester::RunVersionedDeblurTool, {"missing.png", "out.png", "5", "5"}, &output),
              -2);
    EXPECT_EQ(output, "Deblur executable: V_0.3\nCannot open the file missing.png\n");
    const std::vector<double> black(static_cast<size_t>(w) * h, 0.0);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(black.data(), w, h, "black.png", 0), 0);
    // An all-black picture can be loaded but not deblurred; the run gives the same -2 as a file
    // that cannot be opened, and still prints its total time.
    EXPECT_EQ(RunTool(&CImageDeblurEngineTester::RunDeblurTool, {"black.png", "out.png", "5", "5"}, &output), -2);
    EXPECT_NE(output.find("error in running deblur.\ntime cost : "), std::string::npos) << output;
    EXPECT_FALSE(fs::exists("out.png"));
    EXPECT_FALSE(fs::exists("outKernel.png"));

    // A kernel picture that cannot be written (a folder has its name) fails the run after the
    // output was written; the output goes again.
    fs::create_directories("outKernel.png");
    EXPECT_EQ(RunTool(&CImageDeblurEngineTester::RunDeblurTool, {"in.png", "out.png", "5", "5"}, &output), -3)
        << output;
    EXPECT_FALSE(fs::exists("out.png"));
}

// A ratio near 1 leaves the later levels of a small picture the size of the ones before (40 x
// 38 here from the second level on): they run again at that size. A picture too small for its
// kernel is refused before any level runs.
TEST_F(BlindDeblurTools, RatiosNearOneRunAndPicturesTooSmallForTheKernelAreRefused) {
    const int w = 40, h = 40;
    const std::vector<double> scene = kernel_test::SceneTexture(w, h, 5);
    const std::vector<double> blurred = kernel_test::Blur(scene, w, h, 1, kernel_test::AsymmetricKernel(3, 3), 3, 3);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(blurred.data(), w, h, "in.png", 0), 0);
    std::string output;
    ASSERT_EQ(RunTool(&CImageDeblurEngineTester::RunDeblurTool, {"in.png", "out.png", "3", "3", "0.95"}, &output), 0)
        << output;
    EXPECT_EQ(output.rfind("level 7\n", 0), 0u) << output;  // 8 levels
    EXPECT_NE(output.find("level 0\n"), std::string::npos);
    EXPECT_TRUE(fs::exists("out.png"));

    fs::remove("out.png");
    // Refused by the tool, before anything of the kernel's size is made; also the largest side.
    ASSERT_EQ(RunTool(&CImageDeblurEngineTester::RunDeblurTool, {"in.png", "out.png", "21", "21"}, &output), -1);
    // The least side is three kernel sides plus 2: 3 x 21 + 2 = 65, and 3 x 3 + 2 = 11 for the
    // narrow kernel below.
    EXPECT_EQ(output,
              "Cannot deblur: level 0 (40 x 40) is too small for its 21 x 21 kernel; it needs at least 65 x 65.\n");
    ASSERT_EQ(RunTool(&CImageDeblurEngineTester::RunDeblurTool, {"in.png", "out.png", "3", "2147483647"}, &output), -1);
    // 3 x 2147483647 + 2 = 6442450943 does not fit in 32 bits, so the text comes out right only if
    // the size is worked out in a wider type.
    EXPECT_EQ(output,
              "Cannot deblur: level 0 (40 x 40) is too small for its 3 x 2147483647 kernel; it needs at least "
              "11 x 6442450943.\n");
    EXPECT_FALSE(fs::exists("out.png"));
}

TEST_F(BlindDeblurTools, DispatcherChoosesByCommandWord) {
    const int w = 40, h = 40;
    std::vector<double> scene = kernel_test::SceneTexture(w, h, 2);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(scene.data(), w, h, "in.png", 0), 0);
    // The argument must begin with the command word, not the other way round, so debl is refused.
    // Successful runs print times that vary, which is why only the start of the output is
    // compared.
    const struct {
        std::vector<std::string> args;
        int result;
        std::string output;  // the start of what is printed
    } cases[] = {
        {{}, -1, kUsage},
        {{"deblur", "in.png"}, -1, kUsage},
        {{"deblur", "in.png", "out.png", "3", "3"}, 0, "level 0\n"},
        // Every word that begins with a command word, in its own case, chooses its tool.
        {{"deblurring", "in.png", "out.png", "3", "3"}, 0, "level 0\n"},
        {{"DEBLUR", "in.png", "out.png", "3", "3"}, -1, "commandWord must begin with one of deblur|omega: DEBLUR\n"},
        {{"debl"}, -1, "commandWord must begin with one of deblur|omega: debl\n" + kUsage},
        {{"Omega"}, -1, "commandWord must begin with one of deblur|omega: Omega\n" + kUsage},
        {{"omega"}, -1, "Usage: omega"},
        {{"omega2"}, -1, "Usage: omega"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(RunTool(&CReleaseConfigOrvane::DispatchCommandWord, c.args, &output), c.result) << output;
        EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
    }
    // The deblur word builds and frees the built-in libraries around the tool.
    EXPECT_FALSE(CSystemInitializer::IsStarted());
}

// PSNR inside a 12-pixel border after the best whole-pixel shift within 4 pixels: a blind result
// may come back shifted, as its kernel may.
double AlignedPsnr(const std::vector<double>& a, const std::vector<double>& b, int w, int h, int c) {
    double best = -1e9;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            double se = 0.0;
            size_t n = 0;
            for (int ch = 0; ch < c; ++ch)
                for (int y = 12; y < h - 12; ++y)
                    for (int x = 12; x < w - 12; ++x) {
                        const double d = a[(static_cast<size_t>(ch) * h + y + dy) * w + x + dx] -
                                         b[(static_cast<size_t>(ch) * h + y) * w + x];
                        se += d * d;
                        ++n;
                    }
            best = std::max(best, 10.0 * std::log10(n / se));
        }
    return best;
}

// Relative L2 error of a normalised kernel against the normalised truth placed at its best shift.
double AlignedKernelError(std::vector<double> k, int n, std::vector<double> truth, int m) {
    double ks = 0.0, ts = 0.0;
    for (double v : k) ks += v;
    for (double v : truth) ts += v;
    for (double& v : k) v /= ks;
    for (double& v : truth) v /= ts;
    double best = 1e9;
    const int off = (n - m) / 2;
    // For n = 21 and m = 15, off is 3 and there are 7 x 7 positions: dx = -3 puts the truth at the
    // left edge, dx = 3 puts its last column on column 20, so it is never cut off.
    for (int dy = -off; dy <= off; ++dy)
        for (int dx = -off; dx <= off; ++dx) {
            double e = 0.0, t = 0.0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // Turns a place in the estimate into one in the smaller truth: unshifted,
                    // column 10 of 21 falls on 10 - 3 = 7, the middle of 15. Places outside the
                    // truth count as 0, so stray weight in the estimate adds to the error.
                    const int ty = y - off - dy, tx = x - off - dx;
                    const double tv =
                        ty >= 0 && ty < m && tx >= 0 && tx < m ? truth[static_cast<size_t>(ty) * m + tx] : 0.0;
                    e += (k[static_cast<size_t>(y) * n + x] - tv) * (k[static_cast<size_t>(y) * n + x] - tv);
                    t += tv * tv;
                }
            best = std::min(best, std::sqrt(e / t));
        }
    return best;
}

TEST_F(BlindDeblurTools, RestoresAShakenPhotographWithoutItsKernel) {
    int w = 0, h = 0, c = 0, kw = 0, kh = 0, kc = 0;
    const std::vector<double> sharp = Load(kFixture + "/sharp.png", &w, &h, &c);
    const std::vector<double> blurred = Load(kFixture + "/blurred.png", &w, &h, &c);
    const std::vector<double> truth = Load(kFixture + "/motion_kernel.png", &kw, &kh, &kc);
    // The slice of 15 x 15 values taken below relies on this size; a failed load would have left
    // an empty vector.
    ASSERT_EQ(kw, 15);
    std::string output;
    // The noise strength suits the fixture's +-0.5% noise and 8-bit levels.
    ASSERT_EQ(RunTool(&CImageDeblurEngineTester::RunDeblurTool,
                      {kFixture + "/blurred.png", "restored.png", "21", "21", "0.618", "0.03"}, &output),
              0)
        << output;
    const std::vector<double> restored = Load("restored.png", &w, &h, &c);
    const std::vector<double> kernel = Load("outKernel.png", &kw, &kh, &kc);
    // Each load overwrites w, h and c, so from here on they describe the restored picture. Its
    // length must equal the sharp one's before the two are compared by index.
    ASSERT_EQ(restored.size(), sharp.size());
    const double before = AlignedPsnr(blurred, sharp, w, h, c), after = AlignedPsnr(restored, sharp, w, h, c);
    const double kernelError = AlignedKernelError(std::vector<double>(kernel.begin(), kernel.begin() + 21 * 21), 21,
                                                  std::vector<double>(truth.begin(), truth.begin() + 15 * 15), 15);
    std::printf("blind deblurring: %.2f dB (blurred %.2f dB), kernel error %.3f\n", after, before, kernelError);
    // A gain of 2 dB means that the mean square error falls to about 0.63 of the blurred
    // picture's, as 10 to the power -0.2 is 0.63.
    EXPECT_GT(after, before + 2.0);
    EXPECT_LT(kernelError, 0.6);
}

}  // namespace
