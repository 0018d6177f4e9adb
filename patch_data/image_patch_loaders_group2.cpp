// Loader of image-patch slots 4-7. Their patch data are not part of the build yet, so
// the loader keeps its 4 slots empty (an empty slot never matches and later slots keep their
// numbers); the generated loader with the data replaces this file.
#include "kernel_library/image_patch_library.h"
#include "patch_data/image_patch_loaders.h"

int LoadImagePatchGroup2() {
    for (int i = 0; i < 4; ++i) TWKernelLibTransv::CTWImagePatchTransvLibManager::RegisterImagePatch(nullptr);
    return 0;
}
