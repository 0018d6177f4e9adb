// The .skl reader. Promises: an accepted file passes the solvers' matrix check, holds finite
// values only, has exactly the size its counts need, and writes back to the same bytes; a
// refused file leaves the record as it was.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engines/located_kernels/located_kernel_folder.h"
#include "fuzz/support/fuzz_target.h"
#include "spatially_varying/spv_kernel_manager.h"

FUZZ_TARGET(const uint8_t* data, size_t size) {
    const std::string path = ScratchFile("input.skl", data, size);
    if (path.empty()) return 0;
    SpvKernel kernel{};
    kernel.imageWidth = -7;
    std::string reason;
    const int result = CSpvKernelManager::LoadSklFile(path.c_str(), &kernel, &reason);
    if (result != 0) {
        FUZZ_EXPECT(result == -1 && !reason.empty());
        FUZZ_EXPECT(kernel.imageWidth == -7 && kernel.matrix.values == nullptr && kernel.matrix.rowIndex == nullptr);
        return 0;
    }
    const CsrMatrix& m = kernel.matrix;
    FUZZ_EXPECT(CheckCsrMatrix(&m));
    for (int e = 0; e < m.nnz; ++e) FUZZ_EXPECT(std::isfinite(m.values[e]));
    FUZZ_EXPECT(size == 28 + 12 * size_t(m.nnz) + 4 * (size_t(m.rows) + 1));

    const std::string copy = ScratchPath("copy.skl");
    FUZZ_EXPECT(CSpvKernelManager::SaveSklFile(copy.c_str(), &kernel) == 0);
    const FuzzBytes written = ReadWholeFile(copy);
    FUZZ_EXPECT(written.size() == size && std::memcmp(written.data(), data, size) == 0);
    ReleaseCsrArrays(&kernel.matrix);
    return 0;
}

// Matrices made by the located-kernel builder and the empty matrix, written by the .skl writer.
FUZZ_SEEDS() {
    std::vector<FuzzBytes> seeds;
    auto save = [&seeds](SpvKernel* kernel) {
        const std::string path = ScratchPath("seed.skl");
        if (CSpvKernelManager::SaveSklFile(path.c_str(), kernel) == 0) seeds.push_back(ReadWholeFile(path));
    };
    const struct { int width, height, side; } shapes[] = {{1, 1, 1}, {4, 3, 3}, {6, 5, 3}, {3, 2, 5}};
    for (const auto& shape : shapes) {
        std::vector<double> kernel(size_t(shape.side) * shape.side, 1.0 / (shape.side * shape.side));
        const int location[2] = {shape.width / 2, shape.height / 2};
        SpvKernel spv{};
        spv.imageWidth = shape.width;
        spv.imageHeight = shape.height;
        spv.kernelWidth = spv.kernelHeight = shape.side;
        if (BuildBlurMatrixFromLocalKernels(shape.width, shape.height, shape.side, shape.side, 1, location,
                                            kernel.data(), &spv.matrix) == 0)
            save(&spv);
        ReleaseCsrArrays(&spv.matrix);
    }
    int rowStarts[2] = {1, 1};
    SpvKernel empty{};
    empty.matrix.rows = empty.matrix.cols = 1;
    empty.matrix.rowIndex = rowStarts;
    save(&empty);
    return seeds;
}
