/*
 * Runs the file-based deconvolution and surface-fitting tools on argument lists and checks their
 * results, their printed text and the pictures they save. Restored pictures are measured in dB
 * against a sharp original and against figures recorded for other methods; fitted pictures are
 * checked against the fit of the input as read back from disk. Inputs come from the fixture folder
 * or are written to a temporary directory, where the outputs go too. The library is started before
 * a test and shut down after it, so the tools find it ready.
 */
#include "harness/image_deconvolution_engine_tester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engines/deconvolution/surface_fitting_agent.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fitted_picture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

namespace fs = std::filesystem;

// Built from the SOURCE_DIR macro, which must be a string literal, so the fixtures do not depend
// on the current directory.
const std::string kFixture = std::string(SOURCE_DIR) + "/tests/engines/deconvolution/fixtures";

using Tool = ToolEntry;

// The loader's buffer is owned by MallocArray and copied out, so it is released on return. A
// failed load gives an empty vector, which callers notice by its size; w, h and c are set through
// the pointers.
std::vector<double> Load(const std::string& path, int* w, int* h, int* c) {
    MallocArray<double> data(CMySimpleImageIO::LoadImagePlanes16(path.c_str(), w, h, c));
    if (!data) return {};
    return std::vector<double>(data.get(), data.get() + static_cast<size_t>(*w) * *h * *c);
}

// PSNR inside a border of the kernel's size, where the peers' boundaries do not count.
double InteriorPsnr(const std::vector<double>& a, const std::vector<double>& b, int w, int h, int c) {
    // Both pictures must share the size w x h x c, and each side must exceed 26 samples, or
    // nothing is left to measure.
    const int margin = 13;
    double se = 0.0;
    size_t count = 0;
    for (int ch = 0; ch < c; ++ch)
        for (int y = margin; y < h - margin; ++y)
            for (int x = margin; x < w - margin; ++x) {
                const size_t i = (static_cast<size_t>(ch) * h + y) * w + x;
                se += (a[i] - b[i]) * (a[i] - b[i]);
                ++count;
            }
    // This is -10 log10 of the mean squared error for a peak of 1: a mean of 0.01 gives 20 dB.
    // Identical interiors divide by zero and give infinity.
    return 10.0 * std::log10(count / se);
}

// Looks for a line that starts with the name, a number and "dB". The name goes into the pattern as
// it is, so characters special to regular expressions would act as such.
double PeerFigure(const std::string& name) {
    std::ifstream in(kFixture + "/peer_figures.txt");
    const std::regex line("^" + name + " ([0-9.]+) dB");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) return std::stod(m[1]);
    }
    // The failure recorded here does not stop the test. The huge return value makes the comparison
    // with the peers fail too, where 0 would let it pass.
    ADD_FAILURE() << "no figure for " << name;
    return 1e9;
}

// Start-up and shutdown are paired around each test, so no test relies on state left by another.
class FileDeconvolutionTools : public testing::Test {
protected:
    void SetUp() override { CSystemInitializer::Startup(); }
    void TearDown() override { CSystemInitializer::Shutdown(); }
    TempDir dir;
};

