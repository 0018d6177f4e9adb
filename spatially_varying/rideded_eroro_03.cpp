/*
 * Calibrates a lattice of locations and writes each kernel to disk rather than into a grid.
 * CalibrateSparseGrid lists the columns once, lets the inherited PrepareCalibration check the
 * setup, then has CalibrateRow fill a buffer of one row that is saved and reused for the next.
 * Memory for kernels therefore does not grow with the number of rows, and a run that stops early
 * leaves the files of its finished rows.
 */
#include "spatially_varying/rideded_eroro_03.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engines/located_kernels/okf_kernel_file.h"
#include "foundation/array_normalization.h"
#include "foundation/integer_name_format.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"

// With kernels null, the inherited CalibrateAllPixels refuses to run on this object.
int CRidededEroro_03::SetKernelSize(int kW, int kH) {
    kernelWidth = kW;
    kernelHeight = kH;
    std::free(kernels);
    kernels = nullptr;
    return 0;
}

int CRidededEroro_03::SaveOkfFile(const double* kernel, int kW, int kH, const char* name) {
    return WriteOkfFile(kernel, kW, kH, name);
}

int CRidededEroro_03::LoadOkfFile(double* kernel, int capacity, int* kW, int* kH, const char* name) {
    return ReadOkfFile(kernel, capacity, kW, kH, name);
}

int CRidededEroro_03::CalibrateSparseGrid(int sampleBudget, const double* initialKernel, int xStep, int yStep,
                                          int startRow, int rowCount) {
    if (xStep < 1 || yStep < 1) {
        std::printf("Cannot calibrate a lattice with steps %d x %d.\n", xStep, yStep);
        return -1;
    }
    if (!distortedFiles) {
        std::printf("Cannot calibrate: an image set or its cache is missing.\n");
        return -1;
    }
    // A width of 100 with a step of 30 gives 15, 45 and 75. A step of 300 starts at 150, beyond
    // the picture, and leaves the list empty, so no kernel is written.
    std::vector<int> xs;
    // Positions step in 64 bits: a step may be as large as an int.
    for (int64_t x = xStep / 2; x < width; x += xStep) xs.push_back(static_cast<int>(x));
    std::vector<double> solveInitial;
    int levels = 1, team = 1;
    if (int failed =
            PrepareCalibration(sampleBudget, initialKernel, static_cast<int>(xs.size()), &solveInitial, &levels, &team))
        return failed;
    const int n = kernelWidth * kernelHeight;
    // A set 1 .. 30 with 21 x 21 kernels gives "_kernel_saves_calib_001-030_[021x021]_".
    const std::string folder = FormatIntegerName("_kernel_saves_calib_%03d-%03d_[%03dx%03d]_", distortedFiles->first,
                                                 distortedFiles->last, kernelWidth, kernelHeight);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) {
        std::printf("Cannot create the folder %s.\n", folder.c_str());
        return -1;
    }

    // With yStep 30, startRow 0 and rowCount 2, the first row is 15 and the end 75, so rows 15 and
    // 45 are done. A startRow of 100 begins at 100 itself, not at the next multiple from 15, which
    // would be 105.
    const int firstRow = std::max(startRow, yStep / 2);
    const int endRow =
        rowCount == -1
            ? height
            : static_cast<int>(std::min<long long>(firstRow + static_cast<long long>(yStep) * rowCount, height));
    std::vector<double> row(xs.size() * static_cast<size_t>(n));
    for (int64_t scanned = firstRow; scanned < endRow; scanned += yStep) {
        const int y = static_cast<int>(scanned);
        std::printf("row scaned %04d\n", y);
        if (int failed = CalibrateRow(y, xs.data(), static_cast<int>(xs.size()), sampleBudget, solveInitial.data(),
                                      levels, team, row.data()))
            return failed;
        for (size_t i = 0; i < xs.size(); ++i) {
            const int x = xs[i];
            if ((x + 1) % 50 == 0) std::printf("column scaned %04d\n", x);
            // The same number CalibrateAllPixels would give this pixel: (45, 15) at width 100 is
            // 1546.
            const int number = y * width + x + 1;
            const double* kernel = row.data() + i * n;
            // Only this copy is scaled for viewing; the .okf file below receives the kernel as
            // estimated.
            MallocArray<double> picture(NormalizeArrayCopy(const_cast<double*>(kernel), n, 2, 0));
            const std::string base = folder + "/" + FormatIntegerName("glassKernelSave_%08d_%03d_%03d", number, x, y);
            // The picture save prints its own message when it fails.
            if (picture)
                CMySimpleImageIO::SaveImagePlanesA(picture.get(), kernelWidth, kernelHeight, 1,
                                                   (base + ".png").c_str());
            // The .okf file is the only lasting copy of the unscaled kernel, so failing to write
            // it ends the run, while a failed picture does not.
            if (SaveOkfFile(kernel, kernelWidth, kernelHeight, (base + ".okf").c_str()) < 0) {
                std::printf("Cannot write the kernel file %s.okf.\n", base.c_str());
                return -1;
            }
        }
    }
    return 0;
}
