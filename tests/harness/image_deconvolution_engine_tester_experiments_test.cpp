/*
 * Runs the deconvolution engine's experiment entry points on small pictures made on the spot and
 * judges what they leave on disk. A test takes a sharp texture, blurs it here by a known kernel,
 * saves it under the path the experiment reads and runs the experiment by its registered name. It
 * then loads the written pictures and compares them with samples still in memory. Paths are
 * relative, so the tests depend on the fixture's working directory, and exact directory listings
 * catch stray files as well as absent ones. A table of cases calls the entry points directly to
 * check refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/image_deconvolution_engine_tester.h"
#include "kernel_library/sample_kernel_library.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CImageDeconvolutionEngineTester;
namespace fs = std::filesystem;

std::vector<double> Quantised(std::vector<double> p) {
    for (double& v : p) v = std::floor(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;
    return p;
}

// A 7 x 7 hook (row 0 the bottom row), so that a kernel turned against the picture shows.
std::vector<double> Hook() {
    // Cells are listed as {x, y} and stored at y * 7 + x, so {3, 4} lands at index 31. The eight
    // weights of 1/8 sum to 1, which keeps the brightness of a blurred picture. A half turn would
    // move {3, 1} to {3, 5}, which is not a cell, so the turned hook differs from this one.
    std::vector<double> k(49, 0.0);
    const int cells[][2] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {4, 5}, {5, 5}};
    for (const auto& xy : cells) k[xy[1] * 7 + xy[0]] = 1.0 / 8;
    return k;
}

// Every plane blurred as the engines model it: b(p) = sum over q of k(q) s(p - q), q counted from
// the kernel's centre, edges clamped.
std::vector<double> Blur(const std::vector<double>& s, int w, int h, const std::vector<double>& k, int kw, int kh) {
    // The sums go to a separate vector, so later positions still read unblurred samples. The
    // kernel is not normalised here: weights that do not sum to 1 change the brightness.
    std::vector<double> b(s.size(), 0.0);
    const size_t n = static_cast<size_t>(w) * h;
    // The planes lie one after another, n samples apiece, so their number follows from the size of
    // s.
    for (size_t c = 0; c < s.size() / n; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0.0;
                for (int v = 0; v < kh; ++v)
                    for (int u = 0; u < kw; ++u) {
                        // The source position moves against the kernel offset, which makes this a
                        // convolution and not a correlation. With kw = 7 the centre is 3, so u = 0
                        // reads x + 3 and u = 6 reads x - 3. At x = 0 the latter would be -3 and
                        // is clamped to 0.
                        const int sx = std::clamp(x - (u - kw / 2), 0, w - 1),
                                  sy = std::clamp(y - (v - kh / 2), 0, h - 1);
                        sum += k[v * kw + u] * s[c * n + static_cast<size_t>(sy) * w + sx];
                    }
                b[c * n + static_cast<size_t>(y) * w + x] = sum;
            }
    return b;
}

// Drops 8 samples along each side of a plane before Psnr sees the rest, so that the treatment of
// the picture's edge weighs less. A 48 x 40 plane leaves 32 x 24 samples; a side of 16 or less
// leaves none. The plane count comes from a, and b must hold at least as many samples.
double InteriorPsnr(const std::vector<double>& a, const std::vector<double>& b, int w, int h) {
    const int margin = 8;
    std::vector<double> x, y;
    for (size_t c = 0; c < a.size() / (static_cast<size_t>(w) * h); ++c)
        for (int j = margin; j < h - margin; ++j)
            for (int i = margin; i < w - margin; ++i) {
                // c * h + j counts rows through the stacked planes: with h = 40, row 10 of plane 1
                // is row 50.
                x.push_back(a[(c * h + j) * w + i]);
                y.push_back(b[(c * h + j) * w + i]);
            }
    return Psnr(x, y);
}

// The 0.0 start makes the running sum a double; an integer 0 would drop the fraction at each
// addition. v must not be empty, as the sum is divided by its size.
double Mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

// Lists one folder without descending into it; subfolders appear by name. A set is used because
// directory iteration has no fixed order. A folder that does not exist makes the iterator throw.
std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Helpers that return a value use EXPECT and not ASSERT, since a fatal assertion can stand only in
// a function returning void. After a failed save the test therefore goes on, and later checks may
// fail as a consequence.
class DeconvolutionEngineExperiments : public testing::Test {
protected:
    // The experiments read and write under relative paths, so this member has to live as long as
    // the test. The listings name everything found in the current directory, which works only if
    // it is empty at the start.
    ScopedWorkingDirectory cwd_;

    // The texture blurred by the hook, on the 8-bit grid, saved as a colour picture.
    static std::vector<double> WriteBlurred(const std::string& path, int w, int h, const std::vector<double>& sharp) {
        // Quantising comes after the blur, so the returned samples are the ones the file is meant
        // to hold, and the tests can use them as the baseline a result has to beat.
        const std::vector<double> blurred = Quantised(Blur(sharp, w, h, Hook(), 7, 7));
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, path.c_str()), 0);
        return blurred;
    }
    // The texture blurred by a sample kernel, on the 8-bit grid, saved as a colour picture.
    static std::vector<double> WriteSampleBlurred(const std::string& path, int w, int h,
                                                  const std::vector<double>& sharp, int sampleKernel) {
        // The record is looked up after Startup, and its values are copied and used before
        // Shutdown; k is not touched afterwards. Since both calls are made here, the caller need
        // not have started the library.
        CSystemInitializer::Startup();
        const KernelRecord* k = TWKernelLib::CTWKernelLibManager2::Record(sampleKernel);
        const std::vector<double> blurred = Quantised(
            Blur(sharp, w, h, std::vector<double>(k->data, k->data + k->width * k->height), k->width, k->height));
        CSystemInitializer::Shutdown();
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, path.c_str()), 0);
        return blurred;
    }
    // The hook as a kernel picture of value x 255 (black when scale is 0).
    static void WriteHook(const std::string& path, double value) {
        // The hook's shape is kept but its weights are replaced, so the values no longer sum to 1.
        // A value of 0 gives the black kernel that the refusal cases need.
        std::vector<double> k = Hook();
        for (double& v : k) v = v > 0.0 ? value : 0.0;
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_EQ(CMySimpleImageIO::SaveImagePlanesA(k.data(), 7, 7, 1, path.c_str()), 0);
    }
    // Returns what the experiment printed, so that the caller can check it as well as the result.
    // The name and the output go into the failure message, because the number alone does not tell
    // why a run was refused.
    static std::string Run(const char* name, int expected) {
        std::string out;
        EXPECT_EQ(RunRegisteredByName(name, &out), expected) << name << ": " << out;
        return out;
    }
};

// Adds nothing to the fixture; the separate suite name lets a test filter pick or leave out the
// slow test.
class SlowDeconvolutionEngineExperiments : public DeconvolutionEngineExperiments {};

TEST_F(DeconvolutionEngineExperiments, KernelImageRingingTestWritesTheKernelAndTheResultBesideTheInput) {
    const int w = 48, h = 40;
    const std::vector<double> sharp = Quantised(Texture(w, h, 3));
    const std::vector<double> blurred = WriteBlurred("deconvTest1/blurImage.png", w, h, sharp);
    WriteHook("deconvTest1/kernelImage.png", 200.0 / 255);
    EXPECT_EQ(Run("RunKernelImageRingingTest", Tester::kDeconvTestOk), "");
    // The two inputs are part of the listing, so exactly two files were added, both in the input's
    // folder.
    EXPECT_EQ(FilesIn("deconvTest1"),
              (std::set<std::string>{"blurImage.png", "kernelImage.png", "tryKernel.png", "testOut1.png"}));

    // The kernel stretched: its cells white, the rest black.
    const LoadedPlanes kernel = LoadPlanes("deconvTest1/tryKernel.png");
    // The size is asserted first because the loop below indexes 49 samples.
    ASSERT_EQ(kernel.width, 7);
    ASSERT_EQ(kernel.height, 7);
    const std::vector<double> hook = Hook();
    // Cells saved at 200 / 255 must come back as exactly 1. Comparing index by index also shows
    // that the kernel was not turned or mirrored on the way.
    for (int i = 0; i < 49; ++i) EXPECT_EQ(kernel.samples[i], hook[i] > 0.0 ? 1.0 : 0.0) << i;
    // Picture and kernel read in the same row order: the result comes nearer the sharp picture.
    const LoadedPlanes result = LoadPlanes("deconvTest1/testOut1.png");
    ASSERT_EQ(result.width, w);
    ASSERT_EQ(result.height, h);
    // The blurred input's own figure is the baseline, so the test asks for a gain of more than 2
    // dB and not for a fixed quality.
    EXPECT_GT(InteriorPsnr(result.samples, sharp, w, h), InteriorPsnr(blurred, sharp, w, h) + 2.0);
}

TEST_F(DeconvolutionEngineExperiments, RingingLayerExportWritesEveryLayerAtTheInputSize) {
    const int w = 40, h = 32;
    const std::vector<double> sharp = Quantised(Texture(w, h, 3));
    // The gain asked for below counts on the experiment deconvolving by a kernel that fits this
    // blur.
    const std::vector<double> blurred = WriteSampleBlurred("deconvTest2/ringingBlur.png", w, h, sharp, 0);
    EXPECT_EQ(Run("RunRingingLayerExportTest", Tester::kDeconvTestOk), "");

    // The directory must end up with 18 names: the input folder, two final pictures, and three
    // kinds of layer at five levels.
    std::set<std::string> expected{"deconvTest2", "antiRingingOutFinal.png", "noAntiRingingOut.png"};
    for (const char* pattern : {"diffLayer%d.png", "ringingLayer%d.png", "deconvLayer%d.png"})
        for (int k = 1; k <= 5; ++k) {
            // The longest name, ringingLayer5.png, needs 17 characters and the closing null, so 32
            // is enough.
            char name[32];
            std::snprintf(name, sizeof(name), pattern, k);
            expected.insert(name);
        }
    // Fatal, because the pictures are loaded by these names next.
    ASSERT_EQ(FilesIn("."), expected);
    for (const std::string& name : expected) {
        if (name == "deconvTest2") continue;
        const LoadedPlanes p = LoadPlanes(name);
        EXPECT_EQ(p.width, w) << name;
        EXPECT_EQ(p.height, h) << name;
    }

    // The pictures agree with each other where nothing was clipped: diffLayer k = 2 (base -
    // deconvLayer k) + 0.5, and the result = base - 3.5 r4 (the other weights are 0.00001), r4 =
    // (ringingLayer4 - 0.5) / 4.5. Each saved value is truncated to the 8-bit grid.
    const LoadedPlanes base = LoadPlanes("noAntiRingingOut.png"), finalResult = LoadPlanes("antiRingingOutFinal.png");
    const LoadedPlanes ringing4 = LoadPlanes("ringingLayer4.png");
    // The centres are cut where the picture lies in the padded planes.
    EXPECT_GT(InteriorPsnr(base.samples, sharp, w, h), InteriorPsnr(blurred, sharp, w, h) + 2.0);
    // A saved value of exactly 0 or 1 may have been clipped, and the equations need not hold for
    // it, so both ends are left out.
    const auto inside = [](double v) { return v > 0.0 && v < 1.0; };
    size_t compared = 0;
    for (int k = 1; k <= 5; ++k) {
        const LoadedPlanes diff = LoadPlanes("diffLayer" + std::to_string(k) + ".png");
        const LoadedPlanes layer = LoadPlanes("deconvLayer" + std::to_string(k) + ".png");
        for (size_t i = 0; i < base.samples.size(); ++i) {
            if (!inside(diff.samples[i]) || !inside(base.samples[i]) || !inside(layer.samples[i])) continue;
            // Truncation lowers a saved value by less than 1/255. The base and layer errors are
            // doubled but pull in opposite directions, so together they stay under 2/255, and the
            // error of the diff itself brings the bound to 3/255. For example a base of 0.6 and a
            // layer of 0.5 should show as 0.7.
            EXPECT_NEAR(diff.samples[i], 2.0 * (base.samples[i] - layer.samples[i]) + 0.5, 3.0 / 255) << k << " " << i;
            ++compared;
        }
    }
    for (size_t i = 0; i < base.samples.size(); ++i) {
        if (!inside(finalResult.samples[i]) || !inside(base.samples[i]) || !inside(ringing4.samples[i])) continue;
        // A ringing sample of 0.59 stands for r4 = 0.09 / 4.5 = 0.02, so the result should lie 3.5
        // * 0.02 = 0.07 below the base.
        EXPECT_NEAR(finalResult.samples[i], base.samples[i] - 3.5 * (ringing4.samples[i] - 0.5) / 4.5, 3.0 / 255) << i;
        ++compared;
    }
    // Keeps the test from passing because nearly everything was skipped. A sample can be compared
    // at most six times, for five layers and the final result, and the average must exceed one.
    EXPECT_GT(compared, base.samples.size());
}

TEST_F(DeconvolutionEngineExperiments, LocalPriorTestsWriteOnePictureAtTwoSettings) {
    const int w = 192, h = 40;  // wide enough for the 51 x 3 sample kernel to leave an interior
    const std::vector<double> sharp = Quantised(Texture(w, h, 3));
    // This kernel reaches 25 columns to either side, more than the 8 that InteriorPsnr drops. At a
    // width of 192 that leaves 34 of the 176 measured columns within reach of the edge.
    const std::vector<double> blurred = WriteSampleBlurred("deconvTest2/localPriorBlur.png", w, h, sharp, 4);
    std::vector<double> first;
    for (const char* name : {"RunLocalPriorTest", "RunLocalPriorTest2"}) {
        EXPECT_EQ(Run(name, Tester::kDeconvTestOk), "");
        // Both runs write the same file name, so the listing is the same after the second one.
        EXPECT_EQ(FilesIn("."), (std::set<std::string>{"deconvTest2", "test111.png"})) << name;
        const LoadedPlanes p = LoadPlanes("test111.png");
        ASSERT_EQ(p.width, w);
        ASSERT_EQ(p.height, h);
        EXPECT_GT(InteriorPsnr(p.samples, sharp, w, h), InteriorPsnr(blurred, sharp, w, h) + 1.0) << name;
        // The first pass stores its samples for the second to differ from. A run that ignored its
        // setting, or left the old file in place, would fail here.
        if (first.empty()) first = p.samples;
        else EXPECT_NE(p.samples, first);  // the second run replaces the first result
    }
}

TEST_F(DeconvolutionEngineExperiments, MultiLayerRingingTestKeepsTheBrightnessOfAnUnnormalisedKernelPicture) {
    const int w = 48, h = 40;
    const std::vector<double> sharp = Quantised(Texture(w, h, 3));
    const std::vector<double> blurred = WriteBlurred("deconvTest3/multiLayerBlur.png", w, h, sharp);
    // Its eight cells of 200 / 255 sum to 6.3: used as read, the result would be 6.3 times darker.
    WriteHook("deconvTest3/multiLayerKernel.png", 200.0 / 255);
    EXPECT_EQ(Run("RunMultiLayerRingingTest", Tester::kDeconvTestOk), "");
    EXPECT_EQ(FilesIn("."), (std::set<std::string>{"deconvTest3", "testMultiLayerRingingReduction.png"}));
    const LoadedPlanes result = LoadPlanes("testMultiLayerRingingReduction.png");
    ASSERT_EQ(result.width, w);
    ASSERT_EQ(result.height, h);
    // The tolerance is about 8 grey levels of 255. From a mean of 0.5, a result 6.3 times darker
    // would fall to about 0.08.
    EXPECT_NEAR(Mean(result.samples), Mean(blurred), 0.03);
    EXPECT_GT(InteriorPsnr(result.samples, sharp, w, h), InteriorPsnr(blurred, sharp, w, h));
}

// About seven seconds: six levels of a 27 x 11 kernel need a picture of more than 114 x 84.
TEST_F(SlowDeconvolutionEngineExperiments, BlindPatchDeblurWritesTheKernelAndTheResultBesideThePatch) {
    // Both sides lie just above the limit, which keeps the run as short as six levels allow.
    const int w = 120, h = 88;
    // The returned samples are dropped, because this test checks files and sizes and not quality.
    WriteBlurred("deconvTest3/blurPatch.png", w, h, Quantised(Texture(w, h, 3)));
    const std::string out = Run("RunBlindPatchDeblurTest", Tester::kDeconvTestOk);
    // With the levels numbered from 0, the sixth is level 5, so its line shows that the run had
    // all six.
    EXPECT_NE(out.find("level 5\n"), std::string::npos) << out;
    EXPECT_EQ(FilesIn("deconvTest3"),
              (std::set<std::string>{"blurPatch.png", "extra_patch_out_kernel.png", "extra_blur_patch_out.png"}));
    const LoadedPlanes kernel = LoadPlanes("deconvTest3/extra_patch_out_kernel.png");
    // The estimated kernel has the experiment's own size, not the hook's 7 x 7.
    EXPECT_EQ(kernel.width, 27);
    EXPECT_EQ(kernel.height, 11);
    const LoadedPlanes result = LoadPlanes("deconvTest3/extra_blur_patch_out.png");
    EXPECT_EQ(result.width, w);
    EXPECT_EQ(result.height, h);
}

TEST_F(DeconvolutionEngineExperiments, UnusableInputsAndRefusalsWriteNothing) {
    const struct {
        // Called directly and not by registered name, so that a case can leave out start-up and
        // meet the refusal that follows.
        int (*run)();
        std::vector<std::string> inputs;  // "black:" a black kernel picture, "narrow:" a 40-pixel-wide picture
        // Set where the sample kernels must not be the reason for the refusal, as when the picture
        // is missing.
        bool startup;
        int result;
        // The exact text, or "*" where any output will do as long as there is some.
        std::string output;
    } cases[] = {
        {&Tester::RunKernelImageRingingTest,
         {},
         false,
         Tester::kDeconvTestUnusableInput,
         "Cannot open file deconvTest1/blurImage.png\n"},
        {&Tester::RunKernelImageRingingTest,
         {"deconvTest1/blurImage.png"},
         false,
         Tester::kDeconvTestUnusableInput,
         "Cannot open file deconvTest1/kernelImage.png\n"},
        {&Tester::RunKernelImageRingingTest,
         {"deconvTest1/blurImage.png", "black:deconvTest1/kernelImage.png"},
         false,
         Tester::kDeconvTestUnusableInput,
         "The kernel image deconvTest1/kernelImage.png holds no usable kernel: its values sum to 0.\n"},
        {&Tester::RunRingingLayerExportTest,
         {},
         true,
         Tester::kDeconvTestUnusableInput,
         "Cannot open file deconvTest2/ringingBlur.png\n"},
        {&Tester::RunRingingLayerExportTest,
         {"deconvTest2/ringingBlur.png"},
         false,
         Tester::kDeconvTestFailed,
         "The sample kernels are not built: start-up must run first.\n"},
        {&Tester::RunLocalPriorTest,
         {},
         true,
         Tester::kDeconvTestUnusableInput,
         "Cannot open file deconvTest2/localPriorBlur.png\n"},
        {&Tester::RunLocalPriorTest2,
         {"deconvTest2/localPriorBlur.png"},
         false,
         Tester::kDeconvTestFailed,
         "The sample kernels are not built: start-up must run first.\n"},
        {&Tester::RunLocalPriorTest,
         {"narrow:deconvTest2/localPriorBlur.png"},
         true,
         Tester::kDeconvTestFailed,
         "Cannot deconvolve a 40 x 32 plane by a 51 x 3 kernel (-2).\n"},
        {&Tester::RunMultiLayerRingingTest,
         {},
         false,
         Tester::kDeconvTestUnusableInput,
         "Cannot open file deconvTest3/multiLayerBlur.png\n"},
        {&Tester::RunMultiLayerRingingTest,
         {"deconvTest3/multiLayerBlur.png"},
         false,
         Tester::kDeconvTestUnusableInput,
         "Cannot open file deconvTest3/multiLayerKernel.png\n"},
        {&Tester::RunMultiLayerRingingTest,
         {"deconvTest3/multiLayerBlur.png", "black:deconvTest3/multiLayerKernel.png"},
         false,
         Tester::kDeconvTestUnusableInput,
         "The kernel image deconvTest3/multiLayerKernel.png holds no usable kernel: its values sum to 0.\n"},
        {&Tester::RunBlindPatchDeblurTest,
         {},
         true,
         Tester::kDeconvTestUnusableInput,
         "Cannot open file deconvTest3/blurPatch.png\n"},
        // Too small for six levels of the 27 x 11 kernel: the coarsest level fails at once.
        {&Tester::RunBlindPatchDeblurTest, {"narrow:deconvTest3/blurPatch.png"}, true, Tester::kDeconvTestFailed, "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // A picture left by the case before would give a missing-file case its input, so the
        // folders go first. Removing a folder that is not there is no error.
        for (const char* folder : {"deconvTest1", "deconvTest2", "deconvTest3"}) fs::remove_all(folder);
        // Holds folders, not files: two inputs in one folder give one entry.
        std::set<std::string> inputs;
        for (std::string input : c.inputs) {
            const bool black = input.rfind("black:", 0) == 0, narrow = input.rfind("narrow:", 0) == 0;
            // "black:deconvTest1/kernelImage.png" is written to "deconvTest1/kernelImage.png"; the
            // entry in c.inputs keeps its prefix.
            if (black || narrow) input = input.substr(input.find(':') + 1);
            // Leaving off the first letter matches both kernelImage.png and multiLayerKernel.png.
            // Other inputs become pictures of 64 x 32, or 40 x 32 when narrow, the size quoted in
            // the refusal of the 51 x 3 kernel.
            if (input.find("ernel") != std::string::npos) WriteHook(input, black ? 0.0 : 200.0 / 255);
            else WriteBlurred(input, narrow ? 40 : 64, 32, Quantised(Texture(narrow ? 40 : 64, 32, 3)));
            inputs.insert(fs::path(input).parent_path().string());
        }
        if (c.startup) CSystemInitializer::Startup();
        // Capture starts after Startup and ends before Shutdown, so anything those two print stays
        // out of the compared text.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.startup) CSystemInitializer::Shutdown();
        if (c.output != "*") {
            EXPECT_EQ(out, c.output);
        }
        // This also holds for the "*" case: a refusal without a message fails.
        EXPECT_FALSE(out.empty());
        // Nothing but the inputs and their folders.
        EXPECT_EQ(FilesIn("."), inputs);
        for (const std::string& folder : inputs)
            for (const std::string& name : FilesIn(folder))
                EXPECT_TRUE(std::any_of(c.inputs.begin(), c.inputs.end(), [&](const std::string& i) {
                    // A substring search, because the entries still carry their prefixes:
                    // "narrow:deconvTest2/localPriorBlur.png" contains
                    // "deconvTest2/localPriorBlur.png".
                    return i.find(folder + "/" + name) != i.npos;
                })) << name;
    }
}

// The current directory itself is listed, so not even an empty folder may be left behind.
TEST_F(DeconvolutionEngineExperiments, EmptyTestDoesNothing) {
    EXPECT_EQ(Run("CImageDeconvolutionEngineTester::RunEmptyTest", 0), "");
    EXPECT_TRUE(FilesIn(".").empty());
}

}  // namespace
