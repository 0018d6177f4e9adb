/*
 * Runs the conversion as a straight chain: read locations and kernels into a holder, repair the
 * kernels there, build the sparse blur matrix from them and save it. The holder owns the kernel
 * data until the function returns, while the matrix arrays are released by hand on each path after
 * the build. Each stage prints its timing before its result is tested, so a failed stage still
 * closes its progress line.
 */
#include "converter/kernel_folder_converter.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engines/located_kernels/located_kernel_folder.h"
#include "foundation/sparse_matrix_manager.h"
#include "platform/console/elapsed_timer.h"
#include "spatially_varying/spv_kernel_manager.h"

namespace {

void PrintTiming(const console::ElapsedTimer& timer) {
    std::printf("\t Done. Computational time: %f.\n", timer.Seconds());
}

}  // namespace

int RunKernelFolderConverter(int argumentCount, char** arguments) {
    if (argumentCount != 7) {
        std::printf(kKernelFolderConverterArguments.usage, arguments[0]);
        return -1;
    }
    console::ArgumentValues values;
    if (!values.Read(kKernelFolderConverterArguments, argumentCount, arguments)) return -1;
    const int kW = static_cast<int>(values.Integer(1)), kH = static_cast<int>(values.Integer(2));
    const int imW = static_cast<int>(values.Integer(3)), imH = static_cast<int>(values.Integer(4));
    const char* outputName = arguments[5];
    const char* folder = arguments[6];
    const std::string locationsPath = LocationsFileInFolder(folder);

    CSpVarKernelDeconvAdapterSimple1 holder;

    std::printf("Loading kernels...\n");
    console::ElapsedTimer timer;
    // Each reading step runs only if the one before returned 0; the kernel size is set before any
    // kernel is read.
    int result = holder.SetKernelSize(kW, kH);
    if (result == 0) result = holder.ReadKernelLocations(locationsPath.c_str());
    // A locations file that reads well but lists nothing is turned into a failure here, so the
    // later stages have at least one kernel.
    if (result == 0 && holder.locationCount == 0) {
        std::printf("No kernel location in %s.\n", locationsPath.c_str());
        result = -1;
    }
    const int count = holder.locationCount;
    if (result == 0) {
        // Kernel files are numbered from 1, so ids 1 to count match the order of the locations.
        result = holder.ReadLocalKernels([folder](int id) { return KernelFileInFolder(folder, id); }, 1, count);
    }
    PrintTiming(timer);
    if (result < 0) return -1;

    std::printf("Checking location kernels...\n");
    timer.Restart();
    result = RepairInvalidKernels(count, holder.locations, holder.kernels, kW, kH,
                                  /*printInfo=*/false);
    if (result < 0) std::printf("No valid kernel in %s.\n", folder);
    PrintTiming(timer);
    if (result < 0) return -1;

    std::printf("Converting local kernels into a sparse matrix...\n");
    timer.Restart();
    SpvKernel spv;
    spv.imageWidth = imW;
    spv.imageHeight = imH;
    spv.kernelWidth = kW;
    spv.kernelHeight = kH;
    // Cleared before the build so that the release on the failure path sees defined pointers even
    // if nothing was allocated.
    CTWSparseMatrixManager::ZeroMatrix(&spv.matrix);
    // Zero-based columns and bottom-up rows; the file counts y from the top row.
    std::vector<int> coordinates(2 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Both arrays hold all x values first, then all y values. With imH = 100, location (1, 1)
        // becomes column 0 and row 99, and y = 100 becomes row 0.
        coordinates[i] = holder.locations[i] - 1;
        coordinates[count + i] = imH - holder.locations[count + i];
    }
    result = BuildBlurMatrixFromLocalKernels(imW, imH, kW, kH, count, coordinates.data(), holder.kernels, &spv.matrix);
    PrintTiming(timer);
    if (result < 0) {
        ReleaseCsrArrays(&spv.matrix);
        // The builder's code is passed on unchanged, which keeps -2 distinct from the -1 of the
        // other stages.
        return result;
    }

    std::printf("Saving as .skl file (%s)...\n", outputName);
    timer.Restart();
    result = CSpvKernelManager::SaveSklFile(outputName, &spv);
    if (result == -1) {
        std::printf("Cannot create file %s\n", CSpvKernelManager::SklFileName(outputName).c_str());
    }
    PrintTiming(timer);
    ReleaseCsrArrays(&spv.matrix);
    return result < 0 ? -1 : 0;
}
