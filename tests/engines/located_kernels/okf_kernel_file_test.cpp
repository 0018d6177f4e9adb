// .okf kernel files: layout, names, refusals, and the located-kernel holder's lattice reader.
#include "engines/located_kernels/okf_kernel_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engines/located_kernels/located_kernel_folder.h"
#include "foundation/integer_name_format.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds the expected bytes of a kernel file: two four-byte integers, width then height, followed
// by the doubles as they lie in memory. The tests compare a written file with these bytes, and
// cut, overwrite or extend copies of them to make input the reader must refuse. The last test
// writes a small folder of kernel files, loads it through the holder, and then hands the holder's
// arrays to the repair. The load has to come before the repair, which works on the slots left at
// zero.
Bytes OkfBytes(int32_t kW, int32_t kH, const std::vector<double>& values) {
    Bytes bytes(8 + 8 * values.size());
    std::memcpy(bytes.data(), &kW, 4);
    std::memcpy(bytes.data() + 4, &kH, 4);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes; the header-only case below passes one.
    if (!values.empty()) std::memcpy(bytes.data() + 8, values.data(), 8 * values.size());
    return bytes;
}

}  // namespace

TEST(OkfKernelFile, LayoutNamesAndRoundTrip) {
    TempDir dir;
    const std::vector<double> kernel = {0.1, 0.2, 0.3, 0.05, 0.15, 0.2};
    EXPECT_EQ(OkfFileName("a/b"), "a/b.okf");
    // The suffix is added only when the exact lower-case .okf is absent, so b.OKF still gains one.
    EXPECT_EQ(OkfFileName("a/b.okf"), "a/b.okf");
    EXPECT_EQ(OkfFileName("ab"), "ab.okf");
    EXPECT_EQ(OkfFileName("b.OKF"), "b.OKF.okf");
    ASSERT_EQ(WriteOkfFile(kernel.data(), 3, 2, dir.file("k").c_str()), 0);
    EXPECT_EQ(ReadFileBytes(dir.file("k.okf")), OkfBytes(3, 2, kernel));
    // The buffer has room for eight values while the file holds six, so the last two show whether
    // the reader writes past the kernel.
    std::vector<double> back(8, -1.0);
    int kW = 0, kH = 0;
    ASSERT_EQ(ReadOkfFile(back.data(), 8, &kW, &kH, dir.file("k.okf").c_str()), 0);
    EXPECT_EQ(kW, 3);
    EXPECT_EQ(kH, 2);
    EXPECT_EQ(std::vector<double>(back.begin(), back.begin() + 6), kernel);
    EXPECT_EQ(back[6], -1.0);
    EXPECT_EQ(WriteOkfFile(kernel.data(), 0, 2, dir.file("z").c_str()), -1);
    EXPECT_EQ(WriteOkfFile(kernel.data(), 3, 2, dir.file("missing/k").c_str()), -1);
}

