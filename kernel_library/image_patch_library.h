// The image-patch library: a registry of 34 grey 64 x 64 patches, each standing for one kernel
// of the second sample-kernel instance, and the lookup that finds a patch inside an image.
//
// Build: the registry (34 empty slots) is filled by the nine patch loaders
// (patch_data/image_patch_loaders.h), which append entries in slot order; then every patch is
// turned a quarter turn (new (r, c) = old (c, W - 1 - r)). An empty slot, or an entry without
// data, never matches.
//
// Lookup: a patch is found when some window of some channel plane differs from it by a sum of
// absolute differences below the threshold 18.0 (an almost exact copy). FindKernelForImage scans
// the slots in order: the first match names the candidate kernel; a later match of a different
// kernel record makes the answer none at once. Before the build and after the free every lookup
// finds nothing. Everything is process-wide state built and freed on one thread; lookups only
// read it.
#pragma once

#include "kernel_library/kernel_record.h"

// One registry entry: width x height x slices values (slice after slice, rows with x fastest),
// owned by the library; kernel is borrowed from the second sample-kernel instance.
struct ImagePatchEntry {
    double* data;
    int width;
    int height;
    int slices;
    KernelRecord* kernel;
};

// The lookup's working record: the image (channels planes of width x height samples), the entry
// under test, the threshold, and the kernel found (null for none).
struct ImagePatchMatch {
    const double* image;
    int width;
    int height;
    int channels;
    ImagePatchEntry* entry;
    double threshold;
    KernelRecord* kernel;
};

namespace TWKernelLibTransv {

class CTWImagePatchTransvLibManager {
public:
    static constexpr int kSlotCount = 34;

    virtual ~CTWImagePatchTransvLibManager();

    // Allocates the 34 empty slots, runs the nine loaders in order, turns the patches. A library
    // that is still built is freed first. 0.
    static int BuildImagePatchLib();
    // The first step of the build: frees a library that is still built, sets the entry count to
    // 34 and the next free slot to 0, and allocates the 34 empty slots. 0, or -1 when the
    // registry cannot be allocated (the library then stays unbuilt).
    static int CreateRegistry();
    // Frees every entry's data (nulling it) and the registry; the entry count stays 34. Without a
    // registry it does nothing. 0.
    static int FreeImagePatchLib();
    // Quarter turn of every slice of every filled entry: new (r, c) = old (c, W - 1 - r). 0.
    static int RotateImagePatches();
    // Reverses the row order of every slice of every filled entry (unused by the system). 0.
    static int FlipImagePatches();

    // Scans the slots as described above; the result goes to match->kernel. 0.
    static int FindKernelForImage(ImagePatchMatch* match);
    // 1 when match->entry's first slice lies in the image with a sum of absolute differences
    // below match->threshold, else 0 (also for an empty entry or an image smaller than it).
    static int MatchImagePatch(ImagePatchMatch* match);

    // Loaders: stores entry (null keeps the slot empty) at the next free slot and advances the
    // index. Returns the slot, or -1 (nothing stored) without a registry or when all are taken.
    static int RegisterImagePatch(ImagePatchEntry* entry);
    // The entry in a slot, or null (empty slot, slot out of range, no registry).
    static ImagePatchEntry* Slot(int slot);
    // Puts entry into a built registry's slot and returns the entry it replaces (null when
    // empty); for test patterns. Nothing happens (null) without a registry or out of range.
    static ImagePatchEntry* ReplaceSlot(int slot, ImagePatchEntry* entry);
    // The entry count: 0 before the first build, 34 after it.
    static int EntryCount();
    // The slot the next loader appends at: 0 after CreateRegistry, 34 after a full build.
    static int NextFreeSlot();
    // Whether the registry is allocated (between a build and the next free).
    static bool IsBuilt();
};

}  // namespace TWKernelLibTransv
