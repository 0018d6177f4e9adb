// The programs that build blur matrices and masks, run under a limited address space with the room
// left at their memory check just above and just below what they estimate: above it they run and
// write their file, below it they refuse with a line saying so and leave nothing, never a signal.
//
// The room a program has at its check is the limit less what it maps by then; each case first
// learns that from a refusal of a far larger request (whose line tells the room left), then sets
// the limit from it. An address-space limit cannot serve AddressSanitizer, which reserves far more
// than any useful limit: that build runs the cases without one (they must run cleanly). Where a
// case names a block size, both builds also run it with an allocator that refuses larger blocks:
// the failed allocation must end in a clean refusal too, never a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "foundation/sparse_row_accumulator.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/limited_run.h"
#include "tests/support/refusing_allocator.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kSanitized = kAddressSanitizerBuild;

constexpr double kMargin = 0.03;  // the room is set this far above and below the estimate
constexpr int64_t kMiB = int64_t(1) << 20;

// A folder of located kernels of side x side values at the given pixels (x, y from 1; the
// top-left pixel by default), all the same: every value 1, or with oneTap a 1 at the centre only.
void WriteKernelFolder(const fs::path& folder, int side, const std::vector<std::pair<int, int>>& at = {{1, 1}},
                       bool oneTap = false) {
    fs::create_directories(folder);
    // Every x, then every y.
    std::string xs, ys, kernel;
    for (const auto& [x, y] : at) {
        xs += std::to_string(x) + " ";
        ys += std::to_string(y) + " ";
    }
    ASSERT_TRUE(WriteFileText(folder / "locations.dat", xs + "\n" + ys + "\n")) << folder;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column)
            kernel += std::string(column ? " " : "") + (!oneTap || (row == side / 2 && column == side / 2) ? "1" : "0");
        kernel += "\n";
    }
    for (size_t k = 1; k <= at.size(); ++k)
        ASSERT_TRUE(WriteFileText(folder / ("kernel" + std::to_string(k) + ".dat"), kernel)) << folder;
}

// A colour picture: three planes of gradients.
void WritePicture(const fs::path& path, int width, int height) {
    std::vector<double> planes(3 * static_cast<size_t>(width) * height);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<double>(i % (width + i / width % 3)) / width;
    ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), width, height, 3, path.c_str()), 0);
}

struct Outcome {
    LimitedRun run;
    std::vector<std::string> files;  // what the working folder holds afterwards
};

// refusedBlocks: the allocator refuses blocks larger than that many bytes (0: none).
Outcome Run(const std::string& program, const std::vector<std::string>& arguments, const fs::path& folder,
            int64_t addressSpace, int64_t refusedBlocks = 0) {
    RunLimits limits;
    limits.seconds = kSanitized ? 120.0 : 30.0;
    limits.memoryBytes = kSanitized ? 0 : static_cast<unsigned long long>(addressSpace);
    limits.environment = {{"OMP_NUM_THREADS", "1"}, {"OMP_WAIT_POLICY", "passive"}, {"OPENBLAS_NUM_THREADS", "1"}};
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string sanitizerOptions = (given ? std::string(given) + ":" : "") + "detect_leaks=0";
    if (refusedBlocks > 0) {
        for (auto& variable : RefusingAllocator(refusedBlocks, sanitizerOptions))
            limits.environment.push_back(variable);
    } else if (kSanitized) {
        limits.environment.push_back({"ASAN_OPTIONS", sanitizerOptions});
    }
    Outcome outcome{RunWithLimits(program, arguments, folder.string(), limits), {}};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        outcome.files.push_back(fs::relative(entry.path(), folder).string());
    return outcome;
}

// How a run ended, for the failure messages.
std::string Told(const Outcome& o) {
    return "exit " + std::to_string(o.run.exitStatus) + ", signal " + std::to_string(o.run.signal) +
           (o.run.timedOut ? ", timed out" : "") + "\n" + o.run.output + o.run.errors;
}

bool Holds(const Outcome& o, const std::string& name) {
    return std::find(o.files.begin(), o.files.end(), name) != o.files.end();
}

