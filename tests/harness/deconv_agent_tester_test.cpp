/*
 * Tests the deconvolution experiments from their BMP input and output up to whole runs. The
 * helpers build a sharp texture, blur it with a known kernel and write both as files; a run then
 * reads them from the working directory, and its return code, printed text and saved picture are
 * checked. Planes are stored one after another, top row first, so sample (x, y) of plane c lies at
 * (c * h + y) * w + x. The runs use fixed file names, so the tests work inside a
 * ScopedWorkingDirectory.
 */
#include "harness/deconv_agent_tester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "foundation/bmp_stream.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

using Tester = CDeconvAgentTester;
namespace fs = std::filesystem;

// Writes a 24-bit BMP whose pixel (x, y), y = 0 the top row, has the bytes pixel(x, y, c).
template <class Pixel>
void WriteBmp(const std::string& path, int w, int h, Pixel pixel) {
    BmpImage* image = CreateBmpImage(w, h);
    // A failed ASSERT returns from the function, which gtest permits only where the return type is
    // void. That is why this helper hands back no result.
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) GetBmpPixelAddress(image, x, y)[c] = pixel(x, y, c);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteBmpImage(image, file), 0);
    std::fclose(file);
    FreeBmpImage(&image);
}

// Three top-down planes written as a BMP (values already on the 8-bit grid).
void WriteBmpPlanesFixture(const std::string& path, const std::vector<double>& p, int w, int h) {
    const size_t n = static_cast<size_t>(w) * h;
    WriteBmp(path, w, h, [&](int x, int y, int c) {
        // Rounds instead of truncating: a value k / 255 times 255 may land just below k, and
        // truncation would then store k - 1.
        return static_cast<unsigned char>(std::lround(p[c * n + static_cast<size_t>(y) * w + x] * 255.0));
    });
}

std::vector<double> ReadPlanes(const std::string& path, int* w, int* h) {
    MallocArray<double> planes(Tester::ReadBmpPlanes(path.c_str(), w, h));
    // A failed read gives an empty vector, so callers compare sizes before they index. MallocArray
    // releases the array returned by the reader once its samples are copied.
    if (!planes) return {};
    return std::vector<double>(planes.get(), planes.get() + static_cast<size_t>(*w) * *h * 3);
}

std::vector<double> Quantised(std::vector<double> p) {
    // Applies the clamping and truncation expected of the BMP writer, so 0.999 becomes 254 / 255.
    // Reference pictures prepared this way survive being stored as bytes.
    for (double& v : p) v = std::floor(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;
    return p;
}

// An asymmetric 7 x 7 kernel (top-down rows): a hook, so that turning or flipping it shows.
std::vector<double> HookKernel() {
    std::vector<double> k(49, 0.0);
    // Pairs are (x, y), so {4, 5} sets k[5 * 7 + 4] = k[39]. The eight cells of 1/8 sum to 1,
    // which keeps the brightness unchanged by the blur.
    const int cells[][2] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {4, 5}, {5, 5}};
    for (const auto& xy : cells) k[xy[1] * 7 + xy[0]] = 1.0 / 8;
    return k;
}

// The blur of three top-down planes by a top-down kernel, as the deconvolution models it:
// b(p) = sum over q of k(q) s(p - q), q counted from the kernel's centre, edges clamped.
std::vector<double> Blur(const std::vector<double>& s, int w, int h, const std::vector<double>& k, int kw, int kh) {
    std::vector<double> b(s.size(), 0.0);
    const size_t n = static_cast<size_t>(w) * h;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0.0;
                for (int v = 0; v < kh; ++v)
                    for (int u = 0; u < kw; ++u) {
                        // The minus sign makes this a convolution and not a correlation. For a 7 x
                        // 7 kernel the centre is (3, 3), so the cell at (1, 1) has offset (-2, -2)
                        // and takes the sample at (x + 2, y + 2). The clamp repeats the border
                        // pixels.
                        const int sx = std::clamp(x - (u - kw / 2), 0, w - 1),
                                  sy = std::clamp(y - (v - kh / 2), 0, h - 1);
                        sum += k[v * kw + u] * s[c * n + static_cast<size_t>(sy) * w + sx];
                    }
                b[c * n + static_cast<size_t>(y) * w + x] = sum;
            }
    return b;
}

