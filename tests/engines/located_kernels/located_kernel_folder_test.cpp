/*
 * Covers the path from a folder of text files to a blur matrix: a holder reads the locations and
 * then the kernels, repair functions overwrite unusable kernels with the nearest usable one, and
 * the builder turns kernels and locations into a one-based sparse matrix with one row per pixel.
 * The kernel size must be set before kernels are read. Diagnostics go to stdout, so many tests
 * capture it and compare the text, which makes the wording of the messages part of what is tested.
 */
#include "engines/located_kernels/located_kernel_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

const std::string kFixture = std::string(SOURCE_DIR) + "/tests/engines/located_kernels/fixtures/kernel_folder";

// Binary mode keeps "\r\n" and "\n" as given on every platform. The temporary stream is destroyed
// at the end of the statement, so the file is flushed and closed before a reader opens it. Earlier
// content is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Copies the x values followed by the y values, hence two integers per location.
std::vector<int> Locations(const CSpVarKernelDeconvAdapterSimple1& h) {
    return std::vector<int>(h.locations, h.locations + 2 * h.locationCount);
}

// The index is the zero-based slot in the table, not the kernel ID: in these tests ID 1 lies in
// slot 0. With 3 x 3 kernels, slot 1 covers elements 9 to 17.
std::vector<double> Kernel(const CSpVarKernelDeconvAdapterSimple1& h, int index) {
    const int size = h.kernelWidth * h.kernelHeight;
    return std::vector<double>(h.kernels + index * size, h.kernels + (index + 1) * size);
}

// Row p of a one-based matrix as (one-based column, value) pairs.
std::vector<std::pair<int, double>> Row(const CsrMatrix& m, int p) {
    std::vector<std::pair<int, double>> row;
    // Both rowIndex entries are one-based, so 1 is taken off each to get array positions: entries
    // 1 and 5 give e = 0 to 3.
    for (int e = m.rowIndex[p] - 1; e < m.rowIndex[p + 1] - 1; ++e) {
        row.emplace_back(m.columns[e], m.values[e]);
    }
    return row;
}

// Clears the struct too, so that the same variable can be handed to the builder again without
// stale pointers.
void FreeArrays(CsrMatrix* m) {
    std::free(m->values);
    std::free(m->columns);
    std::free(m->rowIndex);
    *m = CsrMatrix{};
}

}  // namespace

TEST(ReadKernelLocations, ParsesTokensAndStopsAtBlankLine) {
    struct Case {
        const char* text;
        std::vector<int> expected;  // x values, then y values
    };
    // Integers are gathered over all lines up to the blank one and then halved, so the line break
    // does not decide where the y values begin: six numbers give three locations on one line or
    // two. A dash separates numbers and is no minus sign, so 10-20 is 10 and 20.
    const Case cases[] = {
        {"10 20 30\n5 6 7\n", {10, 20, 30, 5, 6, 7}},
        {"10-20,30 5 6 7", {10, 20, 30, 5, 6, 7}},
        {"10 20\n\n30 40\n", {10, 20}},
        {"1 2 3 4 5\n", {1, 2, 3, 4}},        // an odd last integer is unused
        {"5 6\r\n7 8\n", {5, 6, 7, 8}},       // line ends of either kind
        {"2147483647 0\n", {2147483647, 0}},  // the whole int range
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(dir.file("locations.dat"), c.text);
        CSpVarKernelDeconvAdapterSimple1 holder;
        ASSERT_EQ(holder.ReadKernelLocations(dir.file("locations.dat").c_str()), 0);
        EXPECT_EQ(holder.locationCount, static_cast<int>(c.expected.size() / 2));
        EXPECT_EQ(Locations(holder), c.expected);
    }
}

