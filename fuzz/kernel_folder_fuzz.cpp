// A whole tarnvik run on a located-kernel folder made from the input: four bytes choose the
// kernel width and height (1 to 6) and the image width and height (1 to 40), the rest, split at
// NUL bytes, gives "locations.dat" and "kernel1.dat", "kernel2.dat", ... Promises: a run that
// succeeds leaves a .skl file that the restoration side reads (sound matrix, finite values) for
// exactly the sizes asked; a run that fails leaves no file under the output name and no
// temporary file beside it.
#include <filesystem>
#include <string>
#include <vector>

#include "converter/kernel_folder_converter.h"
#include "fuzz/support/fuzz_target.h"
#include "spatially_varying/spv_kernel_manager.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxKernelFiles = 8;

}  // namespace

FUZZ_TARGET(const uint8_t* data, size_t size) {
    SilenceStandardOutput();
    if (size < 4) return 0;
    const int kW = 1 + data[0] % 6, kH = 1 + data[1] % 6, imW = 1 + data[2] % 40, imH = 1 + data[3] % 40;
    const std::string root = ScratchPath("run");
    std::error_code ec;
    fs::remove_all(root, ec);
    const std::string folder = root + "/kernels";
    fs::create_directories(folder, ec);
    if (ec) return 0;

    std::vector<std::string> files(1);
    for (size_t i = 4; i < size; ++i) {
        if (data[i] == 0) {
            if (files.size() > kMaxKernelFiles) break;
            files.emplace_back();
        } else {
            files.back().push_back(static_cast<char>(data[i]));
        }
    }
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string name = f == 0 ? "locations.dat" : "kernel" + std::to_string(f) + ".dat";
        if (std::FILE* out = std::fopen((folder + "/" + name).c_str(), "wb")) {
            std::fwrite(files[f].data(), 1, files[f].size(), out);
            std::fclose(out);
        }
    }

    const std::string output = root + "/blur.skl";
    std::string arguments[7] = {
        "tarnvik", std::to_string(kW), std::to_string(kH), std::to_string(imW), std::to_string(imH), output, folder};
    char* argv[7];
    for (int i = 0; i < 7; ++i) argv[i] = &arguments[i][0];
    const int result = RunKernelFolderConverter(7, argv);

    size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
        (void)entry;
        ++entries;
    }
    if (result != 0) {
        FUZZ_EXPECT(result < 0);
        FUZZ_EXPECT(!fs::exists(output) && entries == 1);  // the kernel folder alone
        return 0;
    }
    FUZZ_EXPECT(entries == 2);
    SpvKernel spv{};
    std::string reason;
    FUZZ_EXPECT(CSpvKernelManager::LoadSklFile(output.c_str(), &spv, &reason) == 0);
    FUZZ_EXPECT(spv.imageWidth == imW && spv.imageHeight == imH && spv.kernelWidth == kW && spv.kernelHeight == kH);
    FUZZ_EXPECT(spv.matrix.rows == imW * imH && spv.matrix.cols == imW * imH);
    ReleaseCsrArrays(&spv.matrix);
    return 0;
}

// Folders as tarnvik's users write them: locations on two lines or one, normalised and
// unnormalised kernels, a blank kernel, a missing kernel file.
FUZZ_SEEDS() {
    std::vector<FuzzBytes> seeds;
    auto add = [&seeds](int kW, int kH, int imW, int imH, const std::vector<std::string>& files) {
        FuzzBytes seed = {uint8_t(kW - 1), uint8_t(kH - 1), uint8_t(imW - 1), uint8_t(imH - 1)};
        for (size_t f = 0; f < files.size(); ++f) {
            if (f > 0) seed.push_back(0);
            seed.insert(seed.end(), files[f].begin(), files[f].end());
        }
        seeds.push_back(seed);
    };
    add(1, 1, 4, 3, {"1\n1\n", "1\n"});
    add(3, 3, 10, 10,
        {"2 8 2 8 5\n2 2 8 8 5\n", "0 0 0\n1 1 0\n0 0 0\n", "0 1 0\n0 1 0\n0 0 0\n", "0 0 0 0 0 0 0 0 0\n",
         "0 0 0\nnan 0 0\n0 0 0\n"});
    add(3, 1, 8, 6, {"2-6,4 1 5 3\n", "0.25;0.5;0.25", "1 1 1", "0.2 0.3 0.5\n"});
    add(5, 5, 16, 12,
        {"3 13\n6 6\n",
         "0.04 0.04 0.04 0.04 0.04\n0.04 0.04 0.04 0.04 0.04\n"
         "0.04 0.04 0.04 0.04 0.04\n0.04 0.04 0.04 0.04 0.04\n0.04 0.04 0.04 0.04 0.04\n",
         "0 0 1 0 0\n"});
    return seeds;
}