TEST_F(FileDeconvolutionTools, RestoreTheBundledPhotographBeyondThePeers) {
    const std::string blurred = kFixture + "/blurred.png", kernel = kFixture + "/motion_kernel.png";
    int w = 0, h = 0, c = 0;
    const std::vector<double> sharp = Load(kFixture + "/sharp.png", &w, &h, &c);
    // This load overwrites w, h and c, so the sharp and blurred fixtures must have the same size
    // for the indices below to fit both.
    const std::vector<double> input = Load(blurred, &w, &h, &c);
    ASSERT_EQ(c, 3);
    const double before = InteriorPsnr(input, sharp, w, h, c);
    // The better of the two peers is the bar, so beating one of them is not enough.
    const double peers = std::max(PeerFigure("richardson_lucy"), PeerFigure("wiener"));
    const struct {
        const char* name;
        Tool tool;
        // In the order of the usage text: boundary type, noise strength, local prior weight, then
        // the ringing weights for 2, 4, 8 and 16. The 16-bit tool is given the first three only.
        std::vector<std::string> numbers;
    } tools[] = {
        {"8-bit tool with ringing layers",
         &CImageDeconvolutionEngineTester::RunFileDeconvTool,
         {"1", "0.02", "1", "0", "0.5", "2", "1.2"}},
        {"16-bit tool", &CImageDeconvolutionEngineTester::RunLocalPriorDeconvTool, {"1", "0.02", "1"}},
    };
    for (const auto& t : tools) {
        // Both tools write to this one name, so the picture is loaded straight after its run,
        // before the next replaces it.
        const std::string out = dir.file("restored.png");
        std::vector<std::string> args = {blurred, kernel, out};
        args.insert(args.end(), t.numbers.begin(), t.numbers.end());
        std::string output;
        ASSERT_EQ(RunTool(t.tool, args, &output), 0) << t.name << ": " << output;
        int rw = 0, rh = 0, rc = 0;
        const std::vector<double> restored = Load(out, &rw, &rh, &rc);
        // Guards the comparison below, which indexes both pictures by the same positions.
        ASSERT_EQ(restored.size(), sharp.size()) << t.name;
        const double after = InteriorPsnr(restored, sharp, w, h, c);
        std::printf("%s: %.2f dB (blurred %.2f dB, best peer %.2f dB)\n", t.name, after, before, peers);
        // A gain of 3 dB means that the mean squared error is about halved, as 10 log10(2) is
        // 3.01.
        EXPECT_GT(after, before + 3.0) << t.name;
        EXPECT_GT(after, peers) << t.name;
    }
}

TEST_F(FileDeconvolutionTools, ArgumentTablesAndRefusals) {
    const std::string blurred = kFixture + "/blurred.png", kernel = kFixture + "/motion_kernel.png";
    // The missing picture is not created, and neither is the output: its absence is checked after
    // every case.
    const std::string black = dir.file("black.png"), missing = dir.file("missing.png"), out = dir.file("o.png");
    // A black 5 x 5 kernel sums to 0 and cannot be normalised; the tools answer it with -2, where
    // bad arguments and unreadable files give -1.
    const std::vector<double> zeros(25, 0.0);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(zeros.data(), 5, 5, black.c_str(), 0), 0);
    // The name is 300 letters long before its ending. No such file is written, as the tool must
    // refuse the name itself.
    const std::string longName = dir.file(std::string(300, 'n') + ".png");
    const std::string fileUsage =
        "Usage: .exe inputImage kernelImage outputImage boundaryType noiseStr localPriorWeight ringingWeight2 "
        "ringingWeight4 ringingWeight8 ringingWeight16\n";
    // Six arguments are required here, yet ringing weights may follow them: the last case passes
    // eight and is refused over ringingWeight4.
    const std::string localUsage =
        "Usage: pellwick.exe inputImageFile kernelFile outputImageFile boundaryType noiseStr localPriorWeight \n";
    Tool file = &CImageDeconvolutionEngineTester::RunFileDeconvTool;
    Tool local = &CImageDeconvolutionEngineTester::RunLocalPriorDeconvTool;
    // The first two rows are one argument short. The number rows sit just past a limit: 2147483648
    // is one above the largest int, and 1e400 is beyond the range of a double.
    const struct {
        Tool tool;
        std::vector<std::string> args;
        int result;
        std::string output;  // the whole output, or its start when it ends in "*"
    } cases[] = {
        {file, {blurred, kernel, out, "1", "0.01", "1", "0", "0", "0"}, -1, fileUsage},
        {local, {blurred, kernel, out, "1", "0.01"}, -1, localUsage},
        {file, {missing, kernel, out, "1", "0.01", "1", "0", "0", "0", "0"}, -1, "Cannot load image " + missing + "\n"},
        {file,
         {blurred, missing, out, "1", "0.01", "1", "0", "0", "0", "0"},
         -1,
         "Cannot load image " + missing + "\n"},
        {local,
         {blurred, missing, out, "1", "0.01", "1"},
         -1,
         "Cannot load kernel image " + missing + "\ntime cost : *"},
        {file,
         {blurred, black, out, "1", "0.01", "1", "0", "0", "0", "0"},
         -2,
         "The kernel image " + black + " holds*"},
        {local, {blurred, black, out, "1", "0.01", "1"}, -2, "The kernel image " + black + " holds*"},
        {file, {longName, kernel, out, "1", "0.01", "1", "0", "0", "0", "0"}, -1, "File name too long*"},
        // Numbers are read whole, within their ranges.
        {file,
         {blurred, kernel, out, "2147483648", "0.01", "1", "0", "0", "0", "0"},
         -1,
         "boundaryType must be within [-2147483648,2147483647].\n" + fileUsage},
        {file,
         {blurred, kernel, out, "1", "nan", "1", "0", "0", "0", "0"},
         -1,
         "noiseStr must be a finite number: nan\n" + fileUsage},
        {file,
         {blurred, kernel, out, "1", "0.01", "-1", "0", "0", "0", "0"},
         -1,
         "localPriorWeight must be within [0,inf).\n" + fileUsage},
        {file,
         {blurred, kernel, out, "1", "0.01", "abc", "0", "0", "0", "0"},
         -1,
         "localPriorWeight must be a finite number: abc\n" + fileUsage},
        {local,
         {blurred, kernel, out, "1", "0.01", "1", "0", "1e400"},
         -1,
         "ringingWeight4 must be a finite number: 1e400\n" + localUsage},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(RunTool(c.tool, c.args, &output), c.result) << c.output;
        // A trailing "*" turns the comparison into a test of the beginning, as rfind from position
        // 0 can match only there. It serves texts whose rest varies, such as the measured time.
        if (!c.output.empty() && c.output.back() == '*')
            EXPECT_EQ(output.rfind(c.output.substr(0, c.output.size() - 1), 0), 0u) << output;
        else EXPECT_EQ(output, c.output);
        EXPECT_FALSE(fs::exists(out)) << c.output;
    }
}

