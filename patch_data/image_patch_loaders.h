// The nine loaders of the built-in image patches, generated with their data by
// tools/make_image_patches.cpp (image_patch_loaders_group1.cpp ... group9.cpp). The library's
// build calls them once each, in this order, on a new registry. Each appends its patches, in
// slot order, at the registry's next free slot (patch_data/image_patch_loading.h): data a new
// heap array of 4096 values (64 rows of 64 grey levels / 255 to five decimals, as loaded, before
// the quarter turn) owned by the library, width 64, height 64, slices 1, and kernel the record
// of its sample kernel in the second instance (CTWKernelLibManager2Transv::Record), which the
// loaders never read. The patch values are synthetic. All return 0.
//
//   group 1: slots 0-3   (kernels 0, 0, 0, 1)     group 6: slots 20-23 (kernels 6, 7, 7, 8)
//   group 2: slots 4-7   (kernels 1, 1, 2, 2)     group 7: slots 24-27 (kernels 8, 8, 9, 9)
//   group 3: slots 8-11  (kernels 2, 3, 3, 4)     group 8: slots 28-31 (kernels 11, 11, 11, 13)
//   group 4: slots 12-15 (kernels 4, 4, 4, 5)     group 9: slots 32-33 (kernels 13, 14)
//   group 5: slots 16-19 (kernels 5, 5, 6, 6)
#pragma once

int LoadImagePatchGroup1();
int LoadImagePatchGroup2();
int LoadImagePatchGroup3();
int LoadImagePatchGroup4();
int LoadImagePatchGroup5();
int LoadImagePatchGroup6();
int LoadImagePatchGroup7();
int LoadImagePatchGroup8();
int LoadImagePatchGroup9();
