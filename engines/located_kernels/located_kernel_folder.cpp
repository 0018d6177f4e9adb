/*
 * Parses located kernels from text files, replaces unusable ones with copies of their neighbours
 * and turns the set into a blur matrix. The holder owns its two tables and swaps in a new one only
 * once it has been allocated. The kernel size must be set before kernels are read, because it
 * fixes how far apart the slots lie. Both repair functions run one shared routine and differ only
 * in their test of a kernel's sum. Repair and matrix building find the closest location through
 * NearestLocationIndex.
 */
#include "engines/located_kernels/located_kernel_folder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engines/located_kernels/nearest_location_index.h"
#include "foundation/integer_name_format.h"
#include "foundation/line_reader.h"
#include "foundation/sparse_row_accumulator.h"
#include "platform/console/output_file.h"
#include "platform/console/process_memory.h"

namespace {

// Closes the file on every return path. unique_ptr calls its deleter only for a non-null pointer,
// so a failed fopen needs no test here.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Splits text in place at any character of separators, skipping empty tokens.
template <typename Visit>
void ForEachToken(char* text, const char* separators, Visit visit) {
    // strtok_r keeps its position in rest and writes a zero over the separator behind each token,
    // so text is used up by the walk. A visitor that returns false ends it early.
    char* rest = nullptr;
    for (char* token = strtok_r(text, separators, &rest); token; token = strtok_r(nullptr, separators, &rest)) {
        if (!visit(token)) return;
    }
}

// The token as a whole number of decimal digits within 0..INT_MAX; false for anything else.
bool WholeNumber(const char* token, int* value) {
    // 64 bits leave room for one step past the limit: v is at most INT_MAX before a digit is
    // added, so the product cannot overflow and the check after it catches the excess. 2147483648
    // is refused at its last digit.
    int64_t v = 0;
    const char* c = token;
    for (; std::isdigit(static_cast<unsigned char>(*c)); ++c) {
        v = v * 10 + (*c - '0');
        if (v > INT_MAX) return false;
    }
    // Refuses a token without a leading digit and one with anything after its digits: "+3" stops
    // at once, "12.5" at the point.
    if (c == token || *c != '\0') return false;
    *value = static_cast<int>(v);
    return true;
}

// Reads one kernel file into slot (kW * kH values, zero-filled by the caller), checks its sum,
// normalises it when the sum is usable and reverses its rows.
void ReadKernelFile(FILE* file, const std::string& name, int id, double* slot, int kW, int kH, char* line) {
    const int64_t capacity = static_cast<int64_t>(kW) * kH;
    int64_t valuesRead = 0;
    int lineNumber = 0;
    for (;;) {
        line[0] = '\0';
        bool cutOff = false;
        int length = ReadTrimmedLine(line, CSpVarKernelDeconvAdapterSimple1::kKernelLineBufferSize, file, &cutOff);
        ++lineNumber;
        // A cut-off line is dropped whole, before it is split, so a number broken at the buffer's
        // end never reaches the slot.
        if (cutOff) {
            std::printf("Line %d of %s is longer than %d characters; reading stops there.\n", lineNumber, name.c_str(),
                        CSpVarKernelDeconvAdapterSimple1::kKernelLineBufferSize - 1);
            break;
        }
        if (length <= 0) break;
        ForEachToken(line, " ,;", [&](char* token) {
            // Values past the capacity are counted but not stored. That keeps the write inside the
            // slot and lets the checks below tell a long file from a short one: a tenth value for
            // a 3 x 3 kernel leaves valuesRead at 10 with 9 stored.
            if (valuesRead < capacity) slot[valuesRead] = std::strtod(token, nullptr);
            ++valuesRead;
            return true;
        });
    }
    if (valuesRead > capacity) {
        std::printf(
            " [WARNING] Kernel ID: %d, file holds more than %lld values; the rest is "
            "ignored.\n",
            id, static_cast<long long>(capacity));
    } else if (valuesRead < capacity) {
        std::printf(
            " [WARNING] Kernel ID: %d, file holds %lld values instead of %lld; the rest "
            "is zero.\n",
            id, static_cast<long long>(valuesRead), static_cast<long long>(capacity));
    }

    double sum = 0.0;
    for (int64_t t = 0; t < capacity; ++t) sum += slot[t];
    bool normalise = false;
    // NaN has to be caught before the last branch: it fails the comparison with 1e-10 and would
    // otherwise reach the division. The three error branches leave the values undivided.
    if (std::isnan(sum)) {
        std::printf(" [ERROR] Kernel ID: %d, sum of kernel elements is NAN (%f).\n", id, sum);
    } else if (std::isinf(sum)) {
        std::printf(" [ERROR] Kernel ID: %d, sum of kernel elements is INFINITE (%f).\n", id, sum);
    } else if (std::fabs(sum) < 1e-10) {
        std::printf(" [ERROR] Kernel ID: %d, sum of kernel elements is ZERO (%f).\n", id, sum);
    } else {
        // The tolerance decides only about the warning; the division follows either way. A sum of
        // 2 warns and halves every value, a sum of 1.005 is corrected silently.
        if (std::fabs(sum - 1.0) > 0.01) {
            std::printf(
                " [WARNING] Kernel ID: %d, has not been normalized, sum of kernel "
                "elements is %f.\n",
                id, sum);
        }
        normalise = true;
    }
    if (normalise) {
        for (int64_t t = 0; t < capacity; ++t) slot[t] /= sum;
    }
    // Swaps rows from both ends inwards, from the file's top-first order to bottom-first storage;
    // for kH = 3, rows 0 and 2 change places and row 1 stays. It also runs after an error, so the
    // orientation does not depend on the sum.
    for (int top = 0, bottom = kH - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(slot + static_cast<int64_t>(top) * kW, slot + static_cast<int64_t>(top + 1) * kW,
                         slot + static_cast<int64_t>(bottom) * kW);
    }
}

// One NaN among the values makes the sum NaN, which lets a comparison on the sum reject the
// kernel.
double KernelSum(const double* kernel, int64_t size) {
    double sum = 0.0;
    for (int64_t t = 0; t < size; ++t) sum += kernel[t];
    return sum;
}

// Valid for RepairZeroKernels (NaN fails the comparison).
bool IsNonZeroSum(double sum) { return std::fabs(sum) >= 1e-8; }

// Judges each kernel by its sum and overwrites the rejected ones in place. locations holds count x
// values followed by count y values, and kernel i starts at element i * kW * kH.
template <typename IsValid>
int RepairKernels(int count, const int* locations, double* kernels, int kW, int kH, bool printInfo, IsValid isValid) {
    if (count <= 0) return 0;
    if (!locations || !kernels || kW <= 0 || kH <= 0) return -1;
    const int64_t size = static_cast<int64_t>(kW) * kH;
    // Every flag before any copy, so that a repaired kernel never donates.
    std::vector<char> valid(count);
    bool anyValid = false;
    for (int i = 0; i < count; ++i) {
        valid[i] = isValid(KernelSum(kernels + i * size, size));
        anyValid = anyValid || valid[i];
    }
    // Without a donor the table stays as it is. Leaving here also means that Nearest below cannot
    // answer -1, which would address memory before the table.
    if (!anyValid) return -1;
    const int* xs = locations;
    const int* ys = locations + count;
    // The flags restrict the index to valid kernels, so a donor is never the kernel being repaired
    // and the two memcpy ranges cannot overlap.
    const NearestLocationIndex donors(xs, ys, count, valid.data());
    for (int i = 0; i < count; ++i) {
        if (valid[i]) continue;
        const int donor = donors.Nearest(xs[i], ys[i]);
        // Numbers kernels by slot, counted from 1: slot 0 filled from slot 4 prints 1 and 5. These
        // equal the file ids only when reading began at id 1.
        if (printInfo) std::printf(" [INFO] Kernel ID %d is corrected with Kernel ID %d.\n", i + 1, donor + 1);
        std::memcpy(kernels + i * size, kernels + donor * size, size * sizeof(double));
    }
    return 0;
}

}  // namespace

