// The replay driver of a fuzz target, for builds without libFuzzer (and for writing seeds):
//
//   <reader>_replay [--seeds] [--regressions FOLDER] [file or folder ...]
//       runs the target on the generated seeds (with --seeds), on every file of the regression
//       folder (which may not exist yet) and on every file given or found in a folder given;
//       exits 0 when every input kept the target's promises
//   <reader>_replay --write-seeds FOLDER            writes the seeds as files seed-<n>
//
// A broken promise or a crash ends the process with the target's message, as under the fuzzer.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

void Run(const FuzzBytes& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

int WriteSeeds(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "Cannot create %s\n", folder.c_str());
        return 1;
    }
    const std::vector<FuzzBytes> seeds = MakeFuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = folder + "/seed-" + std::to_string(i);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "Cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "Wrote %zu seeds to %s\n", seeds.size(), folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") return WriteSeeds(argv[2]);
    size_t seeds = 0, files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seeds") {
            for (const FuzzBytes& seed : MakeFuzzSeeds()) {
                Run(seed);
                ++seeds;
            }
            continue;
        }
        std::error_code ec;
        std::vector<fs::path> inputs;
        if (argument == "--regressions" && i + 1 < argc) {
            const std::string folder = argv[++i];
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (fs::is_directory(argument, ec)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(argument, ec))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    inputs.push_back(entry.path());
        } else if (fs::is_regular_file(argument, ec)) {
            inputs.emplace_back(argument);
        } else {
            std::fprintf(stderr, "No such input: %s\n", argument.c_str());
            return 1;
        }
        for (const fs::path& path : inputs) {
            Run(ReadWholeFile(path.string()));
            ++files;
        }
    }
    std::fprintf(stderr, "Replayed %zu seeds and %zu files; every promise kept.\n", seeds, files);
    return 0;
}
