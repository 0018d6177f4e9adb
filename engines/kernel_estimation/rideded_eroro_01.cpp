// The kernel grid: storage, .sgt files, kernel-image folders, re-blurring and pruning.
#include "engines/kernel_estimation/rideded_eroro_01.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/array_utilities.h"
#include "foundation/integer_name_format.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/output_file.h"

namespace {

const int kHeaderInts = 4;

// Lets a unique_ptr close the file on each of the early returns in LoadSgtFile.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// width * height * kW * kH when every size is positive and the count fits the doubles a file
// of 2^62 bytes could hold; otherwise -1.
int64_t KernelValueCount(int64_t width, int64_t height, int64_t kW, int64_t kH) {
    if (width < 1 || height < 1 || kW < 1 || kH < 1) return -1;
    const int64_t limit = INT64_C(1) << 59;
    int64_t count = width;
    for (int64_t factor : {height, kW, kH}) {
        // Dividing the limit first means the product is never formed when it would exceed 2^59, so
        // it cannot overflow. A 65536 x 65536 grid gives 2^32; a kW of 2^28 allows only 2^31, so
        // the result is -1.
        if (count > limit / factor) return -1;
        count *= factor;
    }
    return count;
}

// The repair of kernels that hold (almost) nothing: 1.0 at the centre element.
void RepairEmptyKernels(double* kernels, int64_t kernelCount, int64_t size) {
    // The floor grows with the kernel: 2.5e-9 for 5 x 5, where element 12, the middle of the
    // middle row, is set. Other elements keep their tiny values.
    const double floor = static_cast<double>(size) * 1e-10;
    for (int64_t k = 0; k < kernelCount; ++k) {
        double* kernel = kernels + k * size;
        double sum = 0.0;
        for (int64_t e = 0; e < size; ++e) sum += kernel[e];
        if (sum < floor) kernel[(size - 1) / 2] = 1.0;
    }
}

}  // namespace

CRidededEroro_01::CRidededEroro_01()
    : width(0), height(0), gridWidth(0), gridHeight(0), map(nullptr), kernelWidth(0), kernelHeight(0),
      kernels(nullptr) {}

// Frees directly, because a virtual call from a destructor would not reach a derived class's
// FreeBuffers; storage a derived class adds is its own to free.
CRidededEroro_01::~CRidededEroro_01() {
    std::free(map);
    std::free(kernels);
}

// Nulling the pointers lets the destructor or a second call run afterwards without freeing twice.
// The size fields are kept.
int CRidededEroro_01::FreeBuffers() {
    std::free(map);
    std::free(kernels);
    map = nullptr;
    kernels = nullptr;
    return 0;
}

// Uses the grid size already stored in the object, so callers set that first. The cells start at
// zero.
int CRidededEroro_01::AllocateMap() {
    std::free(map);
    map = nullptr;
    if (gridWidth < 1 || gridHeight < 1) return -1;
    map = static_cast<double*>(
        std::calloc(static_cast<size_t>(gridWidth) * static_cast<size_t>(gridHeight), sizeof(double)));
    return map ? 0 : -2;
}

// The grid size must be set beforehand, by Init or InitGrid for instance: with a grid of 0 x 0 the
// count is -1 and the call is refused. The old kernels are freed even then, while kernelWidth and
// kernelHeight keep their earlier values.
int CRidededEroro_01::SetKernelSize(int kW, int kH) {
    const int64_t count = KernelValueCount(gridWidth, gridHeight, kW, kH);
    std::free(kernels);
    kernels = nullptr;
    // The second test matters where size_t is narrower than 64 bits: the byte count passed to
    // malloc would otherwise wrap to a small number.
    if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(double)) {
        std::printf("Cannot hold kernels of %d x %d on a %d x %d grid.\n", kW, kH, gridWidth, gridHeight);
        return -1;
    }
    kernelWidth = kW;
    kernelHeight = kH;
    kernels = static_cast<double*>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
    if (!kernels) {
        std::printf("Not enough memory for the kernels of a %d x %d grid.\n", gridWidth, gridHeight);
        return -2;
    }
    return 0;
}

int CRidededEroro_01::Init(int w, int h) { return InitGrid(w, h, w, h); }