TEST_F(FileDeconvolutionTools, TinyRingingWeightsCountAsZeroAndTheSixteenBitToolWritesPng) {
    // A small picture keeps this quick.
    const std::vector<double> picture = Texture(48, 40, 3), kernelPicture = {0, 0.5, 0, 0.5, 1, 0.5, 0, 0.5, 0};
    // The kernel picture's values sum to 3, so the tools get one that is not normalised.
    const std::string in = dir.file("in.png"), kernel = dir.file("k.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), 48, 40, 3, in.c_str()), 0);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(kernelPicture.data(), 3, 3, kernel.c_str(), 0), 0);
    std::string output;
    // The eleventh argument is surplus, and the tool must still succeed.
    ASSERT_EQ(RunTool(&CImageDeconvolutionEngineTester::RunFileDeconvTool,
                      {in, kernel, dir.file("a.png"), "1", "0.01", "1", "0", "0", "0", "0", "extra"}, &output),
              0);
    // Weights of 1e-11 and -1e-11 stand in the first and last ringing places. The saved files must
    // agree byte for byte, so the tiny values may not change even one sample.
    ASSERT_EQ(RunTool(&CImageDeconvolutionEngineTester::RunFileDeconvTool,
                      {in, kernel, dir.file("b.png"), "1", "0.01", "1", "1e-11", "0", "0", "-1e-11"}, &output),
              0);
    EXPECT_EQ(ReadFileBytes(dir.file("a.png")), ReadFileBytes(dir.file("b.png")));

    ASSERT_EQ(RunTool(&CImageDeconvolutionEngineTester::RunLocalPriorDeconvTool,
                      {in, kernel, dir.file("c.jpg"), "0", "0.01", "1", "0.5"}, &output),
              0);
    // The driver's timing lines, the last one the tool's own.
    EXPECT_EQ(output.rfind("Deconvolution: padding the image...\t Done. Computational time ", 0), 0u) << output;
    // The leading newline ties the match to the start of a line, and rfind takes the last such
    // line.
    const size_t timeLine = output.rfind("\ntime cost : ");
    ASSERT_NE(timeLine, std::string::npos) << output;
    // The search starts past the newline just matched, so the next one found ends the timing line.
    // It must be the last character, which shows that nothing is printed afterwards.
    EXPECT_EQ(output.find('\n', timeLine + 1), output.size() - 1);
    const Bytes written = ReadFileBytes(dir.file("c.jpg"));
    // Fatal, because the bytes are indexed next.
    ASSERT_GT(written.size(), 8u);
    // Byte 0 of a PNG signature is not a letter; the letters P, N and G follow it.
    EXPECT_EQ(written[1], 'P');  // PNG data whatever the name's ending
    EXPECT_EQ(written[2], 'N');
}

TEST_F(FileDeconvolutionTools, SurfaceFittingTool) {
    const std::vector<double> picture = Texture(20, 16, 3);
    std::vector<double> mask(20 * 16, 1.0);
    // With rows of 20, indices 100 to 139 are the whole of rows 5 and 6.
    for (int i = 100; i < 140; ++i) mask[i] = 0.0;  // a band to fill
    const std::string in = dir.file("in.png"), m = dir.file("mask.png"), small = dir.file("small.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(picture.data(), 20, 16, 3, in.c_str()), 0);
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(mask.data(), 20, 16, m.c_str(), 0), 0);
    // The first 160 mask values are saved as 10 x 16. Their content does not matter, as the size
    // alone must cause the refusal.
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(mask.data(), 10, 16, small.c_str(), 0), 0);
    Tool tool = &CSurfaceFittingAgent::RunSurfaceFittingTool;
    std::string output;
    // The weight is left out here, so the usage text is expected.
    EXPECT_EQ(RunTool(tool, {in, m, dir.file("o.png")}, &output), -1);
    EXPECT_EQ(output, "Usage: .exe inputImageName maskName outImageName weight\n");
    EXPECT_EQ(RunTool(tool, {in, dir.file("none.png"), dir.file("o.png"), "10"}, &output), -1);
    EXPECT_EQ(output, "Cannot open file " + dir.file("none.png") + "\n");
    EXPECT_EQ(RunTool(tool, {in, small, dir.file("o.png"), "10"}, &output), -1);
    EXPECT_NE(output.find("is 10 x 16, but the picture"), std::string::npos);
    EXPECT_EQ(RunTool(tool, {in, m, dir.file("o.png"), "10"}, &output), 0) << output;
    EXPECT_TRUE(fs::exists(dir.file("o.png")));
}

