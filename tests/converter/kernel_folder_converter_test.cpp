// Runs the tarnvik program as a user would and checks its output, files and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "spatially_varying/spv_kernel_manager.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixture = std::string(SOURCE_DIR) + "/tests/engines/located_kernels/fixtures/kernel_folder";

ProgramRun Tarnvik(const std::vector<std::string>& arguments) { return RunProgram(TARNVIK_EXE, arguments); }

// Timing figures vary; the rest of the output is fixed.
std::string WithoutTimes(const std::string& s) {
    return std::regex_replace(s, std::regex("Computational time: [0-9.]+\\."), "Computational time: T.");
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::pair<int, double>> Row(const CsrMatrix& m, int p) {
    std::vector<std::pair<int, double>> row;
    for (int e = m.rowIndex[p] - 1; e < m.rowIndex[p + 1] - 1; ++e) {
        row.emplace_back(m.columns[e], m.values[e]);
    }
    return row;
}

const char kTiming[] = "\t Done. Computational time: T.\n";

}  // namespace

TEST(Tarnvik, WrongArgumentCountPrintsUsageAndFails) {
    TempDir dir;
    const std::string out = dir.file("out");
    for (const auto& arguments : {std::vector<std::string>{"3", "3", "10", "10", out},
                                  std::vector<std::string>{"3", "3", "10", "10", out, kFixture, "x"}}) {
        ProgramRun run = Tarnvik(arguments);
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, std::string("Usage: ") + TARNVIK_EXE +
                                  " kWidth kHeight imWidth imHeight output_skl_filename "
                                  "kernel_folder \n");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Tarnvik, ConvertsTheFixtureFolderAndRepairsSilently) {
    TempDir dir;
    const std::string out = dir.file("blur");
    ProgramRun run = Tarnvik({"3", "3", "10", "10", out, kFixture});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutTimes(run.output),
              std::string("Loading kernels...\n"
                          " [WARNING] Kernel ID: 2, has not been normalized, sum of kernel elements "
                          "is 2.000000.\n"
                          " [ERROR] Kernel ID: 3, sum of kernel elements is ZERO (0.000000).\n"
                          " [ERROR] Kernel ID: 4, sum of kernel elements is NAN (nan).\n"
                          "Cannot open file ") +
                  kFixture + "/kernel5.dat.\n" + kTiming + "Checking location kernels...\n" + kTiming +
                  "Converting local kernels into a sparse matrix...\n" + kTiming + "Saving as .skl file (" + out +
                  ")...\n" + kTiming);

    SpvKernel spv{};
    ASSERT_EQ(CSpvKernelManager::LoadSklFile((out + ".skl").c_str(), &spv), 0);
    EXPECT_EQ(spv.imageWidth, 10);
    EXPECT_EQ(spv.imageHeight, 10);
    EXPECT_EQ(spv.kernelWidth, 3);
    EXPECT_EQ(spv.kernelHeight, 3);
    EXPECT_EQ(spv.matrix.rows, 100);
    EXPECT_EQ(spv.matrix.rowIndex[0], 1);
    EXPECT_EQ(spv.matrix.rowIndex[100], spv.matrix.nnz + 1);
    // Location (x, y) from the top-left is pixel row (10 - y) * 10 + (x - 1). Kernel 1 takes the
    // pixel and its right neighbour; kernel 2 (normalised) the pixel and the one below it.
    // Location 3 (2, 8) and 5 (5, 5) carry kernel 1 after the repair, 4 (8, 8) kernel 2.
    using Entries = std::vector<std::pair<int, double>>;
    EXPECT_EQ(Row(spv.matrix, 81), (Entries{{82, 0.5}, {83, 0.5}}));  // location 1 (2, 2)
    EXPECT_EQ(Row(spv.matrix, 87), (Entries{{78, 0.5}, {88, 0.5}}));  // location 2 (8, 2)
    EXPECT_EQ(Row(spv.matrix, 21), (Entries{{22, 0.5}, {23, 0.5}}));  // location 3
    EXPECT_EQ(Row(spv.matrix, 27), (Entries{{18, 0.5}, {28, 0.5}}));  // location 4
    EXPECT_EQ(Row(spv.matrix, 54), (Entries{{55, 0.5}, {56, 0.5}}));  // location 5
    for (int p = 0; p < 100; ++p) {                                   // no NaN kernel is left: every row sums to 1
        double sum = 0.0;
        for (const auto& entry : Row(spv.matrix, p)) sum += entry.second;
        ASSERT_EQ(sum, 1.0) << "row " << p;
    }
    std::free(spv.matrix.values);
    std::free(spv.matrix.columns);
    std::free(spv.matrix.rowIndex);
}