// Only the map is renewed. Kernels from an earlier grid stay at their old size, so SetKernelSize
// has to follow before they are indexed with the new one.
int CRidededEroro_01::InitGrid(int w, int h, int gw, int gh) {
    width = w;
    height = h;
    gridWidth = gw;
    gridHeight = gh;
    return AllocateMap();
}

// "a.sgt" stays as it is, "a.SGT" becomes "a.SGT.sgt", and a null name gives ".sgt".
std::string CRidededEroro_01::SgtFileName(const char* name) {
    std::string s = name ? name : "";
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".sgt") == 0) return s;
    return s + ".sgt";
}

int CRidededEroro_01::WriteSgtFile(const char* name, int w, int h, int kW, int kH, const double* data) {
    const int64_t count = KernelValueCount(w, h, kW, kH);
    // Checked before the file is created, so a refused call leaves the disk alone. An object
    // without kernels also ends here, through its null data pointer.
    if (!name || !data || count < 0) return -1;
    console::OutputFile out(SgtFileName(name));
    if (!out.ok()) return -1;
    const int32_t header[kHeaderInts] = {w, h, kW, kH};
    out.Write(header, sizeof(int32_t), kHeaderInts);
    out.Write(data, sizeof(double), static_cast<size_t>(count));
    // Both writes are judged here together, by whether the commit succeeds.
    return out.Commit() ? 0 : -1;
}

// Stores the image size rather than the grid size, so the two must be equal, as Init makes them,
// for the value count to match the kernels array.
int CRidededEroro_01::SaveSgtFile(const char* name) {
    return WriteSgtFile(name, width, height, kernelWidth, kernelHeight, kernels);
}

int CRidededEroro_01::LoadSgtFile(const char* name) {
    const std::string path = SgtFileName(name);
    std::unique_ptr<FILE, FileCloser> file(name ? std::fopen(path.c_str(), "rb") : nullptr);
    if (!file) {
        std::printf("Cannot open file \"%s\".\n", path.c_str());
        return -1;
    }
    const int64_t size = console::FileSizeOf(file.get());
    int32_t header[kHeaderInts];
    if (size < static_cast<int64_t>(sizeof header) ||
        std::fread(header, sizeof(int32_t), kHeaderInts, file.get()) != static_cast<size_t>(kHeaderInts)) {
        std::printf("The kernel grid file \"%s\" is shorter than its header.\n", path.c_str());
        return -1;
    }
    const int64_t count = KernelValueCount(header[0], header[1], header[2], header[3]);
    if (count < 0) {
        std::printf("The kernel grid file \"%s\" declares sizes %d x %d with kernels of %d x %d.\n", path.c_str(),
                    header[0], header[1], header[2], header[3]);
        return -1;
    }
    // An exact match refuses both truncated files and trailing bytes. A 2 x 2 grid of 3 x 3
    // kernels needs 16 + 8 * 36 = 304 bytes. The 2^59 limit on count keeps this sum within 64
    // bits.
    if (size != static_cast<int64_t>(sizeof header) + 8 * count) {
        std::printf("The kernel grid file \"%s\" holds %lld bytes, but its sizes need %lld.\n", path.c_str(),
                    static_cast<long long>(size), static_cast<long long>(sizeof header + 8 * count));
        return -1;
    }
    // The values go into a separate buffer so that a failed read leaves the current grid intact.
    MallocArray<double> values = AllocateMallocArray<double>(static_cast<size_t>(count));
    if (!values) {
        std::printf("Not enough memory for the kernel grid file \"%s\".\n", path.c_str());
        return -2;
    }
    if (std::fread(values.get(), sizeof(double), static_cast<size_t>(count), file.get()) !=
        static_cast<size_t>(count)) {
        std::printf("The kernel grid file \"%s\" cannot be read to its end.\n", path.c_str());
        return -1;
    }

    // The old grid is given up here. Only the map allocation can still fail, and the object then
    // has neither map nor kernels.
    FreeBuffers();
    width = gridWidth = header[0];
    height = gridHeight = header[1];
    if (int allocated = AllocateMap()) return allocated;
    // The result can be ignored: the sizes are set again below, and whatever kernels this
    // allocated are freed in favour of the values already read. If it failed, kernels is null and
    // freeing that does nothing.
    SetKernelSize(header[2], header[3]);  // the derived classes decide about their own storage
    kernelWidth = header[2];
    kernelHeight = header[3];
    std::free(kernels);
    kernels = values.release();
    RepairEmptyKernels(kernels, static_cast<int64_t>(header[0]) * header[1],
                       static_cast<int64_t>(header[2]) * header[3]);
    return 0;
}