double InteriorPsnr(const std::vector<double>& a, const std::vector<double>& b, int w, int h) {
    // Leaves out the border, where the clamped edges disturb the restoration; 8 is well beyond the
    // 3 pixels a 7 x 7 kernel reaches. Of a 48 x 40 picture 32 x 24 samples per plane remain. Both
    // sides must exceed 16, or nothing is left to compare.
    const int margin = 8;
    std::vector<double> x, y;
    for (size_t c = 0; c < a.size() / (static_cast<size_t>(w) * h); ++c)
        for (int j = margin; j < h - margin; ++j)
            for (int i = margin; i < w - margin; ++i) {
                x.push_back(a[(c * h + j) * w + i]);
                y.push_back(b[(c * h + j) * w + i]);
            }
    return Psnr(x, y);
}

TEST(DeconvAgentBmp, PlanesReadTopRowFirstAndWriteBackUpright) {
    ScopedWorkingDirectory cwd;
    const int w = 5, h = 3;
    // Each sample gets its own value, at most 4 * 40 + 2 * 10 + 2 = 182, so swapped axes, a
    // flipped picture or exchanged channels would show up in the comparison.
    WriteBmp("in.bmp", w, h, [](int x, int y, int c) { return static_cast<unsigned char>(x * 40 + y * 10 + c); });
    int rw = 0, rh = 0;
    const std::vector<double> planes = ReadPlanes("in.bmp", &rw, &rh);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(planes[(c * h + y) * w + x], (x * 40 + y * 10 + c) / 255.0);
    ASSERT_EQ(Tester::WriteBmpPlanes(planes.data(), w, h, "out.bmp"), 0);
    // Comparing whole files also covers the header and the row padding: five pixels take 15 bytes,
    // padded to 16.
    EXPECT_EQ(ReadFileBytes("out.bmp"), ReadFileBytes("in.bmp"));
}

