// The deblur program end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "foundation/sparse_row_accumulator.h"
#include "spatially_varying/spv_kernel_manager.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

namespace fs = std::filesystem;

// Runs the deblur executable as a separate process on small synthetic pictures and judges it from
// outside, by its exit status, its printed text and the output picture. Each test works in its own
// temporary directory, where it writes an input picture and usually a kernel file before the run.
// The kernel file comes from a helper that can also hand back the kernel in memory, so a test can
// spoil its values and save it again, or blur a picture with the very matrix the program will
// read. The statuses tell the stages apart: 255 for the command line, 254 for the input picture,
// 253 for the kernel file.
const char kUsage[] = "Usage: .exe distort_image_name out_image_name kernel_file_name weight\n";

// Writes a .skl whose left half blurs horizontally (7 taps) and right half with a 5 x 5 box.
void WriteVaryingBlur(const std::string& path, int w, int h, SpvKernel** keep = nullptr) {
    std::vector<double> motion(49, 0.0), box(49, 0.0);
    // Row 3 is the middle row of the 7 x 7 grid, so elements 21 to 27 get 1/7 each and the kernel
    // sums to 1, which keeps the brightness.
    for (int u = 0; u < 7; ++u) motion[3 * 7 + u] = 1.0 / 7;
    // The box fills rows and columns 1 to 5 and leaves a border of zeros, so both kernels share
    // the one 7 x 7 size stored in the file; 25 values of 1/25 again sum to 1.
    for (int v = 1; v < 6; ++v)
        for (int u = 1; u < 6; ++u) box[v * 7 + u] = 1.0 / 25;
    SpvKernel* k = CSpvKernelManager::CreateSpvKernel();
    k->imageWidth = w;
    k->imageHeight = h;
    k->kernelWidth = k->kernelHeight = 7;
    // The choice depends on the column alone: for w = 20, columns 0 to 9 get the motion kernel and
    // 10 to 19 the box. The pointers refer to the local vectors, which outlive this call.
    BuildPerPixelBlurMatrix(
        w, h, 7, 7, [&](int x, int) { return x < w / 2 ? motion.data() : box.data(); }, &k->matrix);
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(path.c_str(), k), 0);
    // With keep given, the caller takes over the kernel and must release it with FreeSpvKernel. It
    // comes back through a pointer because ASSERT_EQ can only be used in a function returning
    // void.
    if (keep) *keep = k;
    else CSpvKernelManager::FreeSpvKernel(k);
}

// Multiplies a compressed sparse row matrix by x, which must hold one value per matrix column. Row
// offsets and column numbers count from 1, hence each "- 1": offsets 1, 3 give row 0 the entries 0
// and 1, and column number 1 reads x[0]. The result is neither rounded nor clamped.
std::vector<double> Apply(const CsrMatrix& m, const double* x) {
    std::vector<double> y(size_t(m.rows));
    for (int i = 0; i < m.rows; ++i)
        for (int j = m.rowIndex[i] - 1; j < m.rowIndex[i + 1] - 1; ++j) y[i] += m.values[j] * x[m.columns[j] - 1];
    return y;
}

// Gives the picture's channels as whole planes one after another, or an empty vector when it
// cannot be loaded, so callers check the size before indexing.
std::vector<double> Load(const std::string& path, int* w, int* h, int* c) {
    double* data = CMySimpleImageIO::LoadImagePlanes(path.c_str(), w, h, c);
    if (!data) return {};
    // Copying into a vector lets the loader's buffer be freed at once. The leading size_t makes
    // the whole product a size_t one.
    std::vector<double> v(data, data + size_t(*w) * *h * *c);
    std::free(data);
    return v;
}