int CRidededEroro_01::LoadKernelImages(const char* pattern, int gw, int gh) {
    // The pattern is later filled with exactly three integers, so one with other conversions must
    // be turned away before its first use.
    if (!IsIntegerNameFormat(pattern, 3)) {
        std::printf("Invalid kernel image name pattern %s.\n", pattern ? pattern : "(null)");
        return -1;
    }
    if (gw < 1 || gh < 1) {
        std::printf("Invalid kernel grid size %d x %d.\n", gw, gh);
        return -1;
    }
    const std::string firstName = FormatIntegerName(pattern, 1, 0, 0);
    int kW = 0, kH = 0, channels = 0;
    // The first image sets the kernel size for the whole grid. Reading its size before FreeBuffers
    // keeps the old grid when it cannot be opened.
    if (CMySimpleImageIO::GetImageInfo(firstName.c_str(), &kW, &kH, &channels) < 0) {
        std::printf("Cannot open file %s\n", firstName.c_str());
        return -1;
    }
    FreeBuffers();
    width = gridWidth = gw;
    height = gridHeight = gh;
    if (int allocated = AllocateMap()) return allocated;
    SetKernelSize(kW, kH);
    kernelWidth = kW;
    kernelHeight = kH;
    const size_t size = static_cast<size_t>(kW) * static_cast<size_t>(kH);
    const size_t cells = static_cast<size_t>(gw) * static_cast<size_t>(gh);
    // A SetKernelSize override may leave kernels null, but the loop below needs dense storage, so
    // it is allocated here in that case.
    if (!kernels) kernels = static_cast<double*>(std::malloc(cells * size * sizeof(double)));
    if (!kernels) {
        std::printf("Not enough memory for the kernels of a %d x %d grid.\n", gw, gh);
        return -2;
    }

    // The number runs along rows: with gw 4, cell x 1, y 2 has number 10 and kernel index 9. It
    // advances in the loop header, so a skipped image does not shift the ones after it.
    int number = 1;
    for (int y = 0; y < gh; ++y) {
        std::printf("Loading kernels in row %03d...\n", y + 1);
        for (int x = 0; x < gw; ++x, ++number) {
            double* cell = kernels + static_cast<size_t>(number - 1) * size;
            // Fresh malloc memory has no defined contents; zeroing first lets each skip below
            // simply continue. ApplyToImage then passes the input pixel through for such a cell.
            std::fill(cell, cell + size, 0.0);
            const std::string name = FormatIntegerName(pattern, number, x, y);
            int w = 0, h = 0, c = 0;
            MallocArray<double> image(CMySimpleImageIO::LoadImagePlanes(name.c_str(), &w, &h, &c));
            if (!image) {
                std::printf("Cannot load kernel in location [%04d,%04d], [%s] \n", x, y, name.c_str());
                continue;
            }
            if (w != kW || h != kH) {
                std::printf("Kernel image %s is %d x %d, but the first one is %d x %d; its cell stays empty.\n",
                            name.c_str(), w, h, kW, kH);
                continue;
            }
            double sum = 0.0;
            for (size_t e = 0; e < size; ++e) sum += image[e];
            // The negated test also catches a NaN sum and guarantees a positive divisor below.
            // Only the first plane is summed, since size covers one plane.
            if (!(sum > 1e-10)) {
                std::printf("Kernel image %s is black; its cell stays empty.\n", name.c_str());
                continue;
            }
            for (size_t e = 0; e < size; ++e) cell[e] = image[e] / sum;
        }
    }
    // Skipped cells do not change the result; only their printed messages tell of them.
    return 0;
}