// A line with anything but whole numbers is refused, naming the line; the holder keeps its list.
TEST(ReadKernelLocations, LinesOtherThanWholeNumbersAreRefused) {
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"12\t34 7\n", 1},              // a tab is no separator
        {"10 20\n7x 8\n", 2},           // trailing text
        {"a 5 b 6\r\n", 1},             // no digits at all
        {"1 2\n1.5 3\n", 2},            // not whole
        {"99999999999 1\n", 1},         // beyond the int range
        {"1 2\n\x89PNG\r\n\x1a\n", 2},  // bytes of another kind of file
    };
    TempDir dir;
    const std::string path = dir.file("locations.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A valid list is loaded first, so that a refused read has something it could damage.
        WriteText(path, "3 4\n");
        CSpVarKernelDeconvAdapterSimple1 holder;
        ASSERT_EQ(holder.ReadKernelLocations(path.c_str()), 0);
        WriteText(path, c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(holder.ReadKernelLocations(path.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Line " + std::to_string(c.line) + " of " + path + " is not a list of whole numbers.\n");
        // Numbers from good lines ahead of the bad one, such as 10 20 before 7x 8, must not reach
        // the holder either.
        EXPECT_EQ(Locations(holder), (std::vector<int>{3, 4}));
    }
}

TEST(ReadKernelLocations, MissingFileKeepsTheHolder) {
    TempDir dir;
    WriteText(dir.file("locations.dat"), "3 4\n");
    CSpVarKernelDeconvAdapterSimple1 holder;
    ASSERT_EQ(holder.ReadKernelLocations(dir.file("locations.dat").c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(holder.ReadKernelLocations(dir.file("none.dat").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file " + dir.file("none.dat") + ".\n");
    EXPECT_EQ(Locations(holder), (std::vector<int>{3, 4}));
}

// Exceeding the bound is only reported: the read still returns 0, and 1048576 kept integers make
// 524288 locations. The expected message spells the number out, so a change of
// kMaxLocationIntegers needs a change there too.
TEST(ReadKernelLocations, ListPastItsBoundIsReportedAndCut) {
    TempDir dir;
    const int bound = CSpVarKernelDeconvAdapterSimple1::kMaxLocationIntegers;
    std::string text;
    text.reserve(2 * (bound + 4));
    for (int i = 0; i < bound + 3; ++i) text += "1 ";
    text += "\n";
    WriteText(dir.file("locations.dat"), text);
    CSpVarKernelDeconvAdapterSimple1 holder;
    testing::internal::CaptureStdout();
    ASSERT_EQ(holder.ReadKernelLocations(dir.file("locations.dat").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              dir.file("locations.dat") + " holds more than 1048576 integers; the rest is ignored.\n");
    EXPECT_EQ(holder.locationCount, bound / 2);
}

TEST(ReadLocalKernels, StoresRowsBottomFirstAndChecksEachSum) {
    struct Case {
        const char* text;
        std::vector<double> expected;
        std::string message;
    };
    // Rows are stored in reverse order while the order within a row stays: the first value of a 3
    // x 3 file lands in element (3 - 1 - 0) * 3 + 0 = 6, and the fourth stays in element 3. A sum
    // of 4 is reported and divided out (2 / 4 = 0.5), whereas 1.005 is close enough to 1 to be
    // divided out silently. Kernels with a zero or infinite sum keep their values. A blank line
    // ends the file, so the 9 9 9 after it raises no warning about surplus values.
    const Case cases[] = {
        {"1 0 0 0 0 0 0 0 0", {0, 0, 0, 0, 0, 0, 1, 0, 0}, ""},
        {"1 0 0\n0 0 0\n0 0 0\n", {0, 0, 0, 0, 0, 0, 1, 0, 0}, ""},
        {"0 0 0 1 0 0 0 0 0", {0, 0, 0, 1, 0, 0, 0, 0, 0}, ""},
        {"0.5;-0.25,0.75 0 0 0 0 0 0", {0, 0, 0, 0, 0, 0, 0.5, -0.25, 0.75}, ""},
        {"2 0 0 0 2 0 0 0 0",
         {0, 0, 0, 0, 0.5, 0, 0.5, 0, 0},
         " [WARNING] Kernel ID: 1, has not been normalized, sum of kernel elements is 4.000000.\n"},
        {"0 0 0 1.005 0 0 0 0 0", {0, 0, 0, 1, 0, 0, 0, 0, 0}, ""},
        {"0 0 0 0 0 0 0 0 0",
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         " [ERROR] Kernel ID: 1, sum of kernel elements is ZERO (0.000000).\n"},
        {"1e309 0 0 0 0 0 0 0 0",
         {0, 0, 0, 0, 0, 0, INFINITY, 0, 0},
         " [ERROR] Kernel ID: 1, sum of kernel elements is INFINITE (inf).\n"},
        {"h 0 0 0 0 0 0 0 1", {0, 0, 1, 0, 0, 0, 0, 0, 0}, ""},  // a non-number counts as 0
        // More values than the slot holds: reported, cut, never written past the slot.
        {"0 0 0 0 1 0 0 0 0 5 5",
         {0, 0, 0, 0, 1, 0, 0, 0, 0},
         " [WARNING] Kernel ID: 1, file holds more than 9 values; the rest is ignored.\n"},
        {"0 0 0 0 1 0 0 0",
         {0, 0, 0, 0, 1, 0, 0, 0, 0},
         " [WARNING] Kernel ID: 1, file holds 8 values instead of 9; the rest is zero.\n"},
        {"0 0 0 0 2 0 0 0 0\n\n9 9 9\n",
         {0, 0, 0, 0, 1, 0, 0, 0, 0},
         " [WARNING] Kernel ID: 1, has not been normalized, sum of kernel elements is 2.000000.\n"},
    };
    TempDir dir;
    // Kernel 2 is a sentinel behind the slot of kernel 1.
    WriteText(dir.file("kernel2.dat"), "0 0 0 0 1 0 0 0 0");
    // The reader puts the kernel ID in place of %d.
    const std::string format = dir.file("kernel%d.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(dir.file("kernel1.dat"), c.text);
        CSpVarKernelDeconvAdapterSimple1 holder;
        ASSERT_EQ(holder.SetKernelSize(3, 3), 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(holder.ReadLocalKernels(format.c_str(), 1, 2), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        std::vector<double> k = Kernel(holder, 0);
        // Normalized elements are quotients, so a few units in the last place are allowed. The
        // macro also accepts two equal infinities.
        for (int t = 0; t < 9; ++t) EXPECT_DOUBLE_EQ(k[t], c.expected[t]) << "element " << t;
        EXPECT_EQ(Kernel(holder, 1), (std::vector<double>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    }
}

TEST(ReadLocalKernels, OverlongLineIsReportedAndEndsTheFile) {
    TempDir dir;
    std::string line = "0 0 0 0 1 0 0 0 0";
    // The nine values take 17 characters, so the line is 70018 long, past the limit of 65535. It
    // is dropped whole, not cut: although the values stand at its start, the report counts 0 of
    // them and the sum is zero. The read still returns 0.
    line += std::string(70000, ' ') + "5\n";
    WriteText(dir.file("kernel1.dat"), line);
    CSpVarKernelDeconvAdapterSimple1 holder;
    ASSERT_EQ(holder.SetKernelSize(3, 3), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(holder.ReadLocalKernels(dir.file("kernel%d.dat").c_str(), 1, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Line 1 of " + dir.file("kernel1.dat") +
                  " is longer than 65535 characters; reading stops there.\n"
                  " [WARNING] Kernel ID: 1, file holds 0 values instead of 9; the rest is zero.\n"
                  " [ERROR] Kernel ID: 1, sum of kernel elements is ZERO (0.000000).\n");
}

TEST(ReadLocalKernels, RefusesBadSetUpAndKeepsTheTable) {
    CSpVarKernelDeconvAdapterSimple1 holder;
    testing::internal::CaptureStdout();
    EXPECT_EQ(holder.ReadLocalKernels("kernel%d.dat", 1, 1), -1);
    EXPECT_EQ(holder.SetKernelSize(0, 3), -1);
    // 65536 * 65536 is 2^32, while an int ends at 2^31 - 1.
    EXPECT_EQ(holder.SetKernelSize(65536, 65536), -1);
    ASSERT_EQ(holder.SetKernelSize(1, 1), 0);
    // A conversion other than %d is refused, and so is a name without %d.
    EXPECT_EQ(holder.ReadLocalKernels("kernel%s%d.dat", 1, 1), -1);
    EXPECT_EQ(holder.ReadLocalKernels("kernel.dat", 1, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Kernel size is not set.\n"
              "Invalid kernel size 0 x 3.\n"
              "Invalid kernel size 65536 x 65536: more values than an int counts.\n"
              "Invalid kernel file name format kernel%s%d.dat.\n"
              "Invalid kernel file name format kernel.dat.\n");
    // The accepted SetKernelSize(1, 1) gives the holder no table by itself, and the refused reads
    // leave the pointer null.
    EXPECT_EQ(holder.kernels, nullptr);
}

TEST(LocatedKernelFolder, FixtureReadsRepairsAndReportsAsStated) {
    CSpVarKernelDeconvAdapterSimple1 holder;
    ASSERT_EQ(holder.SetKernelSize(3, 3), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(holder.ReadKernelLocations(LocationsFileInFolder(kFixture.c_str()).c_str()), 0);
    ASSERT_EQ(holder.locationCount, 5);
    // This form asks a function for each path instead of filling in a format. The missing
    // kernel5.dat does not make the read fail; its slot is zero and is left for the repair below.
    ASSERT_EQ(holder.ReadLocalKernels([](int id) { return KernelFileInFolder(kFixture.c_str(), id); }, 1, 5), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " [WARNING] Kernel ID: 2, has not been normalized, sum of kernel elements is "
              "2.000000.\n"
              " [ERROR] Kernel ID: 3, sum of kernel elements is ZERO (0.000000).\n"
              " [ERROR] Kernel ID: 4, sum of kernel elements is NAN (nan).\n"
              "Cannot open file " +
                  kFixture + "/kernel5.dat.\n");
    // As points: (2, 2), (8, 2), (2, 8), (8, 8) and (5, 5).
    EXPECT_EQ(Locations(holder), (std::vector<int>{2, 8, 2, 8, 5, 2, 2, 8, 8, 5}));

    const std::vector<double> k1 = {0, 0, 0, 0.5, 0.5, 0, 0, 0, 0};
    // Kernel 2 had the sum 2 and was scaled while being read, so the repair finds it valid and can
    // use it as a donor.
    const std::vector<double> k2 = {0, 0, 0, 0, 0.5, 0, 0, 0.5, 0};
    EXPECT_EQ(Kernel(holder, 0), k1);
    EXPECT_EQ(Kernel(holder, 1), k2);
    // NaN compares unequal even to itself, so a vector comparison could not check this kernel.
    EXPECT_TRUE(std::isnan(Kernel(holder, 3)[3]));
    EXPECT_EQ(Kernel(holder, 4), std::vector<double>(9, 0.0));  // missing file: zero-filled

    testing::internal::CaptureStdout();
    // Squared distances decide the donor. Kernel 3 at (2, 8) is 36 from kernel 1 and 72 from
    // kernel 2; for kernel 4 at (8, 8) it is the other way round; kernel 5 at (5, 5) is 18 from
    // both.
    ASSERT_EQ(RepairInvalidKernels(5, holder.locations, holder.kernels, 3, 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " [INFO] Kernel ID 3 is corrected with Kernel ID 1.\n"
              " [INFO] Kernel ID 4 is corrected with Kernel ID 2.\n"
              " [INFO] Kernel ID 5 is corrected with Kernel ID 1.\n");
    EXPECT_EQ(Kernel(holder, 2), k1);
    EXPECT_EQ(Kernel(holder, 3), k2);
    EXPECT_EQ(Kernel(holder, 4), k1);  // equally near to 1 and 2: the lower index donates
}

TEST(RepairInvalidKernels, DonorsAreTheOriginallyValidKernelsOnly) {
    // 1 x 1 kernels on a line: A at x 0, B at x 10 valid; invalid ones at x 4 and x 6. The one
    // at x 6 must take B (distance 4) rather than the repaired kernel at x 4.
    const int locations[] = {0, 10, 4, 6, 0, 0, 0, 0};
    // The second value is close enough to 1 to count as valid, yet differs from 1.0, so the checks
    // below can tell which donor was copied.
    double kernels[] = {1.0, 1.0 + 1e-7, 0.0, NAN};
    testing::internal::CaptureStdout();
    ASSERT_EQ(RepairInvalidKernels(4, locations, kernels, 1, 1, /*printInfo=*/false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the converter's silent repair
    EXPECT_EQ(kernels[2], 1.0);
    EXPECT_EQ(kernels[3], 1.0 + 1e-7);
}

TEST(RepairInvalidKernels, NoValidKernelChangesNothingAndFails) {
    const int locations[] = {0, 1, 0, 0};
    // A sum of 2 is invalid here although it is not zero, so neither kernel can donate.
    double kernels[] = {0.0, 2.0};
    EXPECT_EQ(RepairInvalidKernels(2, locations, kernels, 1, 1, false), -1);
    EXPECT_EQ(kernels[0], 0.0);
    EXPECT_EQ(kernels[1], 2.0);
    // With a count of zero there is nothing to repair, which is success, and the null arrays are
    // accepted.
    EXPECT_EQ(RepairInvalidKernels(0, nullptr, nullptr, 1, 1), 0);
}

TEST(RepairZeroKernels, OnlyZeroAndNanSumsAreReplaced) {
    const int locations[] = {0, 1, 2, 0, 0, 0};
    // The sum 0.5 is left alone and may donate, unlike in RepairInvalidKernels, which takes a sum
    // of 2 as invalid. Kernel 3 lies nearer to kernel 2, but that one was zero on entry, so kernel
    // 1 serves both.
    double kernels[] = {0.5, 0.0, NAN};
    testing::internal::CaptureStdout();
    ASSERT_EQ(RepairZeroKernels(3, locations, kernels, 1, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " [INFO] Kernel ID 2 is corrected with Kernel ID 1.\n"
              " [INFO] Kernel ID 3 is corrected with Kernel ID 1.\n");
    EXPECT_EQ(kernels[1], 0.5);
    EXPECT_EQ(kernels[2], 0.5);
}

TEST(BuildBlurMatrixFromLocalKernels, OneByOneKernelGivesTheIdentity) {
    const int locations[] = {2, 1};
    const double kernel[] = {1.0};
    CsrMatrix m{};
    ASSERT_EQ(BuildBlurMatrixFromLocalKernels(5, 4, 1, 1, 1, locations, kernel, &m), 0);
    ASSERT_EQ(m.nnz, 20);
    EXPECT_EQ(m.rows, 20);
    EXPECT_EQ(m.cols, 20);
    for (int p = 0; p < 20; ++p) {
        EXPECT_EQ(m.rowIndex[p], p + 1);
        EXPECT_EQ(m.columns[p], p + 1);
        EXPECT_EQ(m.values[p], 1.0);
    }
    // rowIndex has one entry more than there are rows. The last is nnz + 1, which marks the end of
    // the last row just as the next row's start does for the others.
    EXPECT_EQ(m.rowIndex[20], 21);
    FreeArrays(&m);
}

TEST(BuildBlurMatrixFromLocalKernels, BoxAtTheCornerMergesClampedTaps) {
    const int locations[] = {0, 0};
    std::vector<double> box(9, 1.0 / 9);
    CsrMatrix m{};
    ASSERT_EQ(BuildBlurMatrixFromLocalKernels(4, 3, 3, 3, 1, locations, box.data(), &m), 0);
    auto row = Row(m, 0);
    ASSERT_EQ(row.size(), 4u);
    // The corner pixel reaches pixels 0, 1, 4 and 5 of the four-wide image, one-based 1, 2, 5 and
    // 6. Offsets -1 and 0 both clamp to 0 on each axis, so the corner itself collects 2 * 2 taps,
    // its two side neighbours 2 each and the diagonal one 1.
    const int columns[] = {1, 2, 5, 6};
    const double values[] = {4.0 / 9, 2.0 / 9, 2.0 / 9, 1.0 / 9};
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(row[e].first, columns[e]);
        EXPECT_NEAR(row[e].second, values[e], 1e-15);
    }
    EXPECT_EQ(Row(m, 5).size(), 9u);  // an inner pixel keeps all nine taps
    FreeArrays(&m);
}

TEST(BuildBlurMatrixFromLocalKernels, NearestLocationFirstOnTiesAndAlwaysSome) {
    // 1 x 1 kernels 1 and 0.5 at x = 0 and x = 2 of a 3 x 1 image: pixel 1 is equally near.
    const int locations[] = {0, 2, 0, 0};
    // The builder uses the values as they stand, without normalizing, so each matrix value shows
    // which kernel served the pixel.
    const double kernels[] = {1.0, 0.5};
    CsrMatrix m{};
    ASSERT_EQ(BuildBlurMatrixFromLocalKernels(3, 1, 1, 1, 2, locations, kernels, &m), 0);
    EXPECT_EQ(m.values[0], 1.0);
    EXPECT_EQ(m.values[1], 1.0);
    EXPECT_EQ(m.values[2], 0.5);
    FreeArrays(&m);

    // A location far beyond any bound still serves every pixel.
    const int far[] = {2000000000, 2000000000};
    ASSERT_EQ(BuildBlurMatrixFromLocalKernels(3, 1, 1, 1, 1, far, kernels + 1, &m), 0);
    EXPECT_EQ(m.nnz, 3);
    EXPECT_EQ(m.values[2], 0.5);
    FreeArrays(&m);
}

TEST(BuildBlurMatrixFromLocalKernels, AKernelDenserThanTheAverageGetsAllItsEntries) {
    // Kernel A has one non-zero value, B 81: B serves nearly every pixel, so the matrix holds far
    // more entries than the average kernel suggests.
    const int kSide = 9;
    std::vector<double> kernels(2 * kSide * kSide, 0.0);
    // Element 40 is the centre of the 9 x 9 kernel, 4 * 9 + 4.
    kernels[40] = 1.0;
    for (int t = 0; t < kSide * kSide; ++t) kernels[kSide * kSide + t] = 1.0 / 81;
    const int locations[] = {0, 30, 0, 20};
    CsrMatrix m{};
    ASSERT_EQ(BuildBlurMatrixFromLocalKernels(40, 30, kSide, kSide, 2, locations, kernels.data(), &m), 0);
    EXPECT_TRUE(CheckCsrMatrix(&m));
    // The 40 x 30 image has 1200 pixels and the kernels average (1 + 81) / 2 = 41 non-zero values.
    // The bar is therefore a fifth above that estimate, 59040 entries, and arrays sized from the
    // average with less spare room would be too small.
    EXPECT_GT(m.nnz, static_cast<int>(1.2 * 1200 * 41));
    // Pixel (20, 15) is at squared distance 125 from B and 625 from A. The kernel reaches four
    // pixels each way, so no tap is clamped and none merge.
    const int interior = 15 * 40 + 20;  // served by B, four pixels from every border
    EXPECT_EQ(m.rowIndex[interior + 1] - m.rowIndex[interior], 81);
    FreeArrays(&m);
}

TEST(BuildBlurMatrixFromLocalKernels, RefusesWhatItCannotBuild) {
    const int locations[] = {0, 0};
    const double kernel[] = {1.0};
    CsrMatrix m{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(BuildBlurMatrixFromLocalKernels(3, 3, 1, 1, 1, nullptr, kernel, &m), -1);
    EXPECT_EQ(BuildBlurMatrixFromLocalKernels(3, 3, 1, 1, 1, locations, nullptr, &m), -1);
    EXPECT_EQ(BuildBlurMatrixFromLocalKernels(3, 3, 1, 1, 0, locations, kernel, &m), -1);
    EXPECT_EQ(BuildBlurMatrixFromLocalKernels(0, 3, 1, 1, 1, locations, kernel, &m), -1);
    // More pixels than the int32 counts of a .skl file can number.
    EXPECT_EQ(BuildBlurMatrixFromLocalKernels(50000, 50000, 1, 1, 1, locations, kernel, &m), -2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No kernel location to build a blur matrix from.\n"), std::string::npos);
    EXPECT_NE(out.find("Cannot build a blur matrix for a 50000 x 50000 image with 1 x 1 kernels.\n"),
              std::string::npos);
    // The refused calls leave the matrix empty, so there is nothing to free here.
    EXPECT_EQ(m.values, nullptr);
    EXPECT_EQ(m.nnz, 0);
}
