/*
 * Runs the deconvolution entry point on fixed pictures and converts between interleaved 8-bit
 * pixels and planes of doubles. Each experiment loads a picture and a kernel, deconvolves into a
 * separate buffer and saves that buffer only if the call succeeded. The two BMP experiments share
 * ReadInputs, DeconvolveBmp and WriteBmpPlanes, while the sample kernel experiment takes its
 * kernel from the kernel library and its planes from the kit picture helpers. Buffers sit in
 * owning holders, so an early return releases whatever was already allocated.
 */
#include "harness/deconv_agent_tester.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engines/deconvolution/deconv_agent.h"
#include "foundation/bmp_stream.h"
#include "foundation/finite_samples.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "kernel_library/sample_kernel_library.h"
#include "platform/console/elapsed_timer.h"
#include "platform/console/output_file.h"

namespace {

using Tester = CDeconvAgentTester;

constexpr const char kSampleInput[] = "dcvAgentIn1.png";
constexpr const char kSampleOutput[] = "dcvAgentOut1.png";
constexpr const char kFileInput[] = "test6.bmp";
constexpr const char kFileKernel[] = "kernel6.bmp";
constexpr const char kFolderInput[] = "brenvoBlurImage.bmp";
constexpr const char kFolderKernel[] = "brenvoOutKernel.bmp";
constexpr const char kFolderOutput[] = "outputTest1.bmp";
constexpr const char kHeader[] = "Test non-blind deconvolution library...\n";
constexpr double kNoiseStr = 0.02;
constexpr double kSampleLocalPriorWeight = 20.0;
constexpr double kBmpLocalPriorWeight = 2.0;
constexpr int kBoundaryType = 1;

// Closes the file on every return path. unique_ptr does not call its deleter for a null pointer,
// so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// FreeBmpImage takes the address of a pointer, so it is given the address of this by-value
// parameter and not of the pointer inside the holder.
struct BmpImageDeleter {
    void operator()(BmpImage* image) const { FreeBmpImage(&image); }
};
using BmpImageHolder = std::unique_ptr<BmpImage, BmpImageDeleter>;

// The conversion truncates instead of rounding: 0.5 becomes 127.5 and is stored as 127, and 255 is
// reached only from 1.0 upwards. Clamping comes first because converting an out-of-range double to
// unsigned char is undefined.
unsigned char ToByte(double v) {
    const double clamped = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;  // NaN gives 0
    return static_cast<unsigned char>(clamped * 255.0);
}

std::string InFolder(const char* name) { return std::string(Tester::kBmpFolder) + "/" + name; }

// A three-channel picture and its kernel, read in BMP order.
struct BmpInputs {
    MallocArray<double> planes;
    MallocArray<double> kernel;
    int width = 0, height = 0, kernelWidth = 0, kernelHeight = 0;
};

// The kernel is read only after the picture succeeded, so a failure prints one message even when
// both files are missing. On false, in may already hold the planes, which its holder frees.
bool ReadInputs(const std::string& picture, const std::string& kernel, BmpInputs* in) {
    in->planes.reset(Tester::ReadBmpPlanes(picture.c_str(), &in->width, &in->height));
    if (!in->planes) return false;
    in->kernel.reset(Tester::ReadBmpKernel(kernel.c_str(), &in->kernelWidth, &in->kernelHeight));
    return static_cast<bool>(in->kernel);
}

// Deconvolves the three planes into a new buffer; null when memory is short or the entry point
// fails (after one message).
MallocArray<double> DeconvolveBmp(const BmpInputs& in) {
    // The sizes are widened before multiplying, so the product is not formed in int, where a large
    // picture would overflow.
    const size_t count = static_cast<size_t>(in.width) * static_cast<size_t>(in.height) * 3;
    MallocArray<double> output = AllocateMallocArray<double>(count);
    if (!output) {
        std::printf("Not enough memory to deconvolve a %d x %d picture.\n", in.width, in.height);
        return nullptr;
    }
    if (CDeconvAgent::Deconvolve(in.planes.get(), output.get(), in.width, in.height, 3, in.kernel.get(), in.kernelWidth,
                                 in.kernelHeight, kNoiseStr, kBmpLocalPriorWeight, kBoundaryType) != 0)
        return nullptr;  // the entry point said why
    return output;
}

}  // namespace

double* CDeconvAgentTester::ReadBmpPlanes(const char* path, int* width, int* height) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        std::printf("Cannot open file %s\n", path);
        return nullptr;
    }
    BmpImageHolder image(ReadBmpImage(file.get()));  // the reader reports a bad stream itself
    if (!image) return nullptr;
    // The sizes stay in locals until nothing can fail any more, so the caller's width and height
    // are untouched when null is returned.
    const int w = image->width, h = image->height;
    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    MallocArray<double> planes = AllocateMallocArray<double>(plane * 3);
    if (!planes) {
        std::printf("Not enough memory for the planes of %s.\n", path);
        return nullptr;
    }
    // Splits interleaved pixels into planes: in a picture of 100 pixels the green value of pixel 7
    // moves from rgb[22] to planes[107].
    for (size_t i = 0; i < plane; ++i)
        for (int c = 0; c < 3; ++c) planes[c * plane + i] = image->rgb[i * 3 + c] / 255.0;
    *width = w;
    *height = h;
    return planes.release();
}