TEST(OkfKernelFile, DamagedOrOversizedFilesAreRefusedWithoutTouchingTheBuffer) {
    TempDir dir;
    const std::vector<double> nine(9, 1.0 / 9);
    Bytes truncated = OkfBytes(3, 3, nine);
    // The whole file is 8 + 9 * 8 = 80 bytes; cutting three leaves the header intact and the ninth
    // value incomplete.
    truncated.resize(truncated.size() - 3);
    Bytes huge = OkfBytes(3, 3, nine);
    // 2^30 * 2^30 is 2^60, which is 0 modulo 2^32: a count kept in 32 bits would look small enough
    // for the buffer.
    const int32_t big = 1 << 30;
    std::memcpy(huge.data(), &big, 4);
    std::memcpy(huge.data() + 4, &big, 4);
    Bytes trailing = OkfBytes(3, 3, nine);
    trailing.push_back(0);
    // The negative case has the product -3 * -3 = 9, equal to the capacity, so only a check of
    // each side's sign tells it apart by its header. The last case is a well-formed file that
    // fails on capacity alone, nine values against eight.
    const struct {
        const char* name;
        Bytes bytes;
        int capacity;
    } cases[] = {
        {"header", Bytes{1, 0, 0}, 9},
        {"truncated", truncated, 9},
        {"huge", huge, 9},
        {"negative", OkfBytes(-3, -3, {}), 9},
        {"trailing", trailing, 9},
        {"too big for the buffer", OkfBytes(3, 3, nine), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.okf");
        WriteFileBytes(path, c.bytes);
        std::vector<double> buffer(9, -1.0);
        // The values -5 match no header used here, so an early write of the width would show.
        int kW = -5, kH = -5;
        EXPECT_EQ(ReadOkfFile(buffer.data(), c.capacity, &kW, &kH, path.c_str()), -2);
        EXPECT_EQ(buffer, std::vector<double>(9, -1.0));
        EXPECT_EQ(kW, -5);
    }
    std::vector<double> buffer(9);
    int kW = 0, kH = 0;
    // A file that is absent gives -1, while one that is present but unusable gives -2.
    EXPECT_EQ(ReadOkfFile(buffer.data(), 9, &kW, &kH, dir.file("absent.okf").c_str()), -1);
}

TEST(OkfKernelLattice, ReadsTheLatticeInOrderAndLeavesBadSlotsForTheRepair) {
    TempDir dir;
    // A 9 x 9 picture with steps 3 has the lattice x, y in {1, 4, 7}: files numbered y * 9 + x + 1.
    const int kW = 3, kH = 3;
    std::vector<int> numbers;
    for (int y = 1; y < 9; y += 3)
        for (int x = 1; x < 9; x += 3) {
            const int number = y * 9 + x + 1;
            numbers.push_back(number);
            std::vector<double> kernel(9, 0.0);
            kernel[4] = 0.5;
            // Half the weight sits in the middle and half beside it: left of it (index 3) in the
            // column x = 1, right of it (index 5) in the others. Each kernel sums to 1, and the
            // side tells which column it came from.
            kernel[x % 9 == 1 ? 3 : 5] = 0.5;
            const std::string name = dir.file(FormatIntegerName("glassKernelSave_%08d_%03d_%03d.okf", number, x, y));
            // The number is already recorded, so the list below still has nine entries. 41 = 4 * 9
            // + 4 + 1 is the point (4, 4), the fifth in reading order, hence slot 4.
            if (number == 41) continue;  // the centre's file is missing
            // 68 = 7 * 9 + 4 + 1 is the point (4, 7), slot 7. Its file is valid in itself but does
            // not have the 3 x 3 size asked for.
            if (number == 68) {
                const std::vector<double> four(4, 0.25);  // another kernel size
                ASSERT_EQ(WriteOkfFile(four.data(), 2, 2, name.c_str()), 0);
                continue;
            }
            ASSERT_EQ(WriteOkfFile(kernel.data(), kW, kH, name.c_str()), 0);
        }
    EXPECT_EQ(numbers, (std::vector<int>{11, 14, 17, 38, 41, 44, 65, 68, 71}));

    CSpVarKernelDeconvAdapterSimple1 holder;
    int count = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(holder.LoadOkfKernelGrid(dir.path().c_str(), 9, 9, kW, kH, 3, 3, &count), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(out.find("row scaned 0001\n"), out.find("row scaned 0004\n"));
    EXPECT_LT(out.find("row scaned 0004\n"), out.find("row scaned 0007\n"));
    EXPECT_NE(out.find("9 == 9 ?"), std::string::npos);
    EXPECT_NE(out.find("glassKernelSave_00000041_004_004.okf"), std::string::npos);
    // The count covers the whole lattice, including the two slots without a usable kernel.
    ASSERT_EQ(count, 9);
    // The nine x values come first and the nine y values after them, not in pairs; x runs fastest.
    EXPECT_EQ(std::vector<int>(holder.locations, holder.locations + 18),
              (std::vector<int>{1, 4, 7, 1, 4, 7, 1, 4, 7, 1, 1, 1, 4, 4, 4, 7, 7, 7}));
    EXPECT_EQ(holder.kernels[0 * 9 + 3], 0.5);  // taken as stored
    // Bad slots must be all zero, as this is what marks them for the repair that follows.
    for (int slot : {4, 7})
        for (int i = 0; i < 9; ++i) EXPECT_EQ(holder.kernels[slot * 9 + i], 0.0) << slot;

    ASSERT_EQ(RepairInvalidKernels(count, holder.locations, holder.kernels, kW, kH, false), 0);
    for (int slot : {4, 7}) {
        double sum = 0.0;
        for (int i = 0; i < 9; ++i) sum += holder.kernels[slot * 9 + i];
        EXPECT_NEAR(sum, 1.0, 1e-12) << slot;
    }

    // A step of zero would never advance along the lattice and a negative one would run backwards,
    // so both are refused, whichever axis has it.
    for (auto [xStep, yStep] : {std::pair{0, 3}, std::pair{3, -1}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(holder.LoadOkfKernelGrid(dir.path().c_str(), 9, 9, kW, kH, xStep, yStep, &count), -1);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(holder.locationCount, 9);  // a refused lattice leaves the holder as it was
}
