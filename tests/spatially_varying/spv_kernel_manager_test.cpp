/*
 * Checks how sparse kernel records are written to .skl files and read back, down to single bytes.
 * A small hand-built record is saved, its file is inspected or damaged through typed reads and
 * writes at byte offsets, and the result is loaded again. The file is a 28-byte header of seven
 * 32-bit integers, then the column indices, the values and the row starts, and the offsets in the
 * tests rest on that order. Loading must either succeed or leave the receiving record as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "spatially_varying/spv_kernel_manager.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// 4 x 1 image, 2 entries: rows outnumber entries.
SpvKernel* SmallKernel() {
    // The arrays are allocated with malloc and handed to the record; the tests give back the
    // record as a whole and never free the arrays themselves.
    SpvKernel* k = CSpvKernelManager::CreateSpvKernel();
    k->imageWidth = 4;
    k->imageHeight = 1;
    k->kernelWidth = 3;
    k->kernelHeight = 1;
    CsrMatrix& m = k->matrix;
    m.rows = m.cols = 4;
    m.nnz = 2;
    m.columns = static_cast<int*>(std::malloc(2 * sizeof(int)));
    m.values = static_cast<double*>(std::malloc(2 * sizeof(double)));
    m.rowIndex = static_cast<int*>(std::malloc(5 * sizeof(int)));
    // Indices are one-based, and row r holds the entries from starts[r] up to, but without,
    // starts[r + 1]. Row 0 thus has 0.25 in column 1, the next two rows are empty, and the last
    // has -1.5 in column 4.
    const int columns[] = {1, 4};
    const double values[] = {0.25, -1.5};
    const int starts[] = {1, 2, 2, 2, 3};
    std::memcpy(m.columns, columns, sizeof columns);
    std::memcpy(m.values, values, sizeof values);
    std::memcpy(m.rowIndex, starts, sizeof starts);
    return k;
}

// Copies the bytes instead of casting the pointer, because a double may sit at an offset such as
// 36, which is no multiple of 8. The caller must keep offset + sizeof(T) within the buffer.
template <typename T>
T At(const Bytes& bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

template <typename T>
void Put(Bytes& bytes, size_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

TEST(SklFile, LayoutAndRoundTrip) {
    TempDir dir;
    SpvKernel* k = SmallKernel();
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(dir.file("blur").c_str(), k), 0);
    Bytes bytes = ReadFileBytes(dir.file("blur.skl"));
    // 28 for the header, 12 per entry (a 4-byte column and an 8-byte value) and 4 per row start,
    // of which there are rows + 1: 28 + 24 + 20 = 72.
    ASSERT_EQ(bytes.size(), 28u + 12 * 2 + 4 * 5);
    const int32_t header[] = {4, 1, 3, 1, 4, 2, 4};  // sizes, then cols, nnz, rows
    for (int i = 0; i < 7; ++i) EXPECT_EQ(At<int32_t>(bytes, 4 * i), header[i]);
    // Columns start at 28, values at 28 + 8 = 36 and row starts at 28 + 24 = 52, so the fifth row
    // start is at 68.
    EXPECT_EQ(At<int32_t>(bytes, 28 + 4), 4);        // second column
    EXPECT_EQ(At<double>(bytes, 28 + 8), 0.25);      // first value
    EXPECT_EQ(At<int32_t>(bytes, 28 + 24 + 16), 3);  // last row start

    SpvKernel* back = CSpvKernelManager::CreateSpvKernel();
    ASSERT_EQ(CSpvKernelManager::LoadSklFile(dir.file("blur.skl").c_str(), back), 0);
    EXPECT_EQ(back->imageWidth, 4);
    EXPECT_EQ(back->kernelWidth, 3);
    EXPECT_EQ(back->matrix.nnz, 2);
    EXPECT_EQ(back->matrix.rows, 4);
    EXPECT_EQ(back->matrix.values[1], -1.5);
    EXPECT_EQ(std::vector<int>(back->matrix.rowIndex, back->matrix.rowIndex + 5), (std::vector<int>{1, 2, 2, 2, 3}));
    // Destroy takes the pointer's address and sets it to null, while Free below takes the pointer
    // itself.
    CSpvKernelManager::DestroySpvKernel(&back);
    EXPECT_EQ(back, nullptr);
    CSpvKernelManager::FreeSpvKernel(k);
}

TEST(SklFile, NamesAndNullRecords) {
    TempDir dir;
    SpvKernel* k = SmallKernel();
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(dir.file("a.skl").c_str(), k), 0);
    EXPECT_TRUE(fs::exists(dir.file("a.skl")));
    EXPECT_FALSE(fs::exists(dir.file("a.skl.skl")));
    // The suffix is recognised in lower case only, so "a.SKL" still gets one added; "kl" shows
    // that a name shorter than the suffix is handled.
    EXPECT_EQ(CSpvKernelManager::SklFileName("a.SKL"), "a.SKL.skl");
    EXPECT_EQ(CSpvKernelManager::SklFileName("kl"), "kl.skl");
    EXPECT_EQ(CSpvKernelManager::LoadSklFile(dir.file("a").c_str(), k), -1);  // reader adds nothing
    // A null record gives -2 and creates no file, distinct from the -1 for a path that cannot be
    // opened.
    EXPECT_EQ(CSpvKernelManager::SaveSklFile(dir.file("none").c_str(), nullptr), -2);
    EXPECT_FALSE(fs::exists(dir.file("none.skl")));
    EXPECT_EQ(CSpvKernelManager::LoadSklFile(dir.file("a.skl").c_str(), nullptr), -2);
    EXPECT_EQ(CSpvKernelManager::SaveSklFile(dir.file("missing/x").c_str(), k), -1);
    CSpvKernelManager::FreeSpvKernel(k);
    CSpvKernelManager::FreeSpvKernel(nullptr);
}

TEST(SklFile, EmptyMatrixIsThirtySixBytes) {
    TempDir dir;
    SpvKernel* k = CSpvKernelManager::CreateSpvKernel();
    // One empty row still needs two row starts, both 1. With no columns or values the file is 28 +
    // 2 * 4 = 36 bytes.
    k->matrix.rows = 1;
    k->matrix.rowIndex = static_cast<int*>(std::malloc(2 * sizeof(int)));
    k->matrix.rowIndex[0] = k->matrix.rowIndex[1] = 1;
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(dir.file("e.skl").c_str(), k), 0);
    EXPECT_EQ(fs::file_size(dir.file("e.skl")), 36u);
    SpvKernel* back = CSpvKernelManager::CreateSpvKernel();
    ASSERT_EQ(CSpvKernelManager::LoadSklFile(dir.file("e.skl").c_str(), back), 0);
    EXPECT_EQ(back->matrix.rows, 1);
    EXPECT_EQ(back->matrix.rowIndex[1], 1);
    CSpvKernelManager::FreeSpvKernel(back);
    CSpvKernelManager::FreeSpvKernel(k);
}

TEST(SklFile, CorruptFilesAreRefusedAndLeaveTheRecordUnchanged) {
    TempDir dir;
    SpvKernel* k = SmallKernel();
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(dir.file("good.skl").c_str(), k), 0);
    const Bytes good = ReadFileBytes(dir.file("good.skl"));

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Returns a copy of the good file with one 32-bit integer replaced, so each such case breaks a
    // single field.
    auto edited = [&](size_t offset, int32_t v) {
        Bytes b = good;
        Put(b, offset, v);
        return b;
    };
    // Offsets 20 and 24 are nnz and rows in the header. A 1 at offset 60 turns the starts into 1,
    // 2, 1, 2, 3, which decrease; a 2 at offset 68 keeps them in order but ends below nnz + 1 = 3.
    std::vector<Case> cases = {
        {"empty", {}},
        {"half a header", Bytes(good.begin(), good.begin() + 14)},
        {"truncated arrays", Bytes(good.begin(), good.end() - 3)},
        {"trailing bytes",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }()},
        {"huge nnz", edited(20, 0x7fffff00)},
        {"negative nnz", edited(20, -2)},
        {"negative rows", edited(24, -1)},
        {"column zero", edited(28, 0)},
        {"column past cols", edited(28 + 4, 5)},
        {"first start not 1", edited(28 + 24, 2)},
        {"decreasing starts", edited(28 + 24 + 8, 1)},
        {"last start wrong", edited(28 + 24 + 16, 2)},
    };
    SpvKernel* target = SmallKernel();
    // The files say 4, so 99 reveals a load that copies the header before it has checked the rest.
    // The same target serves all cases and must survive each of them.
    target->imageWidth = 99;
    for (const Case& c : cases) {
        std::string path = dir.file("bad.skl");
        WriteFileBytes(path, c.bytes);
        std::string reason;
        EXPECT_EQ(CSpvKernelManager::LoadSklFile(path.c_str(), target, &reason), -1) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        EXPECT_EQ(target->imageWidth, 99) << c.what;
        EXPECT_EQ(target->matrix.nnz, 2) << c.what;
        EXPECT_EQ(target->matrix.values[1], -1.5) << c.what;
    }
    CSpvKernelManager::FreeSpvKernel(target);
    CSpvKernelManager::FreeSpvKernel(k);
}

}  // namespace
