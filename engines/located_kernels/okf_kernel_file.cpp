/*
 * Reads, writes and finds binary kernel files: two 32-bit integers for width and height, then the
 * values as doubles. Reader and writer both pass names through OkfFileName, so they agree on the
 * ending. The reader compares the file's size with its header before allocating, and separates a
 * file it cannot open (-1) from a malformed one (-2). The folder scan judges files by name alone.
 */
#include "engines/located_kernels/okf_kernel_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/integer_name_format.h"
#include "platform/console/output_file.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string OkfFileName(const char* name) {
    std::string s = name ? name : "";
    // The length test keeps size() - 4 from wrapping around on short names. The match is
    // case-sensitive: "a.OKF" becomes "a.OKF.okf".
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".okf") == 0) return s;
    return s + ".okf";
}

int WriteOkfFile(const double* kernel, int kW, int kH, const char* name) {
    if (!kernel || !name || kW < 1 || kH < 1) return -1;
    console::OutputFile out(OkfFileName(name));
    if (!out.ok()) return -1;
    const int32_t header[2] = {kW, kH};
    out.Write(header, sizeof(int32_t), 2);
    out.Write(kernel, sizeof(double), static_cast<size_t>(kW) * static_cast<size_t>(kH));
    return out.Commit() ? 0 : -1;
}

int ReadOkfFile(double* kernel, int capacity, int* kW, int* kH, const char* name) {
    if (!kernel || !kW || !kH || !name) return -1;
    const std::string path = OkfFileName(name);
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return -1;
    const int64_t size = console::FileSizeOf(file.get());
    int32_t header[2];
    if (size < 8 || std::fread(header, sizeof(int32_t), 2, file.get()) != 2) {
        std::printf("The kernel file %s is shorter than its header.\n", path.c_str());
        return -2;
    }
    const int64_t count = static_cast<int64_t>(header[0]) * header[1];
    // count is limited by the file size before 8 * count is formed, so a wild header cannot
    // overflow it. A 3 x 3 kernel needs exactly 80 bytes.
    if (header[0] < 1 || header[1] < 1 || count > size / 8 || size != 8 + 8 * count) {
        std::printf("The kernel file %s holds %lld bytes for a %d x %d kernel.\n", path.c_str(),
                    static_cast<long long>(size), header[0], header[1]);
        return -2;
    }
    if (count > capacity) {
        std::printf("The kernel file %s holds a %d x %d kernel, more than the %d values expected.\n", path.c_str(),
                    header[0], header[1], capacity);
        return -2;
    }
    // Read into a temporary first, so a failed read leaves the caller's kernel untouched;
    // LoadOkfKernelGrid relies on that to keep a slot zero.
    std::vector<double> values(static_cast<size_t>(count));
    if (std::fread(values.data(), sizeof(double), values.size(), file.get()) != values.size()) {
        std::printf("The kernel file %s cannot be read to its end.\n", path.c_str());
        return -2;
    }
    std::copy(values.begin(), values.end(), kernel);
    *kW = header[0];
    *kH = header[1];
    return 0;
}

std::vector<OkfLatticeFile> OkfLatticeFilesIn(const char* folder, int width, int height) {
    std::vector<OkfLatticeFile> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list, and an error midway
    // ends the scan with the files found so far.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        int number = 0, x = 0, y = 0;
        char tail = 0;
        // The final %c takes the k of the ending. sscanf does not report a mismatch in literal
        // text, so only a fourth conversion shows that ".ok" matched.
        if (std::sscanf(name.c_str(), "glassKernelSave_%d_%d_%d.ok%c", &number, &x, &y, &tail) != 4 || x < 0 || y < 0 ||
            x >= width || y >= height)
            continue;
        // The name must be the lattice's own spelling of that pixel (digits, zeros, ending).
        if (name == FormatIntegerName("glassKernelSave_%08d_%03d_%03d.okf", y * width + x + 1, x, y))
            files.push_back({std::string(folder) + "/" + name, x, y});
    }
    return files;
}