// A mask of one white column on a black ground, so that the weights are the weight on that column
// and 0 beside it: from the least subnormal number (the picture all but flat at the column's mean) to 1e300 (the
// column kept, the rest filled from it), the saved picture is the fit of the picture as read.
TEST_F(FileDeconvolutionTools, SurfaceFittingToolIsRightAtEveryWeight) {
    const int w = 33, h = 17;
    const std::string in = dir.file("in.png"), m = dir.file("mask.png"), out = dir.file("o.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(Texture(w, h, 3).data(), w, h, 3, in.c_str()), 0);
    std::vector<double> mask(static_cast<size_t>(w) * h, 0.0);
    // With w = 33 the white column is x = 16, which leaves 16 columns on either side to be filled.
    for (int y = 0; y < h; ++y) mask[static_cast<size_t>(y) * w + w / 2] = 1.0;
    ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(mask.data(), w, h, m.c_str(), 0), 0);
    int pw = 0, ph = 0, pc = 0;
    // The expected fit starts from the saved picture, not from Texture's values, because saving
    // puts the samples on the 8-bit grid and the tool sees only those.
    MallocArray<double> read(CMySimpleImageIO::LoadImagePlanes(in.c_str(), &pw, &ph, &pc));
    ASSERT_TRUE(read);
    const std::vector<double> planes(read.get(), read.get() + static_cast<size_t>(w) * h * 3);
    for (const char* weight : {"4.9406564584124654e-324", "1e-300", "1e-15", "1", "1e14", "1e300"}) {
        SCOPED_TRACE(weight);
        std::vector<double> weights(mask.size());
        // The same text goes to the tool and to strtod here. Multiplying by a mask value of 1 or 0
        // gives exactly the weight or 0, even at the subnormal end.
        for (size_t i = 0; i < mask.size(); ++i) weights[i] = mask[i] * std::strtod(weight, nullptr);
        std::string output;
        ASSERT_EQ(RunTool(&CSurfaceFittingAgent::RunSurfaceFittingTool, {in, m, out, weight}, &output), 0) << output;
        // One mask serves the whole picture, so the three planes are given the same weights. The
        // output file is replaced at each weight and so is checked inside the loop.
        ExpectSavedPictureIsTheFit(out, planes, {weights, weights, weights}, w, h);
    }
}

}  // namespace
