/*
 * Allocates and frees sparse blur records, stores them as .skl files, loads them back, and judges
 * whether a record can serve a picture of a given size. A record starts zeroed and can be freed or
 * loaded into at once. Loading gathers and checks everything in temporary buffers and changes the
 * record in its last steps. The picture check then walks the matrix by its row starts and column
 * numbers without testing them, so it must be given a record whose matrix has been checked, as a
 * successful load does.
 */
#include "spatially_varying/spv_kernel_manager.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/output_file.h"

namespace {

// Seven int32 values make 28 bytes. Saving and loading must keep the same order, with cols, nnz
// and rows at indexes 4, 5 and 6.
const int kHeaderInts = 7;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// A count of zero succeeds without touching the stream, so a matrix with no entries can be loaded.
bool ReadExactly(FILE* f, void* data, size_t size, size_t count) {
    return count == 0 || std::fread(data, size, count, f) == count;
}

}  // namespace

// Zeroing matters beyond tidiness: LoadSklFile releases the record's old arrays, so their pointers
// must be null in a new record. The result is null when memory runs out.
SpvKernel* CSpvKernelManager::CreateSpvKernel() { return static_cast<SpvKernel*>(std::calloc(1, sizeof(SpvKernel))); }

void CSpvKernelManager::FreeSpvKernel(SpvKernel* kernel) {
    if (!kernel) return;
    ReleaseCsrArrays(&kernel->matrix);
    std::free(kernel);
}

void CSpvKernelManager::DestroySpvKernel(SpvKernel** kernel) {
    if (!kernel) return;
    FreeSpvKernel(*kernel);
    *kernel = nullptr;
}

// A null name gives ".skl", and "m.SKL" gives "m.SKL.skl". The length test comes first because the
// subtraction would wrap for names under four characters.
std::string CSpvKernelManager::SklFileName(const char* name) {
    std::string s = name ? name : "";
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".skl") == 0) return s;
    return s + ".skl";
}

int CSpvKernelManager::SaveSklFile(const char* name, const SpvKernel* kernel) {
    if (!kernel) return -2;
    if (!name) return -1;
    const CsrMatrix& m = kernel->matrix;
    // The row starts are required even for zero rows, since rows + 1 of them are written; columns
    // and values may be null when there are no entries.
    if (m.nnz < 0 || m.rows < 0 || (m.nnz > 0 && (!m.columns || !m.values)) || !m.rowIndex) return -1;
    console::OutputFile out(SklFileName(name));
    if (!out.ok()) return -1;
    const int32_t header[kHeaderInts] = {
        kernel->imageWidth, kernel->imageHeight, kernel->kernelWidth, kernel->kernelHeight, m.cols, m.nnz, m.rows};
    out.Write(header, sizeof(int32_t), kHeaderInts);
    out.Write(m.columns, sizeof(int32_t), static_cast<size_t>(m.nnz));
    out.Write(m.values, sizeof(double), static_cast<size_t>(m.nnz));
    out.Write(m.rowIndex, sizeof(int32_t), static_cast<size_t>(m.rows) + 1);
    // The individual writes are not tested here; success rests on Commit alone.
    return out.Commit() ? 0 : -1;
}

std::string CSpvKernelManager::PictureMismatch(const SpvKernel* kernel, int width, int height) {
    if (!kernel) return "there is no kernel record";
    if (kernel->imageWidth != width || kernel->imageHeight != height)
        return "it is made for " + std::to_string(kernel->imageWidth) + " x " + std::to_string(kernel->imageHeight) +
               " pictures, not " + std::to_string(width) + " x " + std::to_string(height);
    const CsrMatrix& m = kernel->matrix;
    // The product needs 64 bits: 100000 x 100000 is 10000000000, which an int cannot hold.
    const long long pixels = static_cast<long long>(width) * height;
    if (m.rows != pixels || m.cols != pixels || !m.rowIndex || (m.nnz > 0 && (!m.values || !m.columns)))
        return "its matrix is " + std::to_string(m.rows) + " x " + std::to_string(m.cols) + ", not " +
               std::to_string(pixels) + " x " + std::to_string(pixels);
    bool nonZero = false;
    // Stops at the first entry that is large enough, so the whole matrix is scanned only when it
    // has none.
    for (int e = 0; e < m.nnz && !nonZero; ++e) nonZero = std::fabs(m.values[e]) > 1e-10;
    if (!nonZero) return "its matrix has no non-zero entry";
    // K^T (K 1): the row sums, then each column's sum of its values times their rows' sums.
    std::vector<double> normal(static_cast<size_t>(m.cols), 0.0);
    bool finite = true;
    for (int i = 0; i < m.rows && finite; ++i) {
        double rowSum = 0.0;
        // Row starts are one-based, hence the - 1. With starts 1, 3, 4, row 0 has entries 0 and 1
        // and row 1 has entry 2.
        for (int j = m.rowIndex[i] - 1; j < m.rowIndex[i + 1] - 1; ++j) rowSum += m.values[j];
        finite = std::isfinite(rowSum);
        for (int j = m.rowIndex[i] - 1; j < m.rowIndex[i + 1] - 1; ++j)
            normal[static_cast<size_t>(m.columns[j] - 1)] += m.values[j] * rowSum;
    }
    // Several rows add to one column, so these sums are complete only after the loop. Entries of
    // 1e300 show the need: a row of nine sums to a finite 9e300, but 1e300 times that overflows to
    // infinity here.
    for (size_t c = 0; c < normal.size() && finite; ++c) finite = std::isfinite(normal[c]);
    if (!finite) return "the normal product of a plane of ones by its matrix (K^T K 1) is not finite";
    return "";
}

