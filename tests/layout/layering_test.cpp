// The layering of the source tree: a folder includes only its own layer and the layers below it.
//
//   platform < foundation < kernel_library, patch_data < engines (every family) <
//   spatially_varying < harness, converter < apps
//
// tests/, bench/, tools/ and fuzz/ stand above everything. The check reads every #include "..." of the
// layer folders and names each one that reaches up, or out of the layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* folder;
    int rank;
};

const Layer kLayers[] = {
    {"platform", 0},          {"foundation", 1}, {"kernel_library", 2}, {"patch_data", 2}, {"engines", 3},
    {"spatially_varying", 4}, {"harness", 5},    {"converter", 5},      {"apps", 6},
};

// Includes allowed against the order, each with the reason the design needs it.
struct Exception {
    const char* fromFolder;
    const char* header;
    const char* reason;
};

const Exception kExceptions[] = {
    {"foundation", "kernel_library/filter_bank.h",
     "the surface fitters and edge padders take their kernels from the filter bank, and the Poisson "
     "edge padder stores its caller's kernel in the bank's run-time slot"},
};

int RankOf(const std::string& folder) {
    for (const Layer& layer : kLayers)
        if (folder == layer.folder) return layer.rank;
    return -1;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

bool Excepted(const std::string& fromFolder, const std::string& header) {
    for (const Exception& e : kExceptions)
        if (fromFolder == e.fromFolder && header == e.header) return true;
    return false;
}

// "file:line: includes \"header\" ..." for every include of a layer file that reaches a higher
// layer or a folder outside the layers.
std::vector<std::string> FindLayerViolations(const fs::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> violations;
    for (const Layer& layer : kLayers) {
        const fs::path folder = root / layer.folder;
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) continue;
                const std::string header = match[1];
                const int rank = RankOf(TopFolder(header));
                if (rank >= 0 && rank <= layer.rank) continue;
                if (Excepted(layer.folder, header)) continue;
                violations.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) +
                                     ": includes \"" + header + "\"" +
                                     (rank < 0 ? ", which is outside the layers" : ", a higher layer"));
            }
        }
    }
    return violations;
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(Layering, SourceTreeIncludesOnlyItsOwnAndLowerLayers) {
    const std::vector<std::string> violations = FindLayerViolations(SOURCE_DIR);
    std::string list;
    for (const std::string& v : violations) list += "  " + v + "\n";
    EXPECT_TRUE(violations.empty()) << "Includes that break the layering:\n" << list;
}

TEST(Layering, CatchesIncludesThatReachUpOrOutAndHonoursTheException) {
    TempDir dir;
    const fs::path root = dir.path();
    WriteFile(root / "platform/fft/plan.h", "#pragma once\n#include \"platform/fft/memory.h\"\n");
    WriteFile(root / "platform/fft/plan.cpp", "#include <vector>\n\n  #  include \"foundation/fft_processor.h\"\n");
    WriteFile(root / "foundation/padder.cpp",
              "#include \"kernel_library/filter_bank.h\"\n#include \"kernel_library/sample_kernel_library.h\"\n");
    WriteFile(root / "engines/deconvolution/engine.cpp", "#include \"tests/support/temp_dir.h\"\n");
    WriteFile(root / "apps/deblur/main.cpp", "#include \"spatially_varying/tool.h\"\n#include \"harness/x.h\"\n");

    std::vector<std::string> violations = FindLayerViolations(root);
    std::sort(violations.begin(), violations.end());
    EXPECT_EQ(
        violations,
        (std::vector<std::string>{
            "engines/deconvolution/engine.cpp:1: includes \"tests/support/temp_dir.h\", which is outside the layers",
            "foundation/padder.cpp:2: includes \"kernel_library/sample_kernel_library.h\", a higher layer",
            "platform/fft/plan.cpp:3: includes \"foundation/fft_processor.h\", a higher layer",
        }));
}

}  // namespace