TEST(DeconvAgentBmp, WrittenSamplesAreClampedAndTruncated) {
    ScopedWorkingDirectory cwd;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Truncation shows in 0.999, which gives 254.745 and is stored as 254. The last entry shows
    // that a value already on the 8-bit grid keeps its byte.
    const struct {
        double value;
        unsigned char byte;
    } cases[] = {{-0.5, 0}, {0.0, 0}, {0.999, 254}, {1.0, 255}, {1.5, 255}, {100.0 / 255, 100}};
    const int n = sizeof(cases) / sizeof(cases[0]);
    std::vector<double> planes(3 * n);
    // The cases lie side by side in a picture one row high, repeated in all three planes.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i) planes[c * n + i] = cases[i].value;
    ASSERT_EQ(Tester::WriteBmpPlanes(planes.data(), n, 1, "out.bmp"), 0);
    std::FILE* file = std::fopen("out.bmp", "rb");
    ASSERT_NE(file, nullptr);
    BmpImage* image = ReadBmpImage(file);
    std::fclose(file);
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(GetBmpPixelAddress(image, i, 0)[c], cases[i].byte) << cases[i].value;
    FreeBmpImage(&image);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::WriteBmpPlanes(planes.data(), n, 1, "no/such/folder/out.bmp"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file no/such/folder/out.bmp\n");

    // A sample that is not a finite number: refused, nothing written.
    planes[2 * n + 1] = nan;
    // With six cases the spoiled index is 13, the second pixel of the third plane. The message
    // must name this index into the whole array, not a position within the plane.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tester::WriteBmpPlanes(planes.data(), n, 1, "nan.bmp"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot save image nan.bmp: sample " + std::to_string(2 * n + 1) + " is not a finite number (nan)\n");
    EXPECT_FALSE(std::filesystem::exists("nan.bmp"));
}

TEST(DeconvAgentBmp, KernelIsTheRedPlaneOverItsSum) {
    ScopedWorkingDirectory cwd;
    // The red plane is 255 at (2, 0) and 0 elsewhere, while green and blue are non-zero
    // everywhere. Reading another plane, or mixing them, would give a different kernel.
    WriteBmp("dot.bmp", 4, 3,
             [](int x, int y, int c) { return static_cast<unsigned char>(x == 2 && y == 0 ? 255 - c : 7 * c); });
    // Eight red values of 9 sum to 72, and 9 / 72 = 1/8. The even sides show that the reader does
    // not insist on a centre pixel.
    WriteBmp("box.bmp", 4, 2, [](int, int, int c) { return static_cast<unsigned char>(c == 0 ? 9 : 0); });
    // Red sums to 0 although the other planes are bright, so there is nothing to divide by and the
    // kernel must be refused.
    WriteBmp("black.bmp", 3, 3, [](int, int, int c) { return static_cast<unsigned char>(c == 0 ? 0 : 200); });
    const struct {
        const char* name;
        int w, h;
        std::vector<double> kernel;  // empty: refused
        std::string output;
    } cases[] = {
        {"dot.bmp", 4, 3, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"box.bmp", 4, 2, std::vector<double>(8, 1.0 / 8), ""},
        {"black.bmp", 0, 0, {}, "The kernel image black.bmp holds no usable kernel: its red values sum to 0.\n"},
        {"missing.bmp", 0, 0, {}, "Cannot open file missing.bmp\n"},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        testing::internal::CaptureStdout();
        MallocArray<double> kernel(Tester::ReadBmpKernel(c.name, &w, &h));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        // For a refused kernel only the null result and the message count; the sizes are not
        // compared.
        if (c.kernel.empty()) {
            EXPECT_EQ(kernel, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(kernel, nullptr) << c.name;
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        for (int i = 0; i < w * h; ++i) EXPECT_DOUBLE_EQ(kernel[i], c.kernel[i]) << c.name << " " << i;
    }
}

// Holds the matching pair of sharp and blurred pictures. Members are built in the order of
// declaration, so blurred_ must stay below sharp_ and hook_, from which it is computed. It is
// quantised because the experiments receive it through an 8-bit file.
class DeconvAgentExperiments : public testing::Test {
protected:
    static constexpr int kW = 48, kH = 40;
    ScopedWorkingDirectory cwd_;
    const std::vector<double> sharp_ = Quantised(Texture(kW, kH, 3));
    const std::vector<double> hook_ = HookKernel();
    const std::vector<double> blurred_ = Quantised(Blur(sharp_, kW, kH, hook_, 7, 7));

    void WriteHookKernel(const std::string& path) {
        // Only the ratio of the bytes matters, since the reader divides by the sum: eight cells of
        // 200 make 1600, and 200 / 1600 gives back the 1/8 of hook_.
        WriteBmp(path, 7, 7,
                 [&](int x, int y, int) { return static_cast<unsigned char>(hook_[y * 7 + x] > 0 ? 200 : 0); });
    }
};

TEST_F(DeconvAgentExperiments, BmpFileDeconvolutionRestoresTheFixedPair) {
    WriteBmpPlanesFixture("test6.bmp", blurred_, kW, kH);
    WriteHookKernel("kernel6.bmp");
    std::string out;
    ASSERT_EQ(RunRegisteredByName("RunBmpFileDeconvTest", &out), Tester::kAgentTestOk) << out;
    // The time differs from run to run, so a pattern checks only its form, with six decimals,
    // while the text around it must match exactly.
    EXPECT_TRUE(std::regex_match(out, std::regex("Test non-blind deconvolution library\\.\\.\\.\n"
                                                 "time cost : [0-9]+\\.[0-9]{6}\nDone\\.\n")))
        << out;
    const std::string result = std::string(Tester::kBmpFolder) + "/outputTest1.bmp";
    // 54 bytes of headers and 40 rows of 48 * 3 = 144 bytes, which need no padding: 5814 bytes in
    // all.
    EXPECT_EQ(fs::file_size(result), 54u + BmpRowBytes(kW) * kH);
    int w = 0, h = 0;
    const std::vector<double> restored = ReadPlanes(result, &w, &h);
    // InteriorPsnr indexes both pictures by the same positions, so equal sizes must be certain
    // before it is called.
    ASSERT_EQ(restored.size(), sharp_.size());
    // Image and kernel read in the same row order: the restoration comes nearer the sharp
    // picture (a kernel turned against the image would blur it further).
    EXPECT_GT(InteriorPsnr(restored, sharp_, kW, kH), InteriorPsnr(blurred_, sharp_, kW, kH) + 3.0);
}

TEST_F(DeconvAgentExperiments, BmpDeconvolutionReadsAndWritesItsFolder) {
    // This experiment takes its inputs from the folder that also receives the result, so the test
    // has to create it first.
    ASSERT_TRUE(fs::create_directories(Tester::kBmpFolder));
    const std::string folder = std::string(Tester::kBmpFolder) + "/";
    WriteBmpPlanesFixture(folder + "brenvoBlurImage.bmp", blurred_, kW, kH);
    WriteHookKernel(folder + "brenvoOutKernel.bmp");
    std::string out;
    ASSERT_EQ(RunRegisteredByName("RunBmpDeconvTest", &out), Tester::kAgentTestOk) << out;
    EXPECT_EQ(out, "Test non-blind deconvolution library...\nDone.\n");
    EXPECT_EQ(fs::file_size(folder + "outputTest1.bmp"), 54u + BmpRowBytes(kW) * kH);
}

TEST_F(DeconvAgentExperiments, SampleKernelDeconvolutionSavesThePicture) {
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred_.data(), kW, kH, 3, "dcvAgentIn1.png"), 0);
    std::string out;
    ASSERT_EQ(RunRegisteredByName("RunSampleKernelDeconvTest", &out), Tester::kAgentTestOk) << out;
    EXPECT_TRUE(std::regex_match(out, std::regex("time cost : [0-9]+\\.[0-9]{6}\n"))) << out;
    // Only the shape of the saved picture is checked, not its content: the blur here comes from
    // hook_, while the experiment brings its own sample kernel.
    const LoadedPlanes saved = LoadPlanes("dcvAgentOut1.png");
    EXPECT_EQ(saved.width, kW);
    EXPECT_EQ(saved.height, kH);
    EXPECT_EQ(saved.channels, 3);
}

TEST_F(DeconvAgentExperiments, UnusableInputsOrFailuresWriteNothing) {
    const std::string header = "Test non-blind deconvolution library...\n";
    // Each row names the files to write, whether start-up runs, and the expected code and text.
    // The prefix "black:" asks for a kernel of zeros and "tiny:" for a 4 x 4 picture; both are cut
    // off before the file is written.
    const struct {
        int (*run)();
        std::vector<const char*> inputs;  // written before the run
        bool startup;
        int result;
        std::string output;  // the whole output, or its start when it ends in "*"
    } cases[] = {
        {&Tester::RunBmpFileDeconvTest,
         {},
         true,
         Tester::kAgentTestUnusableInput,
         header + "Cannot open file test6.bmp\n"},
        {&Tester::RunBmpFileDeconvTest,
         {"test6.bmp"},
         true,
         Tester::kAgentTestUnusableInput,
         header + "Cannot open file kernel6.bmp\n"},
        {&Tester::RunBmpFileDeconvTest,
         {"test6.bmp", "black:kernel6.bmp"},
         true,
         Tester::kAgentTestUnusableInput,
         header + "The kernel image kernel6.bmp holds no usable kernel: its red values sum to 0.\n"},
        {&Tester::RunBmpFileDeconvTest,
         {"tiny:test6.bmp", "kernel6.bmp"},
         true,
         Tester::kAgentTestFailed,
         header + "*"},
        {&Tester::RunBmpDeconvTest,
         {},
         true,
         Tester::kAgentTestUnusableInput,
         header + "Cannot open file deconvAgentTest/brenvoBlurImage.bmp\n"},
        {&Tester::RunSampleKernelDeconvTest,
         {},
         true,
         Tester::kAgentTestUnusableInput,
         "Cannot open file dcvAgentIn1.png\n"},
        {&Tester::RunSampleKernelDeconvTest,
         {"dcvAgentIn1.png"},
         false,
         Tester::kAgentTestFailed,
         "The sample kernels are not built: start-up must run first.\n"},
    };
    for (const auto& c : cases) {
        // All rows share one working directory, so inputs left by the row before must go, or a
        // missing-file case would find them. Removing a file that does not exist is no error.
        for (const char* name : {"test6.bmp", "kernel6.bmp", "dcvAgentIn1.png"}) fs::remove(name);
        for (std::string input : c.inputs) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            const bool black = input.rfind("black:", 0) == 0, tiny = input.rfind("tiny:", 0) == 0;
            if (black || tiny) input = input.substr(input.find(':') + 1);
            if (input == "dcvAgentIn1.png") {
                ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred_.data(), kW, kH, 3, input.c_str()), 0);
            } else if (input == "kernel6.bmp") {
                // At 41 x 41 the kernel is far larger than the 4 x 4 tiny picture. That pair can
                // be read without complaint, so the run gets past its inputs and fails later, with
                // kAgentTestFailed instead of kAgentTestUnusableInput.
                WriteBmp(input, 41, 41, [&](int, int, int) { return static_cast<unsigned char>(black ? 0 : 50); });
            } else {
                WriteBmpPlanesFixture(input, blurred_, tiny ? 4 : kW, tiny ? 4 : kH);
            }
        }
        // Start-up runs before the capture begins and shutdown after it ends, so nothing they
        // print enters the compared text. Shutting down after each started row also lets the last
        // one run without start-up.
        if (c.startup) CSystemInitializer::Startup();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(), c.result) << c.output;
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.startup) CSystemInitializer::Shutdown();
        // A trailing star means that only the beginning must match. back() needs a non-empty text,
        // so each row has to expect some output.
        if (c.output.back() == '*') {
            EXPECT_EQ(out.rfind(c.output.substr(0, c.output.size() - 1), 0), 0u) << out;
        } else {
            EXPECT_EQ(out, c.output);
        }
        // A run that stops early must leave neither the output folder nor a picture behind.
        EXPECT_FALSE(fs::exists(Tester::kBmpFolder));
        EXPECT_FALSE(fs::exists("dcvAgentOut1.png"));
    }
}

}  // namespace
