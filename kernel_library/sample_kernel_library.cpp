/*
 * Copies the built-in value table into one heap array per kernel, for two static instances that
 * the two manager classes forward to. Build frees the old state, copies the values, fills the
 * pointer table and ends with the flip; Free releases the arrays but leaves the records in place.
 * Nothing here locks, so builds, frees and reads must not overlap.
 */
#include "kernel_library/sample_kernel_library.h"

#include <cstdlib>
#include <cstring>

int SampleKernelTable::Build() {
    Free();  // never leak a table that is still built
    // Start of the current kernel in the value table: kernel 0 takes 25 * 19 = 475 values, so
    // kernel 1 starts at 475.
    int offset = 0;
    for (int k = 0; k < kSampleKernelCount; ++k) {
        const int width = kSampleKernelShapes[k].width, height = kSampleKernelShapes[k].height;
        const size_t count = static_cast<size_t>(width) * height;
        double* data = static_cast<double*>(std::malloc(count * sizeof(double)));
        if (data) std::memcpy(data, kSampleKernelValues + offset, count * sizeof(double));
        records[k] = KernelRecord{data, width, height};
        // Advances even when the allocation failed, so later kernels still read their own values.
        offset += static_cast<int>(count);
    }
    table = static_cast<KernelRecord**>(std::malloc(kSampleKernelCount * sizeof(KernelRecord*)));
    if (table)
        for (int k = 0; k < kSampleKernelCount; ++k) table[k] = &records[k];
    // The table lists top rows first. Flipping is its own inverse, so one more call would undo it.
    return Flip();
}

int SampleKernelTable::Flip() {
    for (int k = 0; k < kSampleKernelCount; ++k) {
        KernelRecord& r = records[k];
        // Skips kernels without data and single-row ones such as kernel 9 (13 x 1), where there is
        // nothing to reverse.
        if (!r.data || r.height < 2) continue;
        const size_t rowBytes = static_cast<size_t>(r.width) * sizeof(double);
        double* temporary = static_cast<double*>(std::malloc(rowBytes * r.height));
        if (!temporary) continue;
        // With height 19, row 0 is taken from row 18 and row 18 from row 0.
        for (int row = 0; row < r.height; ++row)
            std::memcpy(temporary + static_cast<size_t>(row) * r.width,
                        r.data + static_cast<size_t>(r.height - 1 - row) * r.width, rowBytes);
        std::memcpy(r.data, temporary, rowBytes * r.height);
        std::free(temporary);
    }
    return 0;
}

int SampleKernelTable::Free() {
    for (KernelRecord& r : records) {
        std::free(r.data);
        // Nulling makes a repeated Free harmless; the static instances start zeroed, so the first
        // Build can call it too.
        r.data = nullptr;
    }
    std::free(table);
    table = nullptr;
    return 0;
}

namespace {
SampleKernelTable firstInstance{};
SampleKernelTable secondInstance{};

KernelRecord* RecordOf(SampleKernelTable& instance, int i) {
    return (i >= 0 && i < kSampleKernelCount) ? &instance.records[i] : nullptr;
}
}  // namespace

namespace TWKernelLib {

CTWKernelLibManager2::~CTWKernelLibManager2() = default;
int CTWKernelLibManager2::BuildKernelTable() { return firstInstance.Build(); }
int CTWKernelLibManager2::FlipKernelTable() { return firstInstance.Flip(); }
int CTWKernelLibManager2::FreeKernelTable() { return firstInstance.Free(); }
KernelRecord** CTWKernelLibManager2::Table() { return firstInstance.table; }
KernelRecord* CTWKernelLibManager2::Record(int i) { return RecordOf(firstInstance, i); }

}  // namespace TWKernelLib

namespace TWKernelLibTransv {

CTWKernelLibManager2Transv::~CTWKernelLibManager2Transv() = default;
int CTWKernelLibManager2Transv::BuildKernelTable() { return secondInstance.Build(); }
int CTWKernelLibManager2Transv::FlipKernelTable() { return secondInstance.Flip(); }
int CTWKernelLibManager2Transv::FreeKernelTable() { return secondInstance.Free(); }
KernelRecord** CTWKernelLibManager2Transv::Table() { return secondInstance.table; }
KernelRecord* CTWKernelLibManager2Transv::Record(int i) { return RecordOf(secondInstance, i); }

}  // namespace TWKernelLibTransv
