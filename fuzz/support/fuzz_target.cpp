/*
 * Keeps the two pieces of state that fuzz targets share, a scratch folder and a seed maker, in
 * function-local statics. The folder is made when the first path is asked for, and ScratchPath and
 * ScratchFile name files under it. A target's static initialiser hands over its seed maker before
 * main runs, and the replay driver calls it later through MakeFuzzSeeds.
 */
#include "fuzz/support/fuzz_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

// The scratch folder, made on first use and removed at normal exit.
class ScratchFolder {
public:
    ScratchFolder() {
        // In memory where the machine offers it: every input is written to a file.
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                ? std::filesystem::path("/dev/shm")
                : std::filesystem::temp_directory_path();
        std::string pattern = (base / "restoration-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in pattern with the name it made, so path_ is set only when a
        // folder exists and stays empty otherwise.
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& ScratchFolderPath() {
    static ScratchFolder folder;
    return folder.path();
}

FuzzSeedMaker& SeedMaker() {
    static FuzzSeedMaker maker = nullptr;
    return maker;
}

}  // namespace

void FuzzFailure(const char* promise, const char* file, int line) {
    std::fprintf(stderr, "Broken promise at %s:%d: %s\n", file, line, promise);
    std::fflush(stderr);
    // abort runs no static destructors, so the scratch folder stays on disk with whatever was
    // written to it.
    std::abort();
}

std::string ScratchPath(const std::string& name) { return ScratchFolderPath() + "/" + name; }

std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return std::string();
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write, and it can report an
    // error from flushing buffered bytes.
    if (std::fclose(file) != 0 || !written) return std::string();
    return path;
}

FuzzBytes Prefixed(uint8_t first, const FuzzBytes& rest) {
    FuzzBytes bytes(rest.size() + 1);
    bytes[0] = first;
    std::copy(rest.begin(), rest.end(), bytes.begin() + 1);
    return bytes;
}

FuzzBytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return FuzzBytes(std::istreambuf_iterator<char>(in), {});
}

void SilenceStandardOutput() {
    static bool silenced = false;
    if (silenced) return;
    // Set before the attempt, so a failed reopening is reported once and not tried again.
    silenced = true;
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) std::fprintf(stderr, "Standard output stays open.\n");
}

bool RegisterFuzzSeeds(FuzzSeedMaker maker) {
    SeedMaker() = maker;
    return true;
}

std::vector<FuzzBytes> MakeFuzzSeeds() { return SeedMaker() ? SeedMaker()() : std::vector<FuzzBytes>(); }
