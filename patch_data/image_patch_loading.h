// What the nine generated patch loaders share: the value of a stored grey level and the steps
// that turn a loader's level tables into registry entries.
//
// ImagePatchValue(k): grey level k (0..255) divided by 255 and rounded to five decimals, as the
// nearest double (10 gives 0.03922, 181 gives 0.7098); equal levels give identical doubles.
//
// AppendImagePatches: for each of count patches, in order, stages its 64 x 64 values (row r,
// column c at r * 64 + c, as loaded, before the library's quarter turn), sets the entry to width
// 64, height 64, one slice and the record of its sample kernel in the second instance, gives it
// a new heap array holding a copy of the values (owned by the library from then on) and
// appends it at the registry's next free slot. The entries must be records that outlive the
// registry. A patch whose array cannot be allocated is appended without data (it never
// matches); one that finds no free slot, or no registry, leaves its entry as it is and is not
// appended. Returns 0.
#pragma once

#include "kernel_library/image_patch_library.h"

constexpr int kImagePatchSide = 64;
constexpr int kImagePatchSize = kImagePatchSide * kImagePatchSide;

double ImagePatchValue(int level);

int AppendImagePatches(const unsigned char (*levels)[kImagePatchSize], const int* kernelIndices,
                       ImagePatchEntry* entries, int count);
