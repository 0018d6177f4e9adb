#include "patch_data/image_patch_loading.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kernel_library/sample_kernel_library.h"

using TWKernelLibTransv::CTWImagePatchTransvLibManager;
using TWKernelLibTransv::CTWKernelLibManager2Transv;

// k * 100000 / 255 never lies half-way between two integers, so the rounding is unambiguous, and
// the division of that integer by 100000 yields the double nearest to the five-decimal number.
double ImagePatchValue(int level) { return std::round(level * 100000.0 / 255.0) / 100000.0; }

int AppendImagePatches(const unsigned char (*levels)[kImagePatchSize], const int* kernelIndices,
                       ImagePatchEntry* entries, int count) {
    double staging[kImagePatchSize];
    for (int p = 0; p < count; ++p) {
        // Without a free slot the entry keeps what it holds (it may still be registered).
        if (!CTWImagePatchTransvLibManager::IsBuilt() ||
            CTWImagePatchTransvLibManager::NextFreeSlot() >= CTWImagePatchTransvLibManager::EntryCount())
            continue;
        for (int i = 0; i < kImagePatchSize; ++i) staging[i] = ImagePatchValue(levels[p][i]);
        ImagePatchEntry& entry = entries[p];
        entry.kernel = CTWKernelLibManager2Transv::Record(kernelIndices[p]);
        entry.width = kImagePatchSide;
        entry.height = kImagePatchSide;
        entry.slices = 1;
        std::free(entry.data);  // still set only when the entry was loaded before in this build
        entry.data = static_cast<double*>(std::malloc(sizeof staging));
        if (entry.data) {
            const size_t values = static_cast<size_t>(entry.slices) * entry.height * entry.width;
            std::memcpy(entry.data, staging, values * sizeof(double));
        }
        CTWImagePatchTransvLibManager::RegisterImagePatch(&entry);
    }
    return 0;
}
