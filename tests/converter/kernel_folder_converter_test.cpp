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
#include "tests/support/limited_run.h"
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
        {{"3", "0", "10", "-4", out, kFixture}, "kHeight must be greater than zero.\n"},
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

// Each size must be the whole argument, a decimal integer from 1 that an int holds; anything else
// names the argument, prints the usage line and fails before any file is read or written. Sizes
// beyond any fixed cap run: the kernels and the matrix decide what fits.
TEST(Tarnvik, SizesThatAreNotWholeNumbersInTheirRangeAreRefused) {
    TempDir dir;
    const std::string out = dir.file("out");
    const std::string usage =
        std::string("Usage: ") + TARNVIK_EXE + " kWidth kHeight imWidth imHeight output_skl_filename kernel_folder \n";
    struct Case {
        int position;  // 0..3: kWidth, kHeight, imWidth, imHeight
        const char* text;
        std::string line;
    };
    const Case cases[] = {
        {0, "3abc", "kWidth must be a whole number: 3abc"},
        {1, "1e3", "kHeight must be a whole number: 1e3"},
        {2, "4294967306", "imWidth must be within [1,2147483647]."},
        {3, "", "imHeight must be a whole number: "},
        {0, " 3", "kWidth must be a whole number:  3"},
        {1, "3.0", "kHeight must be a whole number: 3.0"},
        {2, "x", "imWidth must be a whole number: x"},
        {3, "0x10", "imHeight must be a whole number: 0x10"},
        {0, "+", "kWidth must be a whole number: +"},
        {3, "2147483648", "imHeight must be within [1,2147483647]."},
        {3, "-2147483648", "imHeight must be greater than zero."},
        {0, "0", "kWidth must be greater than zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> arguments = {"3", "3", "10", "10", out, kFixture};
        arguments[c.position] = c.text;
        ProgramRun run = Tarnvik(arguments);
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, c.line + "\n" + usage);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // The sign of a plain integer is read as written.
    ProgramRun run = Tarnvik({"+3", "3", "10", "10", out, kFixture});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    for (const std::vector<std::string>& sizes :
         {std::vector<std::string>{"1025", "3", "10", "10"}, std::vector<std::string>{"3", "3", "16385", "2"}}) {
        std::vector<std::string> arguments = sizes;
        arguments.insert(arguments.end(), {out, kFixture});
        run = Tarnvik(arguments);
        EXPECT_EQ(run.exitStatus, 0) << sizes[0] << " " << sizes[2] << ": " << run.output;
    }
}

// A picture of more pixels than the int32 counts of a .skl file can number is refused by its size,
// before a pixel is counted: within a second of processor time and with the line that names the
// size (a memory refusal after the count ends with the same status).
TEST(Tarnvik, PicturesPastTheRecordsPixelCountAreRefusedAtOnce) {
    TempDir dir;
    fs::create_directories(dir.file("kernels"));
    WriteText(dir.file("kernels/locations.dat"), "1 1\n");
    WriteText(dir.file("kernels/kernel1.dat"), "1\n");
    RunLimits limits;
    limits.seconds = 1.0;
    for (const char* side : {"65536", "46341"}) {  // 2^32 pixels, and the first square past INT_MAX
        SCOPED_TRACE(side);
        const LimitedRun run =
            RunWithLimits(TARNVIK_EXE, {"1", "1", side, side, "m.skl", "kernels"}, dir.path().string(), limits);
        EXPECT_EQ(run.signal, 0) << "(SIGXCPU: still at work past its processor time)\n" << run.output;
        EXPECT_EQ(run.exitStatus, 254) << run.output;
        EXPECT_NE(WithoutTimes(run.output)
                      .find(std::string("Converting local kernels into a sparse matrix...\nCannot build a blur "
                                        "matrix for a ") +
                            side + " x " + side + " image with 1 x 1 kernels.\n" + kTiming),
                  std::string::npos)
            << run.output;
    }
    EXPECT_EQ(dir.entryCount(), 1u);  // the kernel folder only
}