// The MiB a refusal line reports as left, by the pattern's first group; -1 when it has none.
int64_t ReportedRoom(const Outcome& o, const char* pattern) {
    std::smatch found;
    if (!std::regex_search(o.run.output, found, std::regex(pattern))) return -1;
    return std::stoll(found[1].str()) * kMiB;
}

// A case: the program run twice on one request, with the room at its check above and below the
// estimate. probe is a far larger request run in probeFolder under probeLimit, whose refusal tells
// the room left (roomPattern): the program maps the limit less that by its check, and as much for
// the request when probeFolder holds the same files but for what makes the request larger.
struct Case {
    std::string program;
    std::vector<std::string> probe, request;
    int64_t probeLimit;
    const char* roomPattern;
    double estimate;        // bytes
    int refusalStatus;      // the exit status of the refusal
    const char* refusal;    // a part of its line
    std::string output;     // the file the request writes (relative to its folder)
    int64_t refusedBlocks;  // a block size (whole MiB) the request allocates more than once, or 0
    const char* ranOut;     // and a part of the line it must print when such blocks are refused
};

void CheckCase(const Case& c, const fs::path& probeFolder, const fs::path& folder) {
    if (c.refusedBlocks > 0) {
        const Outcome fails = Run(c.program, c.request, folder, 0, c.refusedBlocks);
        EXPECT_EQ(fails.run.exitStatus, c.refusalStatus) << Told(fails);
        EXPECT_EQ(fails.run.signal, 0) << Told(fails);
        // (AddressSanitizer's warning of the refused block is no report.)
        EXPECT_EQ(fails.run.errors.find("ERROR:"), std::string::npos) << Told(fails);
        EXPECT_EQ(fails.run.errors.find("runtime error:"), std::string::npos) << Told(fails);
        EXPECT_NE(fails.run.output.find(c.ranOut), std::string::npos) << Told(fails);
        EXPECT_FALSE(Holds(fails, c.output)) << Told(fails);
    }
    if (kSanitized) {
        const Outcome runs = Run(c.program, c.request, folder, 0);
        EXPECT_EQ(runs.run.exitStatus, 0) << Told(runs);
        EXPECT_EQ(runs.run.errors.find("ERROR:"), std::string::npos) << Told(runs);
        EXPECT_TRUE(Holds(runs, c.output)) << Told(runs);
        fs::remove(folder / c.output);
        return;
    }
    const Outcome probe = Run(c.program, c.probe, probeFolder, c.probeLimit);
    const int64_t room = ReportedRoom(probe, c.roomPattern);
    ASSERT_GT(room, 0) << Told(probe);
    // The room is reported in whole MiB: the program maps up to a MiB less than this.
    const int64_t mapped = c.probeLimit - room;

    const Outcome runs = Run(c.program, c.request, folder, mapped + std::llround((1 + kMargin) * c.estimate) + kMiB);
    EXPECT_EQ(runs.run.exitStatus, 0) << Told(runs);
    EXPECT_TRUE(Holds(runs, c.output)) << Told(runs);
    fs::remove(folder / c.output);

    const Outcome refuses = Run(c.program, c.request, folder, mapped + std::llround((1 - kMargin) * c.estimate));
    EXPECT_EQ(refuses.run.exitStatus, c.refusalStatus) << Told(refuses);
    EXPECT_EQ(refuses.run.signal, 0) << Told(refuses);
    EXPECT_NE(refuses.run.output.find(c.refusal), std::string::npos) << Told(refuses);
    EXPECT_FALSE(Holds(refuses, c.output)) << Told(refuses);
}

constexpr char kMatrixRefusal[] = "The blur matrix needs more memory than is available";