int CSpvKernelManager::LoadSklFile(const char* name, SpvKernel* kernel) { return LoadSklFile(name, kernel, nullptr); }

int CSpvKernelManager::LoadSklFile(const char* name, SpvKernel* kernel, std::string* reason) {
    std::string scratch;
    // Lets every failure below write its reason without a null test.
    if (!reason) reason = &scratch;
    if (!kernel) {
        *reason = "no kernel record";
        return -2;
    }
    std::unique_ptr<FILE, FileCloser> file(name ? std::fopen(name, "rb") : nullptr);
    if (!file) {
        *reason = "it cannot be opened";
        return -1;
    }
    const int64_t size = console::FileSizeOf(file.get());
    int32_t header[kHeaderInts];
    if (size < static_cast<int64_t>(sizeof header) || !ReadExactly(file.get(), header, sizeof(int32_t), kHeaderInts)) {
        *reason = "it is shorter than its header";
        return -1;
    }
    const int cols = header[4], nnz = header[5], rows = header[6];
    // Both maxima are refused along with negative counts; rows + 1 starts follow, a number that
    // would not fit an int32.
    if (cols < 0 || nnz < 0 || rows < 0 || rows == INT32_MAX || nnz == INT32_MAX) {
        *reason = "its counts are negative or too large";
        return -1;
    }
    // Each entry takes 12 bytes, 4 for its column and 8 for its value. Two rows with three entries
    // need 28 + 36 + 12 = 76 bytes. Comparing this with the real size before allocating keeps a
    // damaged header from asking for memory the file cannot fill.
    const int64_t expected =
        static_cast<int64_t>(sizeof header) + 12 * static_cast<int64_t>(nnz) + 4 * (static_cast<int64_t>(rows) + 1);
    if (size != expected) {
        *reason = "its size (" + std::to_string(size) + " bytes) does not match its counts (" +
                  std::to_string(expected) + " bytes)";
        return -1;
    }
    // At least one element is requested, because malloc(0) may return null and would look like a
    // lack of memory.
    std::unique_ptr<int32_t, decltype(&std::free)> columns(
        static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (nnz ? nnz : 1))), &std::free);
    std::unique_ptr<double, decltype(&std::free)> values(
        static_cast<double*>(std::malloc(sizeof(double) * (nnz ? nnz : 1))), &std::free);
    std::unique_ptr<int32_t, decltype(&std::free)> rowIndex(
        static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(rows) + 1))), &std::free);
    if (!columns || !values || !rowIndex) {
        *reason = "there is not enough memory for its matrix";
        return -1;
    }
    if (!ReadExactly(file.get(), columns.get(), sizeof(int32_t), nnz) ||
        !ReadExactly(file.get(), values.get(), sizeof(double), nnz) ||
        !ReadExactly(file.get(), rowIndex.get(), sizeof(int32_t), static_cast<size_t>(rows) + 1)) {
        *reason = "it cannot be read to its end";
        return -1;
    }
    // Only a view for the check: the smart pointers still own the arrays and free them on every
    // early return.
    const CsrMatrix read{nnz, rows, cols, values.get(), columns.get(), rowIndex.get()};
    if (!CheckCsrMatrix(&read, reason)) return -1;
    for (int e = 0; e < nnz; ++e) {
        if (!std::isfinite(values.get()[e])) {
            *reason = "entry " + std::to_string(e + 1) + " of its matrix is not a finite number";
            return -1;
        }
    }

    // Nothing after this point can fail, so the old arrays are given up only once their
    // replacements are complete.
    ReleaseCsrArrays(&kernel->matrix);
    kernel->imageWidth = header[0];
    kernel->imageHeight = header[1];
    kernel->kernelWidth = header[2];
    kernel->kernelHeight = header[3];
    kernel->matrix.cols = cols;
    kernel->matrix.nnz = nnz;
    kernel->matrix.rows = rows;
    kernel->matrix.columns = columns.release();
    kernel->matrix.values = values.release();
    kernel->matrix.rowIndex = rowIndex.release();
    return 0;
}