TEST(DeblurProgram, ArgumentsAndUnreadableInput) {
    TempDir dir;
    // The program takes exactly four arguments; none, three and five are tried.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"a", "b", "c"}, {"a", "b", "c", "0.1", "extra"}}) {
        ProgramRun run = RunProgram(DEBLUR_EXE, args);
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, kUsage);
    }
    const std::string missing = dir.file("missing.png");
    // The kernel file is missing too, so status 254 rather than 253 shows that the picture is
    // checked first.
    ProgramRun run = RunProgram(DEBLUR_EXE, {missing, dir.file("out.png"), dir.file("none.skl"), "0.01"});
    EXPECT_EQ(run.exitStatus, 254);
    EXPECT_EQ(run.output, "Cannot open file " + missing + "\n");
    EXPECT_FALSE(fs::exists(dir.file("out.png")));
}

// Hostile command lines and files: each stops with its message and status, writing nothing.
// A weight that is no finite number is refused; every finite one runs, at most 1e-12 as 1e-12.
TEST(DeblurProgram, WeightsThatAreNotFiniteNumbersAreRefused) {
    TempDir dir;
    const int w = 20, h = 16;
    std::vector<double> image = Texture(w, h, 3);
    const std::string in = dir.file("in.png"), out = dir.file("out.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(image.data(), w, h, 3, in.c_str()), 0);
    WriteVaryingBlur(dir.file("blur.skl"), w, h);
    // Several of these would pass a plain strtod call: it skips the leading space, reads 0x1p-3 as
    // 0.125 and stops quietly before the x of 0.01x. 1e400 is beyond the largest double, about
    // 1.8e308.
    for (const char* weight : {"abc", "nan", "inf", "1e400", "", "0.01x", " 0.01", "0x1p-3"}) {
        SCOPED_TRACE(weight);
        ProgramRun run = RunProgram(DEBLUR_EXE, {in, out, dir.file("blur.skl"), weight});
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, "weight must be a finite number: " + std::string(weight) + "\n" + kUsage);
        EXPECT_FALSE(fs::exists(out));
    }
    const std::string smallest = dir.file("smallest.png");
    // The picture made with 1e-12 is the reference for the smaller weights below.
    ASSERT_EQ(RunProgram(DEBLUR_EXE, {in, smallest, dir.file("blur.skl"), "1e-12"}).exitStatus, 0);
    for (const char* weight : {"-1", "0", "-0", "1e-300"}) {
        SCOPED_TRACE(weight);
        ProgramRun run = RunProgram(DEBLUR_EXE, {in, out, dir.file("blur.skl"), weight});
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(smallest));
        // Without this removal, a later run that wrote nothing could pass on the previous run's
        // picture.
        fs::remove(out);
    }
}

