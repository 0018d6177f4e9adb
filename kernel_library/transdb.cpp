/*
 * Wraps the static library classes in plain C calls and unpacks a lookup's match record into the
 * caller's output pointers.
 */
#include "kernel_library/transdb.h"

#include "kernel_library/image_patch_library.h"
#include "kernel_library/sample_kernel_library.h"

using TWKernelLibTransv::CTWImagePatchTransvLibManager;
using TWKernelLibTransv::CTWKernelLibManager2Transv;

CTransdb::~CTransdb() = default;

// Patch entries hold only the addresses of kernel records, which are static storage, so they can
// be registered before the kernel data exist.
extern "C" int InitTransvLibs() {
    return CTWImagePatchTransvLibManager::BuildImagePatchLib() + CTWKernelLibManager2Transv::BuildKernelTable();
}

extern "C" int FreeTransvLibs() {
    return CTWImagePatchTransvLibManager::FreeImagePatchLib() + CTWKernelLibManager2Transv::FreeKernelTable();
}

extern "C" int QueryKernelByImage(const double* image, int width, int height, int channels, double** kernel,
                                  int* kernelWidth, int* kernelHeight) {
    ImagePatchMatch match{image, width, height, channels, nullptr, 0.0, nullptr};
    CTWImagePatchTransvLibManager::FindKernelForImage(&match);
    // A matched record without data counts as no match, so sizes are not reported without a
    // kernel. Each output pointer may be null.
    const KernelRecord* found = match.kernel && match.kernel->data ? match.kernel : nullptr;
    if (kernel) *kernel = found ? found->data : nullptr;
    if (kernelWidth) *kernelWidth = found ? found->width : -1;
    if (kernelHeight) *kernelHeight = found ? found->height : -1;
    return 0;
}