// out must not be the same buffer as plane: neighbouring input pixels are still read after earlier
// results have been written. There is one kernel per pixel, so the grid has to cover the image
// size.
int CRidededEroro_01::ApplyToImage(const double* plane, double* out) {
    if (!plane || !out || !kernels || width < 1 || height < 1) return -1;
    const int kW = kernelWidth, kH = kernelHeight;
    const int left = (kW - 1) / 2, below = (kH - 1) / 2;
    const size_t size = static_cast<size_t>(kW) * static_cast<size_t>(kH);
    std::vector<int> columns(static_cast<size_t>(kW));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With kW 5, x = 10 reads columns 8 to 12, and x = 0 reads 0, 0, 0, 1, 2. Working the
            // columns out once per pixel spares clamping them again for each kernel row.
            for (int i = 0; i < kW; ++i) columns[static_cast<size_t>(i)] = std::clamp(x - left + i, 0, width - 1);
            const double* kernel = kernels + (static_cast<size_t>(y) * gridWidth + x) * size;
            double sum = 0.0;
            for (int j = 0; j < kH; ++j) {
                const double* row = plane + static_cast<size_t>(std::clamp(y - below + j, 0, height - 1)) * width;
                // Walking backwards through the kernel turns it by 180 degrees, which makes this a
                // convolution. For 3 x 3, row j = 0 uses elements 8, 7, 6 and row j = 1 starts at
                // 5.
                const double* k = kernel + size - 1 - static_cast<size_t>(j) * kW;  // reverse element order
                for (int i = 0; i < kW; ++i) sum += row[columns[static_cast<size_t>(i)]] * k[-i];
            }
            const size_t p = static_cast<size_t>(y) * width + x;
            // An all-zero kernel would otherwise paint the pixel black. The test looks at the
            // weighted sum, so a very dark neighbourhood also returns its input pixel.
            out[p] = sum < 1e-10 ? plane[p] : sum;
        }
    }
    return 0;
}

// kernelsIn and kernelsOut may be the same array, in which case the kernels are changed in place;
// arrays that overlap partly are not allowed, because of the memcpy.
int CRidededEroro_01::KeepTopKernelValues(double* kernelsIn, double* kernelsOut, int kW, int kH, int kernelCount,
                                          int k) {
    if (!kernelsIn || !kernelsOut) return -1;
    // Keeping fewer than one value would read before the sorted values (and divide by a zero
    // sum). A count at or above a kernel's values leaves every kernel as it is.
    if (k < 1) {
        std::printf("Cannot keep the %d largest values of %d x %d kernels: the count must be at least 1.\n", k, kW, kH);
        return -1;
    }
    const size_t n = kW > 0 && kH > 0 ? static_cast<size_t>(kW) * static_cast<size_t>(kH) : 0;
    // Asks for at least one element, since an allocation of zero bytes may return null and would
    // be taken for lack of memory.
    MallocArray<double> work = AllocateMallocArray<double>(n > 0 ? n : 1);
    if (!work) {
        std::printf("No enought memory.\n");
        return -2;
    }
    for (int c = 0; c < kernelCount; ++c) {
        const double* in = kernelsIn + static_cast<size_t>(c) * n;
        double* out = kernelsOut + static_cast<size_t>(c) * n;
        if (out != in) std::memcpy(out, in, sizeof(double) * n);
        size_t l = 0;
        std::fill(work.get(), work.get() + n, 0.0);
        // Only values above 1e-10 are ranked, so zeros and negatives never use up one of the k
        // places.
        for (size_t e = 0; e < n; ++e)
            if (out[e] > 1e-10) work[l++] = out[e];
        // Such a kernel is only copied, not divided by its sum, so its total may differ from 1.
        if (l <= static_cast<size_t>(k)) continue;
        SortDoubles(work.get(), static_cast<int>(l));
        // In ascending order the k-th largest value sits at l - k. For 0.1, 0.2, 0.3, 0.4 and k =
        // 2 that is 0.3; the small margin lets 0.3 and its ties pass the strict comparison below,
        // and the result is 0, 0, 0.43, 0.57 after division by 0.7.
        const double threshold = work[l - static_cast<size_t>(k)] - 1e-10;
        double sum = 0.0;
        for (size_t e = 0; e < n; ++e) {
            if (!(out[e] > threshold)) out[e] = 0.0;
            sum += out[e];
        }
        // The sum is positive here, because at least k values above 1e-10 were kept and k is at
        // least 1.
        for (size_t e = 0; e < n; ++e) out[e] /= sum;
    }
    return 0;
}
