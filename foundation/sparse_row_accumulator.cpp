#include "foundation/sparse_row_accumulator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/malloc_array.h"
#include "platform/console/process_memory.h"

namespace {

const double kZeroTolerance = 1e-10;

// The taps of one kernel that count (|v| >= the tolerance), as indices t = a * kW + c of the
// kernel rotated by 180 degrees in scan order, and the number of them in every leading
// rectangle: below[a * (kW + 1) + c] counts the taps in rows < a and columns < c.
struct KernelTaps {
    std::vector<int> taps;
    std::vector<int> below;

    KernelTaps(const double* kernel, int kW, int kH) : below(size_t(kW + 1) * (kH + 1), 0) {
        const int size = kW * kH;
        for (int a = 0; a < kH; ++a)
            for (int c = 0; c < kW; ++c) {
                const int t = a * kW + c;
                const bool counts = std::fabs(kernel[size - 1 - t]) >= kZeroTolerance;
                if (counts) taps.push_back(t);
                below[size_t(a + 1) * (kW + 1) + (c + 1)] = below[size_t(a + 1) * (kW + 1) + c] +
                                                            below[size_t(a) * (kW + 1) + (c + 1)] -
                                                            below[size_t(a) * (kW + 1) + c] + (counts ? 1 : 0);
            }
    }

    int64_t Total() const { return static_cast<int64_t>(taps.size()); }

    // Taps in rows a0..a1 and columns c0..c1 (empty ranges give 0).
    int64_t Count(int a0, int a1, int c0, int c1, int kW) const {
        if (a0 > a1 || c0 > c1) return 0;
        const size_t stride = size_t(kW) + 1;
        return int64_t(below[size_t(a1 + 1) * stride + (c1 + 1)]) - below[size_t(a0) * stride + (c1 + 1)] -
               below[size_t(a1 + 1) * stride + c0] + below[size_t(a0) * stride + c0];
    }
};

// The taps of the kernels the selector hands out, made once per kernel while they fit
// kCatalogueBytes; beyond that Find answers null and the caller works on the kernel itself.
class KernelCatalogue {
public:
    static constexpr int64_t kCatalogueBytes = int64_t(256) << 20;

    KernelCatalogue(int kW, int kH, bool enabled)
        : kW_(kW), kH_(kH), enabled_(enabled), entryBytes_(KernelTapListBytes(kW, kH)) {}

    // What the tap lists made so far hold.
    int64_t Bytes() const { return static_cast<int64_t>(byKernel_.size()) * entryBytes_; }