TEST(DeblurProgram, HostileInputFilesStopWithAMessage) {
    TempDir dir;
    const int w = 20, h = 16;
    std::vector<double> image = Texture(w, h, 3);
    const std::string in = dir.file("in.png"), out = dir.file("out.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(image.data(), w, h, 3, in.c_str()), 0);

    // A .skl whose values are all NaN.
    SpvKernel* k = nullptr;
    WriteVaryingBlur(dir.file("nan.skl"), w, h, &k);
    for (int e = 0; e < k->matrix.nnz; ++e) k->matrix.values[e] = NAN;
    // Overwrites the good file the helper has just saved, so only the values differ from a usable
    // kernel.
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(dir.file("nan.skl").c_str(), k), 0);
    CSpvKernelManager::FreeSpvKernel(k);
    ProgramRun run = RunProgram(DEBLUR_EXE, {in, out, dir.file("nan.skl"), "0.01"});
    EXPECT_EQ(run.exitStatus, 253);
    // The message counts entries from 1, so the first value, index 0 in memory, is entry 1.
    EXPECT_NE(run.output.find("Cannot read kernel file " + dir.file("nan.skl") +
                              ": entry 1 of its matrix is not a finite number.\n"),
              std::string::npos)
        << run.output;

    // A drawing that would read another file into the picture, under an accepted name.
    const std::string drawing = dir.file("drawing.png");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(drawing) << "viewbox 0 0 20 16\nimage over 0,0 20,16 '" << in << "'\n";
    // This kernel fits a 20 x 16 picture, so the refusal can only come from the drawing.
    WriteVaryingBlur(dir.file("blur.skl"), w, h);
    run = RunProgram(DEBLUR_EXE, {drawing, out, dir.file("blur.skl"), "0.01"});
    EXPECT_EQ(run.exitStatus, 254);
    EXPECT_EQ(run.output, "Cannot open file " + drawing + "\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST(DeblurProgram, BadKernelFilesStopWithAMessage) {
    TempDir dir;
    const int w = 20, h = 16;
    std::vector<double> image = Texture(w, h, 3);
    const std::string in = dir.file("in.png"), out = dir.file("out.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(image.data(), w, h, 3, in.c_str()), 0);

    ProgramRun run = RunProgram(DEBLUR_EXE, {in, out, dir.file("absent.skl"), "0.01"});
    EXPECT_EQ(run.exitStatus, 253);
    EXPECT_NE(run.output.find("Cannot read kernel file " + dir.file("absent.skl")), std::string::npos) << run.output;

    // One column fewer gives 19 x 16 = 304 pixels, hence a 304 x 304 matrix against the picture's
    // 320.
    WriteVaryingBlur(dir.file("small.skl"), w - 1, h);
    run = RunProgram(DEBLUR_EXE, {in, out, dir.file("small.skl"), "0.01"});
    EXPECT_EQ(run.exitStatus, 253);
    EXPECT_NE(run.output.find("is 304 x 304, but the image " + in + " has 20 x 16 = 320 pixels"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(out));
}

// A .skl of the right matrix order that cannot serve the picture all the same: made for another
// picture size (48 x 64 for a 64 x 48 picture; a header of 100000 x 100000), without a non-zero
// entry, or with values so large that K^T K of a plane of ones is not finite.
TEST(DeblurProgram, KernelFilesThatCannotServeThePictureAreRefused) {
    TempDir dir;
    const int w = 64, h = 48;
    const std::vector<double> image = Texture(w, h, 3);
    const std::string in = dir.file("in.png"), out = dir.file("out.png"), skl = dir.file("k.skl");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(image.data(), w, h, 3, in.c_str()), 0);
    // Each case spoils one property of a good kernel. Swapping the sides keeps the product at
    // 3072, so the matrix order still matches. The zeros stay stored entries, so nnz does not
    // drop. 1e300 is itself finite, but its square overflows a double.
    const struct {
        std::function<void(SpvKernel*)> change;
        std::string reason;
    } cases[] = {
        {[](SpvKernel* k) { std::swap(k->imageWidth, k->imageHeight); },
         "it is made for 48 x 64 pictures, not 64 x 48"},
        {[](SpvKernel* k) { k->imageWidth = k->imageHeight = 100000; },
         "it is made for 100000 x 100000 pictures, not 64 x 48"},
        {[](SpvKernel* k) { std::fill(k->matrix.values, k->matrix.values + k->matrix.nnz, 0.0); },
         "its matrix has no non-zero entry"},
        {[](SpvKernel* k) { std::fill(k->matrix.values, k->matrix.values + k->matrix.nnz, 1e300); },
         "the normal product of a plane of ones by its matrix (K^T K 1) is not finite"},
    };
    for (const auto& c : cases) {
        SpvKernel* k = nullptr;
        WriteVaryingBlur(skl, w, h, &k);
        c.change(k);
        ASSERT_EQ(CSpvKernelManager::SaveSklFile(skl.c_str(), k), 0);
        CSpvKernelManager::FreeSpvKernel(k);
        const ProgramRun run = RunProgram(DEBLUR_EXE, {in, out, skl, "0.01"});
        EXPECT_EQ(run.exitStatus, 253) << run.output;
        EXPECT_NE(run.output.find("Cannot use kernel file " + skl + " for the image " + in + ": " + c.reason + ".\n"),
                  std::string::npos)
            << run.output;
        // The refusal has to come before the program announces work on the picture.
        EXPECT_EQ(run.output.find("Processing image"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out)) << c.reason;
    }
}

TEST(DeblurProgram, LargeWeightReturnsTheInputAndUnknownEndingsAreRefused) {
    TempDir dir;
    const int w = 20, h = 16;
    std::vector<double> grey = Texture(w, h, 1);
    const std::string in = dir.file("grey.png"), out = dir.file("out.png");
    // A 16-bit grey PNG reads back through the 8-bit loader as one channel.
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanes16(grey.data(), w, h, 1, in.c_str()), 0);
    WriteVaryingBlur(dir.file("blur.skl"), w, h);

    ProgramRun run = RunProgram(DEBLUR_EXE, {in, out, dir.file("blur.skl"), "10"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; it stops before the time, which varies between runs.
    EXPECT_EQ(run.output.rfind("Image size: [20 x 16 x 1].\nLoading glass kernel...\t Done. Computational time ", 0),
              0u)
        << run.output;
    EXPECT_NE(run.output.find("Processing image " + in + "\n"), std::string::npos);
    int w1, h1, c1, w2, h2, c2;
    const std::vector<double> input = Load(in, &w1, &h1, &c1), output = Load(out, &w2, &h2, &c2);
    ASSERT_EQ(c1, 1);
    // The saved file may have more channels than the input's one, so c2 is taken from the file,
    // and this check keeps the slices below within the vector.
    ASSERT_EQ(output.size(), size_t(w) * h * c2);
    // The one restored plane is saved as a grey picture: every channel equals the input.
    for (int c = 0; c < c2; ++c)
        EXPECT_EQ(std::vector<double>(output.begin() + c * w * h, output.begin() + (c + 1) * w * h), input);

    run = RunProgram(DEBLUR_EXE, {in, dir.file("out.tif"), dir.file("blur.skl"), "10"});
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_FALSE(fs::exists(dir.file("out.tif")));
}

TEST(DeblurProgram, RestoresASpatiallyVaryingBlur) {
    TempDir dir;
    const int w = 64, h = 48;
    std::vector<double> sharp = Texture(w, h, 3);
    SpvKernel* blur = nullptr;
    WriteVaryingBlur(dir.file("blur.skl"), w, h, &blur);
    std::vector<double> blurred(sharp.size());
    for (int c = 0; c < 3; ++c) {
        // Planes are blurred separately because the matrix covers one plane of w x h = 3072
        // pixels; channel 1 starts at index 3072.
        std::vector<double> plane = Apply(blur->matrix, &sharp[size_t(c) * w * h]);
        std::copy(plane.begin(), plane.end(), blurred.begin() + size_t(c) * w * h);
    }
    CSpvKernelManager::FreeSpvKernel(blur);
    const std::string in = dir.file("blurred.png"), out = dir.file("restored.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, in.c_str()), 0);

    ProgramRun run = RunProgram(DEBLUR_EXE, {in, out, dir.file("blur.skl"), "0.0005"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    int w1, h1, c1, w2, h2, c2;
    // The blurred picture is read back from its file, so the starting score includes the rounding
    // of saving, as the restored picture's does.
    std::vector<double> blurredFile = Load(in, &w1, &h1, &c1), restored = Load(out, &w2, &h2, &c2);
    ASSERT_EQ(restored.size(), sharp.size());
    // Psnr gets a single length for both arrays, which is why the sizes were compared first. A
    // gain of 3 dB means about half the mean squared error.
    const double before = Psnr(blurredFile.data(), sharp.data(), sharp.size());
    const double after = Psnr(restored.data(), sharp.data(), sharp.size());
    std::printf("PSNR against the sharp image: blurred %.2f dB, restored %.2f dB\n", before, after);
    // Required gain: 3 dB over the blurred picture.
    EXPECT_GT(after, before + 3.0) << "blurred " << before << " dB, restored " << after << " dB";
}

}  // namespace