TEST(Tarnvik, FailuresAreReportedWithNonZeroStatus) {
    TempDir dir;
    fs::create_directories(dir.file("empty"));
    WriteText(dir.file("empty/locations.dat"), "\n1 1\n");
    fs::create_directories(dir.file("invalid"));
    WriteText(dir.file("invalid/locations.dat"), "1 1\n");
    WriteText(dir.file("invalid/kernel1.dat"), "0 0 0 0\n");
    const std::string out = dir.file("out");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"3", "3", "10", "10", out, dir.file("none")}, "Cannot open file " + dir.file("none") + "/locations.dat.\n"},
        {{"3", "3", "10", "10", out, dir.file("empty")},
         "No kernel location in " + dir.file("empty") + "/locations.dat.\n"},
        {{"2", "2", "10", "10", out, dir.file("invalid")},
         " [ERROR] Kernel ID: 1, sum of kernel elements is ZERO (0.000000).\n" + std::string(kTiming) +
             "Checking location kernels...\nNo valid kernel in " + dir.file("invalid") + ".\n"},
        {{"3", "0", "10", "-4", out, kFixture},
         "Sizes must be positive: kWidth 3, kHeight 0, imWidth 10, imHeight -4.\n"},
        {{"3", "3", "10", "10", dir.file("no/such/dir/out"), kFixture},
         "Cannot create file " + dir.file("no/such/dir/out") + ".skl\n" + kTiming},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun run = Tarnvik(c.arguments);
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_NE(WithoutTimes(run.output).find(c.message), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(out + ".skl"));
}