// The readers allocate with malloc and calloc, hence free. Code that assigns these public pointers
// itself must use the same allocator.
CSpVarKernelDeconvAdapterSimple1::~CSpVarKernelDeconvAdapterSimple1() {
    std::free(locations);
    std::free(kernels);
}

int CSpVarKernelDeconvAdapterSimple1::ReadKernelLocations(const char* fileName) {
    if (!fileName) return -1;
    FileHandle file(std::fopen(fileName, "r"));
    if (!file) {
        std::printf("Cannot open file %s.\n", fileName);
        return -1;
    }
    // No line is longer than the file, so a small file needs no 16 MiB buffer.
    int64_t fileSize = console::FileSizeOf(file.get());
    int64_t bufferSize = kLocationLineBufferSize;
    // The 2 extra bytes keep the buffer non-empty even for an empty file, so line[0] can be
    // written. A 100-byte file gets 102 bytes; a negative size keeps the full buffer.
    if (fileSize >= 0 && fileSize + 2 < bufferSize) bufferSize = fileSize + 2;
    std::vector<char> line(static_cast<size_t>(bufferSize));

    std::vector<int> values;
    bool full = false;
    for (int lineNumber = 1; !full; ++lineNumber) {
        line[0] = '\0';
        bool cutOff = false;
        int length = ReadTrimmedLine(line.data(), static_cast<int>(bufferSize), file.get(), &cutOff);
        if (cutOff) {
            std::printf("Line %d of %s is longer than %d characters; reading stops there.\n", lineNumber, fileName,
                        kLocationLineBufferSize - 1);
            break;
        }
        if (length <= 0) break;
        // The visitor can stop only the token walk, so it records a bad token here and the check
        // after the walk leaves the method.
        bool wholeNumbers = true;
        ForEachToken(line.data(), "- ,", [&](char* token) {
            int value = 0;
            if (!WholeNumber(token, &value)) {
                wholeNumbers = false;
                return false;
            }
            // Tested before the push, so exactly kMaxLocationIntegers values are accepted and the
            // message appears only if another follows. full then ends the line loop as well, and
            // the values read so far are kept.
            if (values.size() >= static_cast<size_t>(kMaxLocationIntegers)) {
                std::printf("%s holds more than %d integers; the rest is ignored.\n", fileName, kMaxLocationIntegers);
                full = true;
                return false;
            }
            values.push_back(value);
            return true;
        });
        if (!wholeNumbers) {
            std::printf("Line %d of %s is not a list of whole numbers.\n", lineNumber, fileName);
            return -1;
        }
    }

    // A file without numbers is no failure: the list stays null and the count becomes 0.
    int* list = nullptr;
    if (!values.empty()) {
        list = static_cast<int*>(std::malloc(values.size() * sizeof(int)));
        if (!list) {
            std::printf("Cannot allocate the locations of %s.\n", fileName);
            return -1;
        }
        std::memcpy(list, values.data(), values.size() * sizeof(int));
    }
    // The old list is freed only after parsing and allocation have succeeded, so the failures
    // above can return without touching the holder.
    std::free(locations);
    locations = list;
    // Seven integers give 3 locations: x in elements 0 to 2, y in 3 to 5, and element 6 unused.
    locationCount = static_cast<int>(values.size() / 2);
    return 0;
}

