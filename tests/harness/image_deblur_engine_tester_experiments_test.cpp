#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "harness/image_deblur_engine_tester.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CImageDeblurEngineTester;
namespace fs = std::filesystem;

std::vector<double> Quantised(std::vector<double> p) {
    for (double& v : p) v = std::floor(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;
    return p;
}

// A short diagonal streak, 5 x 5, unit sum.
std::vector<double> Streak() {
    std::vector<double> k(25, 0.0);
    for (int i = 0; i < 5; ++i) k[i * 5 + i] = 0.2;
    return k;
}

// Each plane blurred by the 5 x 5 kernel, edges clamped.
std::vector<double> Blur(const std::vector<double>& s, int w, int h, const std::vector<double>& k) {
    std::vector<double> b(s.size(), 0.0);
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t c = 0; c < s.size() / n; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0.0;
                for (int v = 0; v < 5; ++v)
                    for (int u = 0; u < 5; ++u)
                        sum += k[v * 5 + u] * s[c * n + static_cast<size_t>(std::clamp(y - v + 2, 0, h - 1)) * w +
                                                std::clamp(x - u + 2, 0, w - 1)];
                b[c * n + static_cast<size_t>(y) * w + x] = sum;
            }
    return b;
}

std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

class DeblurExperiments : public testing::Test {
public:
    // Large enough for six levels of a 29 x 21 kernel: the coarsest level must be more than three
    // of its kernels wide and high.
    static constexpr int kW = 128, kH = 96;
    ScopedWorkingDirectory cwd_;

    DeblurExperiments() { fs::create_directories(Tester::kFolder); }

    static std::string InFolder(const std::string& name) { return std::string(Tester::kFolder) + "/" + name; }

    // The blurred texture (on the 8-bit grid) saved under the folder; returns its planes.
    static std::vector<double> WriteBlurred(const std::string& name, int w, int h, int channels) {
        const std::vector<double> blurred = Quantised(Blur(Texture(w, h, channels), w, h, Streak()));
        // A grey picture is written as a 16-bit grey PNG, which the imaging layer reads as grey.
        const std::string path = InFolder(name);
        EXPECT_EQ(channels == 3 ? CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, path.c_str())
                                : CMySimpleImageIO::SaveImagePlanes16(blurred.data(), w, h, 1, path.c_str()),
                  0);
        return blurred;
    }

    // The streak as a kernel picture (each value x 255, any scale will do).
    static void WriteKernel(const std::string& name, double scale) {
        std::vector<double> k = Streak();
        for (double& v : k) v *= scale;
        EXPECT_EQ(CMySimpleImageIO::SaveGrayImageA(k.data(), 5, 5, InFolder(name).c_str(), kGraySavePlain), 0);
    }
};

class SlowDeblurExperiments : public DeblurExperiments {};

struct RunCase {
    const char* name;
    const char* input;
    int channels;
    int kernelWidth, kernelHeight;
    const char* progress;  // a line the routine prints on the way
};

// Runs the experiment through its record on the blurred texture and checks what it leaves.
void ExpectInputResultAndKernel(const RunCase& c) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.channels));
    constexpr int kW = DeblurExperiments::kW, kH = DeblurExperiments::kH;
    for (const char* old : {"test2.png", "test3.png", "test4.png"}) fs::remove(old);
    const std::vector<double> input = DeblurExperiments::WriteBlurred(c.input, kW, kH, c.channels);
    DeblurExperiments::WriteKernel("refineKernel.png", 1.0);

    std::string out;
    ASSERT_EQ(RunRegisteredByName(c.name, &out), Tester::kDeblurTestOk) << out;
    EXPECT_NE(out.find(c.progress), std::string::npos) << out;
    // One time line of the whole run, after the routine's own lines (whose step times are indented).
    EXPECT_TRUE(std::regex_search(out, std::regex("^[\\s\\S]+\ntime cost : [0-9]+\\.[0-9]{6}\n$"))) << out;
    EXPECT_EQ(out.find("\ntime cost"), out.rfind("\ntime cost"));
    EXPECT_EQ(FilesIn("."), (std::set<std::string>{Tester::kFolder, "test2.png", "test3.png", "test4.png"}));

    // The pictures are saved in 24 bits: a grey picture as three equal planes.
    const LoadedPlanes asLoaded = LoadPlanes("test2.png");
    ASSERT_EQ(asLoaded.channels, 3);
    const size_t n = static_cast<size_t>(kW) * kH;
    for (int k = 0; k < 3; ++k) {
        const size_t from = (c.channels == 3 ? k : 0) * n;
        EXPECT_EQ(asLoaded.plane(k), std::vector<double>(input.begin() + from, input.begin() + from + n));
    }
    const LoadedPlanes restored = LoadPlanes("test3.png");
    EXPECT_EQ(restored.width, kW);
    EXPECT_EQ(restored.height, kH);
    EXPECT_NE(restored.plane(0), asLoaded.plane(0));
    EXPECT_EQ(restored.plane(1) == restored.plane(0), c.channels == 1);
    const LoadedPlanes kernel = LoadPlanes("test4.png");
    EXPECT_EQ(kernel.width, c.kernelWidth);
    EXPECT_EQ(kernel.height, c.kernelHeight);
    ASSERT_TRUE(kernel.ok());
    // Stretched from its smallest value (black) to its largest (white).
    EXPECT_EQ(*std::min_element(kernel.samples.begin(), kernel.samples.end()), 0.0);
    EXPECT_EQ(*std::max_element(kernel.samples.begin(), kernel.samples.end()), 1.0);
}

