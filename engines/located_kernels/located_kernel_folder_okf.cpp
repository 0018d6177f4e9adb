// The located-kernel holder filled from a calibrated lattice of .okf files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engines/located_kernels/located_kernel_folder.h"
#include "engines/located_kernels/okf_kernel_file.h"
#include "foundation/integer_name_format.h"
#include "platform/console/process_memory.h"

int CSpVarKernelDeconvAdapterSimple1::LoadOkfKernelGrid(const char* folder, int width, int height, int kW, int kH,
                                                        int xStep, int yStep, int* count) {
    if (!folder || !count || width < 1 || height < 1 || kW < 1 || kH < 1 || xStep < 1 || yStep < 1 ||
        static_cast<int64_t>(kW) * kH > INT32_MAX || static_cast<int64_t>(width) * height >= INT32_MAX) {
        std::printf("Cannot read a kernel lattice with steps %d x %d and kernels of %d x %d over %d x %d pixels.\n",
                    xStep, yStep, kW, kH, width, height);
        return -1;
    }
    const int x0 = xStep / 2, y0 = yStep / 2;
    const int64_t columns = x0 < width ? (width - x0 - 1) / xStep + 1 : 0;
    const int64_t rows = y0 < height ? (height - y0 - 1) / yStep + 1 : 0;
    const int64_t n = columns * rows, size = static_cast<int64_t>(kW) * kH;
    // The locations and kernels of the lattice must fit the machine before either is made.
    if (!console::FitsTheMachine(static_cast<double>(n) *
                                 (2.0 * sizeof(int) + static_cast<double>(size) * sizeof(double)))) {
        std::printf(
            "Cannot read a kernel lattice of %lld locations of %d x %d: it needs more memory than the machine "
            "has.\n",
            static_cast<long long>(n), kW, kH);
        return -1;
    }
    int* newLocations = static_cast<int*>(std::calloc(static_cast<size_t>(2 * n > 0 ? 2 * n : 1), sizeof(int)));
    double* newKernels =
        static_cast<double*>(std::calloc(static_cast<size_t>(n * size > 0 ? n * size : 1), sizeof(double)));
    if (!newLocations || !newKernels) {
        std::free(newLocations);
        std::free(newKernels);
        std::printf("Not enough memory for a kernel lattice of %lld locations.\n", static_cast<long long>(n));
        return -1;
    }
    int visited = 0;
    // The positions step in 64 bits: a step may be as large as an int.
    for (int64_t row = y0; row < height; row += yStep) {
        const int y = static_cast<int>(row);
        std::printf("row scaned %04d\n", y);
        for (int64_t column = x0; column < width; column += xStep) {
            const int x = static_cast<int>(column);
            const std::string name = std::string(folder) + "/" +
                                     FormatIntegerName("glassKernelSave_%08d_%03d_%03d.okf", y * width + x + 1, x, y);
            double* slot = newKernels + visited * size;
            int fileW = 0, fileH = 0;
            const int read = ReadOkfFile(slot, static_cast<int>(size), &fileW, &fileH, name.c_str());
            if (read == -1) std::printf("Cannot open file %s.\n", name.c_str());
            if (read == 0 && (fileW != kW || fileH != kH)) {
                std::printf("The kernel file %s holds a %d x %d kernel, not %d x %d.\n", name.c_str(), fileW, fileH, kW,
                            kH);
                std::memset(slot, 0, sizeof(double) * static_cast<size_t>(size));
            }
            newLocations[visited] = x;
            newLocations[n + visited] = y;
            ++visited;
        }
    }
    std::printf("%d == %d ?", static_cast<int>(n), visited);
    std::free(locations);
    std::free(kernels);
    locations = newLocations;
    kernels = newKernels;
    locationCount = visited;
    kernelWidth = kW;
    kernelHeight = kH;
    *count = visited;
    return 0;
}