// Changes only the two size fields. A kernel table that is already loaded keeps its old layout, so
// kernels must be read again after a change of size.
int CSpVarKernelDeconvAdapterSimple1::SetKernelSize(int width, int height) {
    if (width < 1 || height < 1) {
        std::printf("Invalid kernel size %d x %d.\n", width, height);
        return -1;
    }
    // A kernel's values are counted in an int; how many kernels fit is the table's to tell.
    if (static_cast<int64_t>(width) * height > INT32_MAX) {
        std::printf("Invalid kernel size %d x %d: more values than an int counts.\n", width, height);
        return -1;
    }
    kernelWidth = width;
    kernelHeight = height;
    return 0;
}

int CSpVarKernelDeconvAdapterSimple1::ReadLocalKernels(const char* nameFormat, int firstId, int lastId) {
    // The format is checked before it is used, since a further conversion in it would ask for an
    // argument that is not passed.
    if (!IsIntegerNameFormat(nameFormat, 1)) {
        std::printf("Invalid kernel file name format %s.\n", nameFormat ? nameFormat : "(null)");
        return -1;
    }
    std::string format(nameFormat);
    return ReadLocalKernels([&format](int id) { return FormatIntegerName(format.c_str(), id); }, firstId, lastId);
}

int CSpVarKernelDeconvAdapterSimple1::ReadLocalKernels(const KernelFileNamer& nameOf, int firstId, int lastId) {
    if (kernelWidth < 1 || kernelHeight < 1) {
        std::printf("Kernel size is not set.\n");
        return -1;
    }
    // Subtracted in 64 bits because the span of two ints can exceed an int. Ids 3 to 5 give 3; a
    // lastId below firstId gives 0, which empties the table and returns 0.
    const int64_t count = lastId >= firstId ? static_cast<int64_t>(lastId) - firstId + 1 : 0;
    const int64_t size = static_cast<int64_t>(kernelWidth) * kernelHeight;
    double* table = nullptr;
    // The order of the tests matters: the division shows that the byte count fits 64 bits without
    // overflowing itself, then the memory is checked, and calloc comes last.
    if (count > 0) {
        // Zero-filled, so that a slot no file fills fails the repair's test for certain.
        if (count > INT64_MAX / static_cast<int64_t>(sizeof(double)) / size ||
            !console::FitsTheMachine(static_cast<double>(count) * static_cast<double>(size) * sizeof(double)) ||
            !(table = static_cast<double*>(std::calloc(static_cast<size_t>(count * size), sizeof(double))))) {
            std::printf("Cannot allocate %lld kernels of %d x %d values.\n", static_cast<long long>(count), kernelWidth,
                        kernelHeight);
            return -1;
        }
    }
    std::free(kernels);
    kernels = table;
    if (count == 0) return 0;

    std::vector<char> line(kKernelLineBufferSize);
    for (int64_t slot = 0; slot < count; ++slot) {
        // The sum is formed in 64 bits and never passes lastId, so the cast keeps its value.
        int id = static_cast<int>(firstId + slot);
        std::string name = nameOf(id);
        FileHandle file(std::fopen(name.c_str(), "r"));
        // A file that cannot be opened is skipped without ending the read. Its slot stays zero, so
        // later kernels remain aligned with their locations.
        if (!file) {
            std::printf("Cannot open file %s.\n", name.c_str());
            continue;
        }
        ReadKernelFile(file.get(), name, id, kernels + slot * size, kernelWidth, kernelHeight, line.data());
    }
    return 0;
}

