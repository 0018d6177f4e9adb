/*
 * Runs the grid-to-sparse-record loader on one fixed file and prints the four sizes it stored; the
 * matrix entries are not looked at.
 */
#include "spatially_varying/spv_kernel_manger_tester.h"

#include <cstdio>
#include <memory>
#include <string>

#include "spatially_varying/rideded_eroro_tester.h"
#include "spatially_varying/spv_kernel_manager.h"

int CSpvKernelMangerTester::TestLoadSgtAsSpvKernel() {
    // Frees the record and its arrays on every return path. DestroySpvKernel nulls only this local
    // copy of the pointer.
    struct Destroyer {
        void operator()(SpvKernel* kernel) const { CSpvKernelManager::DestroySpvKernel(&kernel); }
    };
    std::unique_ptr<SpvKernel, Destroyer> kernel(CSpvKernelManager::CreateSpvKernel());
    if (!kernel) {
        std::printf("Not enough memory for a sparse kernel record.\n");
        return -2;
    }
    const std::string name = std::string(CRidededEroroTester::kTrainingFolder) + "glassKernelSaveFile_45x45_v1.sgt";
    if (int failed = CSpvKernelManager::LoadSgtAsSpvKernel(name.c_str(), kernel.get())) return failed;
    std::printf("Image size [%d x %d], kernel size [%d x %d].\n", kernel->imageWidth, kernel->imageHeight,
                kernel->kernelWidth, kernel->kernelHeight);
    return 0;
}