// tarnvik's identity matrix of a side x side picture (one entry a pixel): the builder alone. Its
// 26 MB of values cannot be had from an allocator that refuses blocks over 16 MiB.
TEST(MemoryEstimates, TarnvikRunsAboveItsEstimateAndRefusesBelowIt) {
    TempDir dir;
    WriteKernelFolder(dir.path() / "k1", 1);
    const int side = 1800;
    const std::string s = std::to_string(side);
    CheckCase({TARNVIK_EXE,
               {"1", "1", "20000", "20000", "m.skl", "k1"},
               {"1", "1", s, s, "m.skl", "k1"},
               64 * kMiB,
               "([0-9]+) MiB left",
               BlurMatrixPeakBytes(side, side, 1, 1, int64_t{side} * side),
               254,
               kMatrixRefusal,
               "m.skl",
               16 * kMiB,
               "Memory ran out while building the blur matrix of 1800 x 1800 pixels."},
              dir.path(), dir.path());
}

// tarnvik's matrix of a 100 x 100 picture from 100 located 401 x 401 kernels of one tap each, each
// the nearest of a 10 x 10 block of pixels: the matrix is small, the tap lists the count keeps of
// every kernel are not. The probe asks for a 20000 x 20000 picture from the same kernels.
TEST(MemoryEstimates, TarnvikCountsTheKernelsTapListsInItsEstimate) {
    TempDir dir;
    const int side = 100, kernelSide = 401;
    std::vector<std::pair<int, int>> grid;
    for (int y = 5; y < side; y += 10)
        for (int x = 5; x < side; x += 10) grid.emplace_back(x, y);
    WriteKernelFolder(dir.path() / "k", kernelSide, grid, /*oneTap=*/true);
    const std::string s = std::to_string(side), k = std::to_string(kernelSide);
    CheckCase({TARNVIK_EXE,
               {k, k, "20000", "20000", "m.skl", "k"},
               {k, k, s, s, "m.skl", "k"},
               int64_t{1} << 30,
               "([0-9]+) MiB left",
               BlurMatrixPeakBytes(side, side, kernelSide, kernelSide, int64_t{side} * side) +
                   static_cast<double>(grid.size()) * static_cast<double>(KernelTapListBytes(kernelSide, kernelSide)),
               254,
               kMatrixRefusal,
               "m.skl",
               0,
               ""},
              dir.path(), dir.path());
}

// The located-kernel blur of a side x side colour picture: the identity matrix, then the three
// result planes and the save of the picture. The probe asks for 64 x 64 kernels on the same picture.
TEST(MemoryEstimates, LocatedKernelBlurRunsAboveItsEstimateAndRefusesBelowIt) {
    TempDir probeDir, dir;
    const int side = 1200;
    for (const auto& [folder, kernelSide] : {std::pair{probeDir.path(), 64}, std::pair{dir.path(), 1}}) {
        WritePicture(folder / "in.png", side, side);
        WriteKernelFolder(folder / "kernels", kernelSide);
    }
    const double pixels = double(side) * side;
    const BlurMatrixUse use{0.0, 3 * 8.0 * pixels + CMySimpleImageIO::SaveWorkingBytes(side, side)};
    CheckCase({DEBLUR_TOOLS_EXE,
               {"RunBlurDeblurTool", "blur", "in.png", "out.png", "64", "64"},
               {"RunBlurDeblurTool", "blur", "in.png", "out.png", "1", "1"},
               int64_t{1} << 30,
               "([0-9]+) MiB left",
               BlurMatrixPeakBytes(side, side, 1, 1, int64_t{side} * side, use),
               252,
               kMatrixRefusal,
               "out.png",
               0,
               ""},
              probeDir.path(), dir.path());
}

// The .okf coverage mask of a side x side lattice of an empty folder: the mask and its save.
TEST(MemoryEstimates, OkfMaskRunsAboveItsEstimateAndRefusesBelowIt) {
    TempDir dir;
    fs::create_directories(dir.path() / "okf");
    const int side = 1500;
    const std::string s = std::to_string(side);
    CheckCase({DEBLUR_TOOLS_EXE,
               {"RunOkfMaskTool", "16384", "16384", "okf"},
               {"RunOkfMaskTool", s, s, "okf"},
               int64_t{1} << 30,
               "\\(([0-9]+) MiB\\)",
               8.0 * side * side + CMySimpleImageIO::SaveWorkingBytes(side, side),
               252,
               "more memory than is available",
               "okf_mask.png",
               0,
               ""},
              dir.path(), dir.path());
}

}  // namespace
