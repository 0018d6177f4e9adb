// Loader of image-patch slots 32-33. Their patch data are not part of the build yet, so
// the loader keeps its 2 slots empty (an empty slot never matches and later slots keep their
// numbers); the generated loader with the data replaces this file.
#include "kernel_library/image_patch_library.h"
#include "patch_data/image_patch_loaders.h"

int LoadImagePatchGroup9() {
    for (int i = 0; i < 2; ++i) TWKernelLibTransv::CTWImagePatchTransvLibManager::RegisterImagePatch(nullptr);
    return 0;
}