// Each size must be the whole argument, a decimal integer of the int32 range; anything else
// names the argument, prints the usage line and fails before any file is read or written.
TEST(Tarnvik, SizesThatAreNotWholeNumbersAreRefused) {
    TempDir dir;
    const std::string out = dir.file("out");
    const std::string usage =
        std::string("Usage: ") + TARNVIK_EXE + " kWidth kHeight imWidth imHeight output_skl_filename kernel_folder \n";
    struct Case {
        int position;  // 0..3: kWidth, kHeight, imWidth, imHeight
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {0, "3abc", "kWidth"}, {1, "1e3", "kHeight"},         {2, "4294967306", "imWidth"}, {3, "", "imHeight"},
        {0, " 3", "kWidth"},   {1, "3.0", "kHeight"},         {2, "x", "imWidth"},          {3, "0x10", "imHeight"},
        {0, "+", "kWidth"},    {3, "2147483648", "imHeight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> arguments = {"3", "3", "10", "10", out, kFixture};
        arguments[c.position] = c.text;
        ProgramRun run = Tarnvik(arguments);
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, std::string(c.name) + " must be a whole number: " + c.text + "\n" + usage);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // The signs and range of a plain integer are read as written.
    ProgramRun run = Tarnvik({"+3", "3", "10", "-2147483648", out, kFixture});
    EXPECT_NE(run.output.find("imHeight -2147483648"), std::string::npos) << run.output;
}

// A locations file that is not a list of whole numbers stops the run before anything is written.
TEST(Tarnvik, LocationsThatAreNotNumbersAreRefused) {
    TempDir dir;
    const std::string out = dir.file("out");
    const std::vector<std::string> texts = {"hello world\n", std::string("\x7f\x45\x4c\x46\x02\x01 1\n", 9)};
    for (const std::string& text : texts) {
        fs::create_directories(dir.file("k"));
        WriteText(dir.file("k/locations.dat"), text);
        WriteText(dir.file("k/kernel1.dat"), "1\n");
        ProgramRun run = Tarnvik({"1", "1", "4", "4", out, dir.file("k")});
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_NE(run.output.find("Line 1 of " + dir.file("k") + "/locations.dat is not a list of whole numbers.\n"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(out + ".skl"));
    }
}

// A dense 1024 x 1024 kernel on a 1000 x 1000 image would need about 5e11 matrix entries: the
// run is refused during the first pass over the pixels, not after 1e12 steps of building.
TEST(Tarnvik, MatrixBeyondTheFormatIsRefusedBeforeBuilding) {
    TempDir dir;
    fs::create_directories(dir.file("k"));
    WriteText(dir.file("k/locations.dat"), "500\n500\n");
    std::string row;
    for (int x = 0; x < 1024; ++x) row += "1 ";
    row += "\n";
    std::string kernel;
    kernel.reserve(row.size() * 1024);
    for (int y = 0; y < 1024; ++y) kernel += row;
    WriteText(dir.file("k/kernel1.dat"), kernel);
    const std::string out = dir.file("out");
    ProgramRun run = Tarnvik({"1024", "1024", "1000", "1000", out, dir.file("k")});
    EXPECT_EQ(run.exitStatus, 254);
    // Too many entries for the format, or (first, on a small machine) for the machine's memory.
    EXPECT_NE(run.output.find("Converting local kernels into a sparse matrix...\nThe blur matrix needs more "),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(out + ".skl"));
}

TEST(Tarnvik, OutputNameAndFolderAreTakenAsText) {
    TempDir dir;
    // A folder name with conversions in it must never act as a format.
    const std::string folder = dir.file("k%s%n%d");
    fs::create_directories(folder);
    WriteText(folder + "/locations.dat", "1\n1\n");
    WriteText(folder + "/kernel1.dat", "1\n");
    const std::string upper = dir.file("blur.SKL");
    ProgramRun run = Tarnvik({"1", "1", "4", "3", upper, folder});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Saving as .skl file (" + upper + ")...\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(upper + ".skl"));  // the extension test is case-sensitive

    const std::string named = dir.file("named.skl");
    EXPECT_EQ(Tarnvik({"1", "1", "4", "3", named, folder}).exitStatus, 0);
    EXPECT_TRUE(fs::exists(named));
    EXPECT_FALSE(fs::exists(named + ".skl"));
}

namespace {

std::vector<double> Load(const std::string& path) {
    int w = 0, h = 0, c = 0;
    double* data = CMySimpleImageIO::LoadImagePlanes(path.c_str(), &w, &h, &c);
    if (!data) return {};
    std::vector<double> v(data, data + size_t(w) * h * c);
    std::free(data);
    return v;
}

}  // namespace

// A kernel folder whose top half shakes to the right and bottom half upwards (one-sided, so a
// flipped row order or a mirrored kernel would not fit): the photograph is blurred here by the
// per-pixel convolution, tarnvik converts the folder and deblur restores with its .skl.
TEST(Tarnvik, ItsSklRestoresTheImageItDescribesThroughDeblur) {
    TempDir dir;
    const int w = 64, h = 48, side = 7, centre = 3;
    // Text kernels, top row of the picture first.
    std::vector<double> right(side * side, 0.0), up(side * side, 0.0);
    for (int u = centre; u < side; ++u) right[centre * side + u] = 0.25;
    for (int r = 0; r <= centre; ++r) up[r * side + centre] = 0.25;
    const std::string folder = dir.file("kernels");
    fs::create_directories(folder);
    WriteText(folder + "/locations.dat", "32 32\n12 36\n");  // (32, 12) top, (32, 36) bottom
    for (int k = 0; k < 2; ++k) {
        const std::vector<double>& kernel = k == 0 ? right : up;
        std::string text;
        for (int r = 0; r < side; ++r) {
            for (int u = 0; u < side; ++u) text += std::to_string(kernel[r * side + u]) + " ";
            text += "\n";
        }
        WriteText(folder + "/kernel" + std::to_string(k + 1) + ".dat", text);
    }

    // out(x, y) = sum K(u, v) in(x + 3 - u, y + 3 - v), K's row v counted from the bottom, edges
    // replicated; picture rows above the middle (bottom-up y >= 24) take the top kernel.
    std::vector<double> sharp = Texture(w, h, 3), blurred(sharp.size());
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int topDistance = std::abs(y - (h - 12)), bottomDistance = std::abs(y - (h - 36));
                const std::vector<double>& kernel = topDistance <= bottomDistance ? right : up;
                double sum = 0.0;
                for (int v = 0; v < side; ++v)
                    for (int u = 0; u < side; ++u) {
                        int sx = std::clamp(x + centre - u, 0, w - 1);
                        int sy = std::clamp(y + centre - v, 0, h - 1);
                        sum += kernel[(side - 1 - v) * side + u] * sharp[(size_t(c) * h + sy) * w + sx];
                    }
                blurred[(size_t(c) * h + y) * w + x] = sum + 0.5 / 255;  // rounded by the save
            }
    const std::string in = dir.file("blurred.png"), out = dir.file("restored.png");
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(blurred.data(), w, h, 3, in.c_str()), 0);

    ProgramRun convert = Tarnvik({"7", "7", "64", "48", dir.file("blur"), folder});
    ASSERT_EQ(convert.exitStatus, 0) << convert.output;
    ProgramRun restore = RunProgram(DEBLUR_EXE, {in, out, dir.file("blur.skl"), "0.0005"});
    ASSERT_EQ(restore.exitStatus, 0) << restore.output;

    const double before = Psnr(Load(in), sharp);
    std::vector<double> restored = Load(out);
    ASSERT_EQ(restored.size(), sharp.size());
    const double after = Psnr(restored, sharp);
    std::printf("PSNR against the sharp image: blurred %.2f dB, restored %.2f dB\n", before, after);
    // Required gain: 3 dB over the blurred picture.
    EXPECT_GT(after, before + 3.0);
}

