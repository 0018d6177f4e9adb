#include "kernel_library/image_patch_library.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "patch_data/image_patch_loaders.h"
#include "platform/vector_math/abs_difference_sum.h"

namespace {

ImagePatchEntry** registry = nullptr;
int entryCount = 0;
int nextFreeSlot = 0;

constexpr double kMatchThreshold = 18.0;

bool HasData(const ImagePatchEntry* e) { return e && e->data && e->width > 0 && e->height > 0 && e->slices > 0; }

size_t SliceSize(const ImagePatchEntry* e) { return static_cast<size_t>(e->width) * e->height; }

// Smallest sum of absolute differences between the w x h patch and any window of the plane that
// is below best (best itself when none is). A window is abandoned as soon as its running sum
// exceeds best. Compiled for AVX2 and for plain x86-64, chosen at load time; both give the same
// sums because the partial sums are taken in the same order.
__attribute__((target_clones("avx2", "default"))) double BestWindowSum(const double* plane, int width, int height,
                                                                       const double* patch, int w, int h, double best) {
    for (int y = 0; y <= height - h; ++y) {
        for (int x = 0; x <= width - w; ++x) {
            const double* window = plane + static_cast<size_t>(y) * width + x;
            double sum = 0.0;
            for (int j = 0; j < h; ++j) {
                sum += vector_math::SumAbsDifference(w, window + static_cast<size_t>(j) * width,
                                                     patch + static_cast<size_t>(j) * w);
                if (best < sum) break;  // cannot beat the best window any more
            }
            if (sum < best) best = sum;
        }
    }
    return best;
}

}  // namespace

namespace TWKernelLibTransv {

CTWImagePatchTransvLibManager::~CTWImagePatchTransvLibManager() = default;

int CTWImagePatchTransvLibManager::CreateRegistry() {
    if (registry) FreeImagePatchLib();  // a second build must not leak the first
    entryCount = kSlotCount;
    nextFreeSlot = 0;
    registry = static_cast<ImagePatchEntry**>(std::calloc(kSlotCount, sizeof(ImagePatchEntry*)));
    return registry ? 0 : -1;
}

int CTWImagePatchTransvLibManager::BuildImagePatchLib() {
    if (CreateRegistry() != 0) return 0;  // no registry: every lookup finds nothing
    LoadImagePatchGroup1();
    LoadImagePatchGroup2();
    LoadImagePatchGroup3();
    LoadImagePatchGroup4();
    LoadImagePatchGroup5();
    LoadImagePatchGroup6();
    LoadImagePatchGroup7();
    LoadImagePatchGroup8();
    LoadImagePatchGroup9();
    return RotateImagePatches();
}

int CTWImagePatchTransvLibManager::FreeImagePatchLib() {
    if (!registry) return 0;
    for (int s = 0; s < entryCount; ++s) {
        ImagePatchEntry* e = registry[s];
        if (e && e->data) {
            std::free(e->data);
            e->data = nullptr;
        }
    }
    std::free(registry);
    registry = nullptr;
    return 0;
}

int CTWImagePatchTransvLibManager::RotateImagePatches() {
    if (!registry) return 0;
    for (int s = 0; s < entryCount; ++s) {
        ImagePatchEntry* e = registry[s];
        if (!HasData(e)) continue;
        const int w = e->width, h = e->height;
        std::vector<double> turned(SliceSize(e));
        for (int slice = 0; slice < e->slices; ++slice) {
            double* p = e->data + slice * SliceSize(e);
            // Row k, column i of the slice goes to row W - 1 - i, column k of a slice that is H wide.
            for (int k = 0; k < h; ++k)
                for (int i = 0; i < w; ++i)
                    turned[static_cast<size_t>(w - 1 - i) * h + k] = p[static_cast<size_t>(k) * w + i];
            std::memcpy(p, turned.data(), SliceSize(e) * sizeof(double));
        }
        // The turned slice is H wide and W high; the sizes only differ for non-square patches.
        e->width = h;
        e->height = w;
    }
    return 0;
}

int CTWImagePatchTransvLibManager::FlipImagePatches() {
    if (!registry) return 0;
    for (int s = 0; s < entryCount; ++s) {
        ImagePatchEntry* e = registry[s];
        if (!HasData(e)) continue;
        const size_t rowBytes = static_cast<size_t>(e->width) * sizeof(double);
        std::vector<double> flipped(SliceSize(e));
        for (int slice = 0; slice < e->slices; ++slice) {
            double* p = e->data + slice * SliceSize(e);
            for (int row = 0; row < e->height; ++row)
                std::memcpy(flipped.data() + static_cast<size_t>(row) * e->width,
                            p + static_cast<size_t>(e->height - 1 - row) * e->width, rowBytes);
            std::memcpy(p, flipped.data(), SliceSize(e) * sizeof(double));
        }
    }
    return 0;
}

int CTWImagePatchTransvLibManager::FindKernelForImage(ImagePatchMatch* match) {
    if (!match) return 0;
    match->threshold = kMatchThreshold;
    match->kernel = nullptr;
    if (!registry) return 0;  // before start-up or after tear-down: nothing to find
    KernelRecord* candidate = nullptr;
    for (int s = 0; s < entryCount; ++s) {
        match->entry = registry[s];
        if (!MatchImagePatch(match)) continue;
        if (!candidate) {
            candidate = match->entry->kernel;
        } else if (match->entry->kernel != candidate) {
            candidate = nullptr;  // two different kernels: the image is ambiguous
            break;
        }
    }
    match->entry = nullptr;
    match->kernel = candidate;
    return 0;
}

int CTWImagePatchTransvLibManager::MatchImagePatch(ImagePatchMatch* match) {
    if (!match || !match->image || !HasData(match->entry)) return 0;
    const ImagePatchEntry* e = match->entry;
    const int w = e->width, h = e->height;
    const int width = match->width, height = match->height;
    if (match->channels <= 0 || width < w || height < h) return 0;  // no window

    const double threshold = match->threshold;
    double best = threshold + 1.0;
    const size_t planeSize = static_cast<size_t>(width) * height;
    for (int c = 0; c < match->channels; ++c)
        best = BestWindowSum(match->image + c * planeSize, width, height, e->data, w, h, best);
    return best < threshold ? 1 : 0;
}

int CTWImagePatchTransvLibManager::RegisterImagePatch(ImagePatchEntry* entry) {
    if (!registry || nextFreeSlot < 0 || nextFreeSlot >= entryCount) return -1;
    registry[nextFreeSlot] = entry;
    return nextFreeSlot++;
}

ImagePatchEntry* CTWImagePatchTransvLibManager::Slot(int slot) {
    if (!registry || slot < 0 || slot >= entryCount) return nullptr;
    return registry[slot];
}

ImagePatchEntry* CTWImagePatchTransvLibManager::ReplaceSlot(int slot, ImagePatchEntry* entry) {
    if (!registry || slot < 0 || slot >= entryCount) return nullptr;
    ImagePatchEntry* previous = registry[slot];
    registry[slot] = entry;
    return previous;
}

int CTWImagePatchTransvLibManager::EntryCount() { return entryCount; }

int CTWImagePatchTransvLibManager::NextFreeSlot() { return nextFreeSlot; }

bool CTWImagePatchTransvLibManager::IsBuilt() { return registry != nullptr; }

}  // namespace TWKernelLibTransv