TEST_F(DeblurExperiments, EachExperimentWritesTheInputTheResultAndTheKernel) {
    const RunCase cases[] = {
        {"RunRingingLayersDeblurTest", "doorBlurred.png", 3, 27, 3, "level 4\n"},
        {"RunKernelRefineTest", "refineBlurred.png", 3, 5, 5, "\t iteration 4 / 4 \n"},
        {"RunKernelRefineTest", "refineBlurred.png", 1, 5, 5, "\t iteration 4 / 4 \n"},
    };
    for (const RunCase& c : cases) ExpectInputResultAndKernel(c);
}

// About ten seconds: the 29 x 21 kernel's estimation dominates, whatever the picture's size.
TEST_F(SlowDeblurExperiments, BlindDeblurTestWritesTheInputTheResultAndTheKernel) {
    ExpectInputResultAndKernel({"RunBlindDeblurTest", "exampleBlurred.png", 3, 29, 21, "level 5\n"});
}

TEST_F(DeblurExperiments, UnusableInputsAndFailedRoutinesWriteNothing) {
    const struct {
        int (*run)();
        std::vector<std::string> inputs;  // written before the run; "odd:" a 63 x 47 picture, "black:" a black kernel
        bool startup;
        int result;
        std::string output;
    } cases[] = {
        {&Tester::RunBlindDeblurTest,
         {},
         true,
         Tester::kDeblurTestUnusableInput,
         "Cannot open file deblurTest/exampleBlurred.png\n"},
        {&Tester::RunRingingLayersDeblurTest,
         {},
         true,
         Tester::kDeblurTestUnusableInput,
         "Cannot open file deblurTest/doorBlurred.png\n"},
        {&Tester::RunKernelRefineTest,
         {"refineKernel.png"},
         true,
         Tester::kDeblurTestUnusableInput,
         "Cannot open file deblurTest/refineBlurred.png\n"},
        {&Tester::RunKernelRefineTest,
         {"refineBlurred.png"},
         true,
         Tester::kDeblurTestUnusableInput,
         "Cannot open file deblurTest/refineKernel.png\n"},
        {&Tester::RunKernelRefineTest,
         {"refineBlurred.png", "black:refineKernel.png"},
         true,
         Tester::kDeblurTestUnusableInput,
         "The kernel image deblurTest/refineKernel.png holds no usable kernel: its values sum to 0.\n"},
        // The multi-scale routine takes even sizes only; it refuses the picture.
        {&Tester::RunBlindDeblurTest,
         {"odd:exampleBlurred.png"},
         true,
         Tester::kDeblurTestFailed,
         "Cannot deblur: the picture's sizes are not even.\n"},
        {&Tester::RunRingingLayersDeblurTest,
         {"doorBlurred.png"},
         false,
         Tester::kDeblurTestFailed,
         "Cannot deblur: the filter bank is not built.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        fs::remove_all(Tester::kFolder);
        fs::create_directories(Tester::kFolder);
        for (std::string input : c.inputs) {
            const bool odd = input.rfind("odd:", 0) == 0, black = input.rfind("black:", 0) == 0;
            if (odd || black) input = input.substr(input.find(':') + 1);
            if (input == "refineKernel.png") WriteKernel(input, black ? 0.0 : 1.0);
            else WriteBlurred(input, odd ? kW - 1 : kW, odd ? kH - 1 : kH, 3);
        }
        if (c.startup) CSystemInitializer::Startup();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.startup) CSystemInitializer::Shutdown();
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(FilesIn("."), std::set<std::string>{Tester::kFolder});
    }
}

TEST_F(DeblurExperiments, EmptyTestDoesNothing) {
    std::string out;
    EXPECT_EQ(RunRegisteredByName("CImageDeblurEngineTester::RunEmptyTest", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(FilesIn("."), std::set<std::string>{Tester::kFolder});
}

}  // namespace