// The demo's bundled folder converts cleanly, and its .skl blurs the bundled photograph into the
// bundled blurred one (to within the 8-bit rounding of the files).
TEST(Tarnvik, BundledDemoFolderDescribesTheBundledBlur) {
    TempDir dir;
    const std::string data = std::string(SOURCE_DIR) + "/data";
    ProgramRun run = Tarnvik({"15", "15", "384", "256", dir.file("demo"), data + "/kernels"});
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find('['), std::string::npos) << run.output;  // no warning or error

    SpvKernel spv{};
    ASSERT_EQ(CSpvKernelManager::LoadSklFile(dir.file("demo.skl").c_str(), &spv), 0);
    std::vector<double> photo = Load(data + "/photo.png"), blurred = Load(data + "/blurred.png");
    ASSERT_EQ(photo.size(), size_t(384) * 256 * 3);
    ASSERT_EQ(blurred.size(), photo.size());
    double worst = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double* plane = photo.data() + size_t(c) * spv.matrix.rows;
        for (int p = 0; p < spv.matrix.rows; ++p) {
            double sum = 0.0;
            for (int e = spv.matrix.rowIndex[p] - 1; e < spv.matrix.rowIndex[p + 1] - 1; ++e)
                sum += spv.matrix.values[e] * plane[spv.matrix.columns[e] - 1];
            worst = std::max(worst, std::fabs(sum - blurred[size_t(c) * spv.matrix.rows + p]));
        }
    }
    EXPECT_LE(worst, 0.5 / 255 + 1e-9);
    std::free(spv.matrix.values);
    std::free(spv.matrix.columns);
    std::free(spv.matrix.rowIndex);
}