double* CDeconvAgentTester::ReadBmpKernel(const char* path, int* width, int* height) {
    int w = 0, h = 0;
    // All three planes are read, but only the first count values, the red plane, are used below.
    MallocArray<double> planes(ReadBmpPlanes(path, &w, &h));
    if (!planes) return nullptr;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += planes[i];
    // Guards the division below. A single red value of 1 already adds 1/255, about 0.0039, far
    // above the limit, so only a picture with no red at all is refused.
    if (sum <= 1e-10) {
        std::printf("The kernel image %s holds no usable kernel: its red values sum to 0.\n", path);
        return nullptr;
    }
    MallocArray<double> kernel = AllocateMallocArray<double>(count);
    if (!kernel) {
        std::printf("Not enough memory for the kernel of %s.\n", path);
        return nullptr;
    }
    // Makes the weights sum to 1 up to rounding, so the kernel's brightness scale does not matter:
    // red values 10, 20, 10 become 0.25, 0.5, 0.25.
    for (size_t i = 0; i < count; ++i) kernel[i] = planes[i] / sum;
    *width = w;
    *height = h;
    return kernel.release();
}

int CDeconvAgentTester::WriteBmpPlanes(const double* planes, int width, int height, const char* path) {
    BmpImageHolder image(CreateBmpImage(width, height));
    if (!planes || !image) {
        std::printf("Cannot make a %d x %d picture for %s.\n", width, height, path);
        return -1;
    }
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    // This must come before the conversion, because ToByte would quietly turn a NaN into 0 and an
    // infinity into 0 or 255. It also comes before the output file is created, so a bad result
    // leaves an earlier file alone.
    if (const int64_t bad = FirstNonFiniteSample(planes, static_cast<int64_t>(3 * plane)); bad >= 0) {
        std::printf("Cannot save image %s: sample %lld is not a finite number (%f)\n", path,
                    static_cast<long long>(bad), planes[bad]);
        return -1;
    }
    for (size_t i = 0; i < plane; ++i)
        for (int c = 0; c < 3; ++c) image->rgb[i * 3 + c] = ToByte(planes[c * plane + i]);
    console::OutputFile file(path);
    if (!file.ok()) {
        std::printf("Cannot open file %s\n", path);
        return -1;
    }
    // Commit is reached only when the whole picture was written, so a failed write is not put in
    // place under the target name.
    if (WriteBmpImage(image.get(), file.get()) != 0 || !file.Commit()) {
        std::printf("Cannot write file %s\n", path);
        return -1;
    }
    return 0;
}

int CDeconvAgentTester::RunSampleKernelDeconvTest() {
    imaging::Picture picture;
    if (!LoadKitPicture(kSampleInput, &picture)) return kAgentTestUnusableInput;
    // Checked before Record, whose result is dereferenced at once. The picture is loaded earlier
    // still, so an unreadable picture is what gets reported when both are missing.
    if (!TWKernelLib::CTWKernelLibManager2::Table()) {
        std::printf("The sample kernels are not built: start-up must run first.\n");
        return kAgentTestFailed;
    }
    const KernelRecord& kernel = *TWKernelLib::CTWKernelLibManager2::Record(kSampleKernel);
    // The same channel count must size the buffers and go to the plane split, the deconvolution
    // and the save; a different value in one of them would misread the plane layout.
    const int width = picture.Width(), height = picture.Height(), channels = KitChannelCount(picture);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * channels;
    MallocArray<double> input = KitPicturePlanes(picture, channels);
    MallocArray<double> output = AllocateMallocArray<double>(count);
    if (!input || !output) {
        std::printf("Not enough memory for the planes of %s.\n", kSampleInput);
        return kAgentTestFailed;
    }
    // Started after loading and allocation and read before the save, so the printed time covers
    // the deconvolution alone.
    const console::ElapsedTimer timer;
    if (CDeconvAgent::Deconvolve(input.get(), output.get(), width, height, channels, kernel.data, kernel.width,
                                 kernel.height, kNoiseStr, kSampleLocalPriorWeight, kBoundaryType) != 0)
        return kAgentTestFailed;  // the entry point said why
    std::printf("time cost : %f\n", timer.Seconds());
    // The save prints its own message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(output.get(), width, height, channels, kSampleOutput) != 0)
        return kAgentTestFailed;
    return kAgentTestOk;
}

int CDeconvAgentTester::RunBmpDeconvTest() {
    std::fputs(kHeader, stdout);
    BmpInputs in;
    if (!ReadInputs(InFolder(kFolderInput), InFolder(kFolderKernel), &in)) return kAgentTestUnusableInput;
    const MallocArray<double> output = DeconvolveBmp(in);
    // The null test comes first, so a failed deconvolution never reaches the writer. The folder
    // needs no creating here, since both inputs were just read from it.
    if (!output || WriteBmpPlanes(output.get(), in.width, in.height, InFolder(kFolderOutput).c_str()) != 0)
        return kAgentTestFailed;
    std::printf("Done.\n");
    return kAgentTestOk;
}

int CDeconvAgentTester::RunBmpFileDeconvTest() {
    std::fputs(kHeader, stdout);
    BmpInputs in;
    if (!ReadInputs(kFileInput, kFileKernel, &in)) return kAgentTestUnusableInput;
    // This span includes allocating the output inside DeconvolveBmp, but not reading the files.
    // The time is printed before the folder is made, so it appears even when saving fails.
    const console::ElapsedTimer timer;
    const MallocArray<double> output = DeconvolveBmp(in);
    if (!output) return kAgentTestFailed;
    std::printf("time cost : %f\n", timer.Seconds());
    std::error_code error;
    // The error_code form reports failure without throwing, and a folder that already exists is
    // not an error.
    std::filesystem::create_directories(kBmpFolder, error);
    if (error) {
        std::printf("Cannot create folder %s: %s\n", kBmpFolder, error.message().c_str());
        return kAgentTestFailed;
    }
    if (WriteBmpPlanes(output.get(), in.width, in.height, InFolder(kFolderOutput).c_str()) != 0)
        return kAgentTestFailed;
    std::printf("Done.\n");
    return kAgentTestOk;
}