std::string LocationsFileInFolder(const char* folder) { return std::string(folder ? folder : "") + "/locations.dat"; }

std::string KernelFileInFolder(const char* folder, int id) {
    return std::string(folder ? folder : "") + "/kernel" + std::to_string(id) + ".dat";
}

// Stricter than RepairZeroKernels: a kernel with a sum of 0.99 is replaced here and kept there.
int RepairInvalidKernels(int count, const int* locations, double* kernels, int kW, int kH, bool printInfo) {
    // NaN fails the comparison and so counts as invalid.
    return RepairKernels(count, locations, kernels, kW, kH, printInfo,
                         [](double sum) { return std::fabs(sum - 1.0) <= 1e-6; });
}

// Uses the same test as RepairedKernelMatrixMayFit, so that estimate counts exactly the kernels
// this repair would keep.
int RepairZeroKernels(int count, const int* locations, double* kernels, int kW, int kH, bool printInfo) {
    return RepairKernels(count, locations, kernels, kW, kH, printInfo, IsNonZeroSum);
}

bool RepairedKernelMatrixMayFit(int width, int height, int kW, int kH, int count, const double* kernels,
                                const BlurMatrixUse& use) {
    const int64_t size = static_cast<int64_t>(kW) * kH;
    // -1 means that no valid kernel has been seen, which keeps it apart from a real count of 0.
    // Valid kernels with 9, 5 and 7 taps pass 5 on to the estimate.
    int64_t fewest = -1;
    for (int i = 0; i < count; ++i) {
        const double* k = kernels + i * size;
        if (!IsNonZeroSum(KernelSum(k, size))) continue;
        const int64_t taps = CountKernelTaps(k, kW, kH);
        if (fewest < 0 || taps < fewest) fewest = taps;
    }
    return fewest < 0 || BlurMatrixMayFit(width, height, kW, kH, fewest, use);
}

int BuildBlurMatrixFromLocalKernels(int width, int height, int kW, int kH, int count, const int* locations,
                                    const double* kernels, CsrMatrix* out, const BlurMatrixUse& use) {
    if (!kernels || !locations || !out) return -1;
    if (count < 1) {
        std::printf("No kernel location to build a blur matrix from.\n");
        return -1;
    }
    if (width < 1 || height < 1 || kW < 1 || kH < 1) {
        std::printf("Invalid sizes for a blur matrix: image %d x %d, kernel %d x %d.\n", width, height, kW, kH);
        return -1;
    }
    const int64_t size = static_cast<int64_t>(kW) * kH;
    // Every pixel gets the kernel of its nearest location, however far away.
    const NearestLocationIndex nearest(locations, locations + count, count);
    // Hands out pointers into the caller's table, which must stay unchanged until the build
    // returns. Nearest cannot answer -1, as count is at least 1 and no location is filtered out.
    auto nearestKernel = [&](int x, int y) -> const double* { return kernels + nearest.Nearest(x, y) * size; };
    return BuildPerPixelBlurMatrix(width, height, kW, kH, nearestKernel, out, KernelPointers::kStablePointers, use);
}