    const KernelTaps* Find(const double* kernel) {
        if (!kernel || !enabled_) return nullptr;
        if (kernel == lastKernel_) return lastTaps_;
        auto found = byKernel_.find(kernel);
        const KernelTaps* taps = nullptr;
        if (found != byKernel_.end()) {
            taps = found->second.get();
        } else if (int64_t(byKernel_.size() + 1) * entryBytes_ <= kCatalogueBytes) {
            taps = (byKernel_[kernel] = std::make_unique<KernelTaps>(kernel, kW_, kH_)).get();
        }
        lastKernel_ = kernel;
        lastTaps_ = taps;
        return taps;
    }

private:
    int kW_, kH_;
    bool enabled_;
    int64_t entryBytes_;
    std::unordered_map<const double*, std::unique_ptr<KernelTaps>> byKernel_;
    const double* lastKernel_ = nullptr;
    const KernelTaps* lastTaps_ = nullptr;
};

// The range of kernel offsets k (0..size-1) whose sample position origin + k lies strictly
// inside 0..extent-1; such positions receive no other offset of the same row or column.
void InnerOffsets(int origin, int size, int extent, int* first, int* last) {
    *first = std::max(0, 1 - origin);
    *last = std::min(size - 1, extent - 2 - origin);
}

// The positions that size offsets from origin cover once clamped into 0..extent-1 (a range).
int64_t CoveredPositions(int origin, int size, int extent) {
    const int64_t first = std::clamp<int64_t>(origin, 0, extent - 1);
    const int64_t last = std::clamp<int64_t>(int64_t(origin) + size - 1, 0, extent - 1);
    return last - first + 1;
}

// The entries of one pixel's row: the certain ones (its inner taps) and the most it can hold.
struct RowEntries {
    int64_t certain;
    int64_t most;
};

// A row of `total` taps of which `inner` land strictly inside the plane: each other tap lands on
// a border row or column, beside the inner positions in the rows x columns the kernel covers.
RowEntries EntriesOfRow(int64_t inner, int64_t total, int64_t innerRows, int64_t innerColumns, int64_t rows,
                        int64_t columns) {
    return {inner, inner + std::min(total - inner, rows * columns - innerRows * innerColumns)};
}

// Positions of the window that a row's sample positions share: kW x kH, or the plane if smaller.
int64_t WindowPositions(int width, int height, int kW, int kH) {
    return int64_t(std::min(kW, width)) * std::min(kH, height);
}

// Bytes of a row's working arrays per window position: the slot and stamp of each position and
// the row's values and columns.
constexpr int64_t kWorkingBytesPerPosition = 2 * sizeof(int) + sizeof(double) + sizeof(int);
constexpr int64_t kBytesPerEntry = sizeof(double) + sizeof(int);

template <typename T>
MallocArray<T> Allocate(int64_t count) {
    return MallocArray<T>(static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)))));
}

// Gives an array back down to count elements; the array as it was when the system keeps it.
template <typename T>
T* Shrunk(MallocArray<T>* array, int64_t count) {
    T* kept = array->release();
    T* smaller = static_cast<T*>(std::realloc(kept, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1))));
    return smaller ? smaller : kept;
}

// The most entries the record counts: rowIndex holds nnz + 1 in an int.
constexpr int64_t kMostEntries = static_cast<int64_t>(INT_MAX) - 1;

void PrintTooManyEntries() {
    std::printf("The blur matrix needs more than %lld entries, more than its 32-bit counts can hold.\n",
                static_cast<long long>(kMostEntries));
}

void PrintMemoryRanOut(int width, int height) {
    std::printf("Memory ran out while building the blur matrix of %d x %d pixels.\n", width, height);
}

}  // namespace

int64_t KernelTapListBytes(int kW, int kH) { return int64_t(sizeof(int)) * (2 * int64_t(kW) * kH + kW + kH + 1) + 64; }

double BlurMatrixPeakBytes(int width, int height, int kW, int kH, int64_t entries, const BlurMatrixUse& use) {
    const double pixels = static_cast<double>(width) * height;
    const double working = static_cast<double>(kWorkingBytesPerPosition * WindowPositions(width, height, kW, kH));
    const double used = use.bytesPerEntry * static_cast<double>(entries) + use.bytes;
    return static_cast<double>(kBytesPerEntry) * static_cast<double>(entries) + sizeof(int) * (pixels + 1) +
           std::max(working, used);
}

int64_t CountKernelTaps(const double* kernel, int kW, int kH) {
    const int64_t size = static_cast<int64_t>(kW) * kH;
    int64_t taps = 0;
    for (int64_t t = 0; t < size; ++t) taps += std::fabs(kernel[t]) >= kZeroTolerance;
    return taps;
}

