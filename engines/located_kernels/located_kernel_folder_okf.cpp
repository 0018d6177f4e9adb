// The located-kernel holder filled from a calibrated lattice of .okf files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engines/located_kernels/located_kernel_folder.h"
#include "engines/located_kernels/okf_kernel_file.h"
#include "foundation/integer_name_format.h"
#include "platform/console/process_memory.h"

namespace {

const int kLatticeBeyondMemory = -2;
const int kMissingFilesNamed = 10;  // the missing files named one by one; the rest are counted

}  // namespace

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
    // The locations and kernels of the lattice must fit the memory left before either is made.
    // Per location: x and y, the kernel, and whether the folder lists its file.
    const double bytes =
        static_cast<double>(n) * (2.0 * sizeof(int) + 1.0 + static_cast<double>(size) * sizeof(double));
    if (!console::FitsTheMachine(bytes)) {
        std::printf(
            "Cannot read a kernel lattice of %lld locations of %d x %d: it needs %.0f MiB, more memory than is "
            "available (%lld MiB).\n",
            static_cast<long long>(n), kW, kH, bytes / 1048576.0,
            static_cast<long long>(console::MachineMemoryBytes() >> 20));
        return kLatticeBeyondMemory;
    }
    int* newLocations = static_cast<int*>(std::calloc(static_cast<size_t>(2 * n > 0 ? 2 * n : 1), sizeof(int)));
    double* newKernels =
        static_cast<double*>(std::calloc(static_cast<size_t>(n * size > 0 ? n * size : 1), sizeof(double)));
    std::vector<char> listed;
    try {
        listed.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
    }
    if (!newLocations || !newKernels || listed.size() != static_cast<size_t>(n)) {
        std::free(newLocations);
        std::free(newKernels);
        std::printf("Not enough memory for a kernel lattice of %lld locations.\n", static_cast<long long>(n));
        return kLatticeBeyondMemory;
    }
    // One pass over the folder tells which lattice files it holds; only those are opened, so a
    // sparse lattice of a large picture costs no open per missing position.
    for (const OkfLatticeFile& file : OkfLatticeFilesIn(folder, width, height))
        if (file.x % xStep == x0 && file.y % yStep == y0)
            listed[static_cast<size_t>((file.y / yStep) * columns + file.x / xStep)] = 1;
    int visited = 0;
    int64_t missing = 0;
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
            const int read = listed[static_cast<size_t>(visited)]
                                 ? ReadOkfFile(slot, static_cast<int>(size), &fileW, &fileH, name.c_str())
                                 : -1;
            if (read == -1 && ++missing <= kMissingFilesNamed) std::printf("Cannot open file %s.\n", name.c_str());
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
    if (missing > kMissingFilesNamed)
        std::printf("%lld files of the lattice cannot be opened in %s (the first %d named above).\n",
                    static_cast<long long>(missing), folder, kMissingFilesNamed);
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
