#include "foundation/sparse_row_accumulator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/console/process_memory.h"

namespace {

const double kZeroTolerance = 1e-10;

template <typename T>
T* CopyToHeap(const std::vector<T>& v) {
    T* p = static_cast<T*>(std::malloc(sizeof(T) * (v.empty() ? 1 : v.size())));
    if (p && !v.empty()) std::memcpy(p, v.data(), sizeof(T) * v.size());
    return p;
}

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
        : kW_(kW), kH_(kH), enabled_(enabled),
          entryBytes_(int64_t(sizeof(int)) * (2 * int64_t(kW) * kH + kW + kH + 1) + 64) {}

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

}  // namespace

int BuildPerPixelBlurMatrix(int width, int height, int kW, int kH, const PixelKernelSelector& kernelAt,
                            int64_t reserveHint, CsrMatrix* out, KernelPointers pointers) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (width <= 0 || height <= 0 || kW <= 0 || kH <= 0 || pixels >= INT_MAX ||
        static_cast<int64_t>(kW) * kH > INT_MAX / 4) {
        std::printf("Cannot build a blur matrix for a %d x %d image with %d x %d kernels.\n", width, height, kW, kH);
        return -2;
    }
    const int halfW = (kW - 1) / 2;
    const int halfH = (kH - 1) / 2;
    const int64_t maxEntries = static_cast<int64_t>(INT_MAX) - 1;  // rowIndex holds nnz + 1

    // First pass: the entries the matrix certainly holds; it stops as soon as they are too many
    // for the record or, with the working arrays, their exact-size copies (12 bytes an entry
    // each) and the row starts, for the machine's memory.
    const int64_t machine = console::MachineMemoryBytes();
    auto neededBytes = [pixels](int64_t entries) { return 24 * entries + 4 * (pixels + 1); };
    KernelCatalogue catalogue(kW, kH, pointers == KernelPointers::kStablePointers);
    int64_t certainEntries = 0;
    for (int y = 0;
         y < height && certainEntries <= maxEntries && !(machine > 0 && neededBytes(certainEntries) > machine); ++y) {
        int a0, a1;
        InnerOffsets(y - halfH, kH, height, &a0, &a1);
        for (int x = 0; x < width; ++x) {
            const double* kernel = kernelAt(x, y);
            if (!kernel) continue;
            int c0, c1;
            InnerOffsets(x - halfW, kW, width, &c0, &c1);
            if (const KernelTaps* taps = catalogue.Find(kernel)) {
                certainEntries += taps->Count(a0, a1, c0, c1, kW);
                continue;
            }
            const int size = kW * kH;
            for (int a = a0; a <= a1; ++a)
                for (int c = c0; c <= c1; ++c)
                    certainEntries += std::fabs(kernel[size - 1 - (a * kW + c)]) >= kZeroTolerance;
        }
    }
    if (certainEntries > maxEntries) {
        std::printf("The blur matrix needs more entries than a .skl file can hold.\n");
        return -2;
    }
    if (machine > 0 && neededBytes(certainEntries) > machine) {
        std::printf("The blur matrix needs more than the %lld MB of this machine.\n",
                    static_cast<long long>(machine >> 20));
        return -2;
    }

    std::vector<double> values;
    std::vector<int> columns;
    const int64_t reserve = std::min(std::max<int64_t>({reserveHint, certainEntries, 0}), maxEntries);
    values.reserve(static_cast<size_t>(reserve));
    columns.reserve(values.capacity());
    std::vector<int> rowIndex(static_cast<size_t>(pixels) + 1);
    rowIndex[0] = 1;

    // The sample positions of a row lie in a window of at most windowW x windowH pixels;
    // slotOfPosition[i] is the row-local entry index of window position i while stamp[i] marks
    // the current row, so a duplicate column is found in constant time.
    const int windowW = std::min(kW, width), windowH = std::min(kH, height);
    std::vector<int> slotOfPosition(size_t(windowW) * windowH);
    std::vector<int> stamp(slotOfPosition.size(), -1);
    std::vector<double> rowValues;
    std::vector<int> rowColumns;

    for (int y = 0; y < height; ++y) {
        const int windowY = std::max(0, y - halfH);
        for (int x = 0; x < width; ++x) {
            const int p = y * width + x;
            const double* kernel = kernelAt(x, y);
            const KernelTaps* taps = catalogue.Find(kernel);
            rowValues.clear();
            rowColumns.clear();
            const int windowX = std::max(0, x - halfW);
            const int size = kW * kH;
            auto addTap = [&](int t) {
                const double v = kernel[size - 1 - t];  // rotated by 180 degrees
                const int sy = std::clamp(y - halfH + t / kW, 0, height - 1);
                const int sx = std::clamp(x - halfW + t % kW, 0, width - 1);
                const size_t position = size_t(sy - windowY) * windowW + size_t(sx - windowX);
                if (stamp[position] == p) {
                    rowValues[slotOfPosition[position]] += v;
                } else {
                    stamp[position] = p;
                    slotOfPosition[position] = static_cast<int>(rowValues.size());
                    rowValues.push_back(v);
                    rowColumns.push_back(sy * width + sx + 1);
                }
            };
            if (taps) {
                for (const int t : taps->taps) addTap(t);
            } else if (kernel) {
                for (int t = 0; t < size; ++t)
                    if (std::fabs(kernel[size - 1 - t]) >= kZeroTolerance) addTap(t);
            }
            for (size_t e = 0; e < rowValues.size(); ++e) {
                if (std::fabs(rowValues[e]) < kZeroTolerance) continue;
                if (!std::isfinite(rowValues[e])) {
                    std::printf("The blur matrix would hold a value that is not finite at pixel (%d, %d).\n", x, y);
                    return -2;
                }
                values.push_back(rowValues[e]);
                columns.push_back(rowColumns[e]);
            }
            if (static_cast<int64_t>(values.size()) > maxEntries) {
                std::printf("The blur matrix needs more entries than a .skl file can hold.\n");
                return -2;
            }
            rowIndex[p + 1] = static_cast<int>(values.size()) + 1;
        }
    }

    out->nnz = static_cast<int>(values.size());
    out->rows = static_cast<int>(pixels);
    out->cols = static_cast<int>(pixels);
    out->values = CopyToHeap(values);
    out->columns = CopyToHeap(columns);
    out->rowIndex = CopyToHeap(rowIndex);
    return 0;
}