bool BlurMatrixMayFit(int width, int height, int kW, int kH, int64_t fewestTaps, const BlurMatrixUse& use) {
    const int64_t inside =
        std::max<int64_t>(0, int64_t{width} - kW + 1) * std::max<int64_t>(0, int64_t{height} - kH + 1);
    // Counted as a double first: inside x fewestTaps may pass 64 bits.
    const double certain = static_cast<double>(inside) * static_cast<double>(fewestTaps);
    const int64_t counted = certain > static_cast<double>(kMostEntries) ? kMostEntries + 1 : inside * fewestTaps;
    const int64_t machine = console::MachineMemoryBytes();
    const double bytes = BlurMatrixPeakBytes(width, height, kW, kH, std::min(counted, kMostEntries), use);
    if (machine >= 0 && bytes > static_cast<double>(machine)) {
        std::printf(
            "The blur matrix needs more memory than is available: at least %.0f MiB for at least %lld entries and "
            "their use, %lld MiB left.\n",
            bytes / 1048576.0, static_cast<long long>(std::min(counted, kMostEntries)),
            static_cast<long long>(machine >> 20));
        return false;
    }
    if (counted > kMostEntries) {
        PrintTooManyEntries();
        return false;
    }
    return true;
}

int BuildPerPixelBlurMatrix(int width, int height, int kW, int kH, const PixelKernelSelector& kernelAt, CsrMatrix* out,
                            KernelPointers pointers, const BlurMatrixUse& use) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (width <= 0 || height <= 0 || kW <= 0 || kH <= 0 || pixels >= INT_MAX ||
        static_cast<int64_t>(kW) * kH > INT_MAX / 4) {
        std::printf("Cannot build a blur matrix for a %d x %d image with %d x %d kernels.\n", width, height, kW, kH);
        return -2;
    }
    const int halfW = (kW - 1) / 2;
    const int halfH = (kH - 1) / 2;
    const int size = kW * kH;
    const int64_t maxEntries = kMostEntries;
    try {
        // First pass: the entries the matrix certainly holds and the most it can hold; it stops as
        // soon as the certain ones are too many for the record or the build at the most (no more
        // than the record holds) with its use and the kernels' tap lists is too large for the
        // memory left before the pass.
        const int64_t machine = console::MachineMemoryBytes();
        KernelCatalogue catalogue(kW, kH, pointers == KernelPointers::kStablePointers);
        auto peakBytes = [&](int64_t most) {
            return BlurMatrixPeakBytes(width, height, kW, kH, std::min(most, maxEntries), use) +
                   static_cast<double>(catalogue.Bytes());
        };
        int64_t certainEntries = 0, mostEntries = 0;
        int y = 0;
        for (; y < height && certainEntries <= maxEntries &&
               !(machine >= 0 && peakBytes(mostEntries) > static_cast<double>(machine));
             ++y) {
            int a0, a1;
            InnerOffsets(y - halfH, kH, height, &a0, &a1);
            const int64_t rows = CoveredPositions(y - halfH, kH, height), innerRows = std::max(0, a1 - a0 + 1);
            for (int x = 0; x < width; ++x) {
                const double* kernel = kernelAt(x, y);
                if (!kernel) continue;
                int c0, c1;
                InnerOffsets(x - halfW, kW, width, &c0, &c1);
                int64_t inner = 0, total = 0;
                if (const KernelTaps* taps = catalogue.Find(kernel)) {
                    inner = taps->Count(a0, a1, c0, c1, kW);
                    total = taps->Total();
                } else {
                    for (int a = 0; a < kH; ++a)
                        for (int c = 0; c < kW; ++c) {
                            if (std::fabs(kernel[size - 1 - (a * kW + c)]) < kZeroTolerance) continue;
                            ++total;
                            inner += a >= a0 && a <= a1 && c >= c0 && c <= c1;
                        }
                }
                const RowEntries row = EntriesOfRow(inner, total, innerRows, std::max(0, c1 - c0 + 1), rows,
                                                    CoveredPositions(x - halfW, kW, width));
                certainEntries += row.certain;
                mostEntries += row.most;
            }
        }
        if (certainEntries > maxEntries) {
            PrintTooManyEntries();
            return -2;
        }
        if (machine >= 0 && peakBytes(mostEntries) > static_cast<double>(machine)) {
            const long long left = machine >> 20;
            if (y < height)  // the count stopped early: what it reached is a part of the need
                std::printf(
                    "The blur matrix needs more memory than is available: more than %.0f MiB (counted over %d of "
                    "its %d rows of pixels), %lld MiB left.\n",
                    peakBytes(mostEntries) / 1048576.0, y, height, left);
            else
                std::printf(
                    "The blur matrix needs more memory than is available: %.0f MiB for up to %lld entries and "
                    "their use, %lld MiB left.\n",
                    peakBytes(mostEntries) / 1048576.0, static_cast<long long>(std::min(mostEntries, maxEntries)),
                    left);
            return -2;
        }

        // The arrays for the most entries; entries beyond the record's counts are refused as they
        // come.
        const int64_t capacity = std::min(mostEntries, maxEntries);
        MallocArray<double> values = Allocate<double>(capacity);
        MallocArray<int> columns = Allocate<int>(capacity);
        MallocArray<int> rowIndex = Allocate<int>(pixels + 1);
        if (!values || !columns || !rowIndex) {
            PrintMemoryRanOut(width, height);
            return -2;
        }
        // The sample positions of a row lie in a window of at most windowW x windowH pixels;
        // slotOfPosition[i] is the row-local entry index of window position i while stamp[i] marks
        // the current row, so a duplicate column is found in constant time. A row holds at most one
        // entry per position.
        const int windowW = std::min(kW, width);
        const size_t window = static_cast<size_t>(WindowPositions(width, height, kW, kH));
        std::vector<int> slotOfPosition(window), stamp(window, -1), rowColumns(window);
        std::vector<double> rowValues(window);
        rowIndex[0] = 1;
        int64_t nnz = 0;

        for (int y = 0; y < height; ++y) {
            const int windowY = std::max(0, y - halfH);
            for (int x = 0; x < width; ++x) {
                const int p = y * width + x;
                const double* kernel = kernelAt(x, y);
                const KernelTaps* taps = catalogue.Find(kernel);
                int rowCount = 0;
                const int windowX = std::max(0, x - halfW);
                auto addTap = [&](int t) {
                    const double v = kernel[size - 1 - t];  // rotated by 180 degrees
                    const int sy = std::clamp(y - halfH + t / kW, 0, height - 1);
                    const int sx = std::clamp(x - halfW + t % kW, 0, width - 1);
                    const size_t position = size_t(sy - windowY) * windowW + size_t(sx - windowX);
                    if (stamp[position] == p) {
                        rowValues[slotOfPosition[position]] += v;
                    } else {
                        stamp[position] = p;
                        slotOfPosition[position] = rowCount;
                        rowValues[rowCount] = v;
                        rowColumns[rowCount] = sy * width + sx + 1;
                        ++rowCount;
                    }
                };
                if (taps) {
                    for (const int t : taps->taps) addTap(t);
                } else if (kernel) {
                    for (int t = 0; t < size; ++t)
                        if (std::fabs(kernel[size - 1 - t]) >= kZeroTolerance) addTap(t);
                }
                for (int e = 0; e < rowCount; ++e) {
                    if (std::fabs(rowValues[e]) < kZeroTolerance) continue;
                    if (!std::isfinite(rowValues[e])) {
                        std::printf("The blur matrix would hold a value that is not finite at pixel (%d, %d).\n", x, y);
                        return -2;
                    }
                    if (nnz == capacity) {  // only the record's counts keep the arrays below the most entries
                        PrintTooManyEntries();
                        return -2;
                    }
                    values[nnz] = rowValues[e];
                    columns[nnz] = rowColumns[e];
                    ++nnz;
                }
                rowIndex[p + 1] = static_cast<int>(nnz) + 1;
            }
        }

        out->nnz = static_cast<int>(nnz);
        out->rows = static_cast<int>(pixels);
        out->cols = static_cast<int>(pixels);
        out->values = Shrunk(&values, nnz);
        out->columns = Shrunk(&columns, nnz);
        out->rowIndex = rowIndex.release();
        return 0;
    } catch (const std::bad_alloc&) {
        PrintMemoryRanOut(width, height);
        return -2;
    }
}
