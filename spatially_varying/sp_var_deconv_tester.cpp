/*
 * Blurs or restores pictures whose blur kernel changes with position, by turning kernels given at
 * a set of locations into one sparse matrix over all pixels. The two command-line tools share
 * their first half: parse the arguments, load and repair the kernels, load the picture. The plain
 * tool then applies the matrix to each channel or deconvolves with it, while the padded tool
 * extends the picture on all sides, deconvolves that and crops the result. A fixed-folder test
 * blurs a picture and restores it with the same matrix. The helpers return status codes that
 * callers test as "nonzero means failed", so kBlurDeblurOk has to stay 0.
 */
#include "spatially_varying/sp_var_deconv_tester.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "engines/located_kernels/located_kernel_blur.h"
#include "engines/located_kernels/located_kernel_folder.h"
#include "foundation/csr_matrix.h"
#include "foundation/deconv_edge_padder.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"
#include "platform/console/process_memory.h"
#include "platform/console/written_files.h"
#include "spatially_varying/glass_kernel_steps.h"
#include "spatially_varying/rideded_eroro_tester.h"

namespace {

using Tester = CSpVarDeconvTester;
using Engine = CDeconvolutionEngine_Simple_GeneralSparseMatrix;

// The padded tool's pictures of its intermediate steps.
constexpr const char* kPaddedPicture = "paddedBlurImage.png";
constexpr const char* kPaddedRestoration = "paddedDeluredImage.png";

void PrintTiming(const console::ElapsedTimer& timer) {
    std::printf("\t Done. Computational time: %f.\n", timer.Seconds());
}

// The command line of both tools: the word, the names, the kernel size and the engine's weight.
struct BlurDeblurCommand {
    bool blur = false;
    const char* input = nullptr;
    const char* output = nullptr;
    int kernelWidth = 0;
    int kernelHeight = 0;
    double weight = 0.0;
};

// Reads argv only after Read has accepted the arguments. The names stored in the command are
// pointers into argv, not copies.
bool ReadCommand(int argc, char** argv, const console::ToolArguments& arguments, BlurDeblurCommand* command) {
    console::ArgumentValues values;
    if (!values.Read(arguments, argc, argv)) return false;
    // Any word other than "blur" selects deblurring. The padded tool does not look at this flag
    // and always deblurs.
    command->blur = std::strcmp(argv[1], "blur") == 0;
    command->input = argv[2];
    command->output = argv[3];
    command->kernelWidth = static_cast<int>(values.Integer(4));
    command->kernelHeight = static_cast<int>(values.Integer(5));
    // The engine receives the command-line weight divided by 200: the default 0.002 becomes 1e-5,
    // the weight that the fixed-folder test passes directly.
    command->weight = values.Number(6, 0.002) / 200.0;
    return true;
}

// The kernels of the folder, checked and repaired, and the input picture (the tools' first four
// steps).
struct LocatedKernelInput {
    CSpVarKernelDeconvAdapterSimple1 holder;
    GlassImage image;
};

// Fills the input in a fixed order: the locations give the number of kernels to load, the kernel
// size has to be set before the kernels are read, and the repair needs both. The picture comes
// last, so bad kernels are reported before it is opened. Each kind of failure has its own return
// code, and on failure the input may be partly filled.
int ReadKernelsAndPicture(const BlurDeblurCommand& command, LocatedKernelInput* in) {
    CSpVarKernelDeconvAdapterSimple1& holder = in->holder;
    if (holder.ReadKernelLocations(Tester::kLocationsFile) < 0) return Tester::kBlurDeblurBadKernels;  // said why
    if (holder.locationCount < 1) {
        std::printf("No kernel location in %s.\n", Tester::kLocationsFile);
        return Tester::kBlurDeblurBadKernels;
    }
    // The size comes from the command line, so a refused size is reported as bad arguments, not as
    // bad kernels.
    if (holder.SetKernelSize(command.kernelWidth, command.kernelHeight) < 0) return Tester::kBlurDeblurBadArguments;

    std::printf("Loading location kernels...\n");
    console::ElapsedTimer timer;
    // Kernel files are numbered from 1, one per location: 12 locations read the files with ids 1
    // to 12.
    if (holder.ReadLocalKernels([](int id) { return KernelFileInFolder(Tester::kKernelFolder, id); }, 1,
                                holder.locationCount) < 0)
        return Tester::kBlurDeblurFailed;  // it said why
    PrintTiming(timer);

    std::printf("Checking and editing location kernels...\n");
    timer.Restart();
    // Repair fails only as a whole, when the folder offers no valid kernel to work from.
    if (RepairInvalidKernels(holder.locationCount, holder.locations, holder.kernels, holder.kernelWidth,
                             holder.kernelHeight) < 0) {
        std::printf("No valid kernel in the folder %s.\n", Tester::kKernelFolder);
        return Tester::kBlurDeblurBadKernels;
    }
    PrintTiming(timer);

    std::printf("Loading input image %s...\n", command.input);
    timer.Restart();
    if (!CGlassKernelSteps::LoadImage(command.input, &in->image)) {
        std::printf("Error: Cannot load image %s\n", command.input);
        return Tester::kBlurDeblurUnreadable;
    }
    PrintTiming(timer);
    return Tester::kBlurDeblurOk;
}

// What a tool holds beside its blur matrix over width x height pixels: `planes` planes of doubles,
// then the restoration engine (when it deblurs) or the save of a picture.
BlurMatrixUse MatrixUse(int width, int height, double planes, bool deblurs) {
    // The larger of the engine's work and the saver's work is counted, not their sum, because the
    // engine is local to Deblur and is gone before a picture is saved. Planes means the planes
    // still to be allocated after the matrix. For a 1000 x 1000 picture and 3 planes that is 3 * 8
    // * 1,000,000 = 24,000,000 bytes. The product is computed in double, so large sizes do not
    // overflow an int.
    const double work = deblurs ? Engine::WorkingBytes(width, height) : 0.0;
    return {0.0, planes * sizeof(double) * width * static_cast<double>(height) +
                     std::max(work, CMySimpleImageIO::SaveWorkingBytes(width, height))};
}

// The blur matrix over width x height pixels from the holder's kernels, each location (x, y) of
// the file placed at (x + dx, dy - y); refused before it is built when it and its use cannot fit.
int BuildMatrix(const CSpVarKernelDeconvAdapterSimple1& holder, int width, int height, int dx, int dy,
                const BlurMatrixUse& use, CsrMatrix* matrix) {
    const int count = holder.locationCount;
    // Holds all x values first and then all y values, the same layout as holder.locations. The
    // holder's own locations stay unchanged.
    std::vector<int> placed(2 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        placed[i] = holder.locations[i] + dx;
        // Subtracting y flips the vertical direction. With dx = -1 and dy = 100 for a picture 100
        // pixels high, location (1, 1) goes to (0, 99) and (1, 100) goes to (0, 0), so one-based
        // file positions become zero-based ones.
        placed[count + i] = dy - holder.locations[count + i];
    }
    if (BuildBlurMatrixFromLocalKernels(width, height, holder.kernelWidth, holder.kernelHeight, count, placed.data(),
                                        holder.kernels, matrix, use) < 0) {
        std::printf("Cannot build the blur matrix of %d x %d pixels.\n", width, height);
        return Tester::kBlurDeblurFailed;
    }
    return Tester::kBlurDeblurOk;
}

// Deconvolves every channel of planes (width x height each) with the borrowed matrix into out,
// with the deblur tools' lines.
int Deblur(const double* planes, int width, int height, int channels, CsrMatrix* matrix, double weight, double* out) {
    // One engine serves all channels. It is initialized without an input because each channel is
    // set in the loop below.
    Engine engine;
    if (const int initialized = engine.Initialize(nullptr, width, height); initialized < 0) {
        std::printf(initialized == Engine::kMemoryRanOut
                        ? "Memory ran out while preparing the restoration of a %d x %d image.\n"
                        : "Cannot prepare the restoration of a %d x %d image.\n",
                    width, height);
        return Tester::kBlurDeblurFailed;
    }
    // Declared after the engine, so it is destroyed before the engine on every return path. The
    // matrix still belongs to the caller, which may go on using it.
    const BlurMatrixLoan loan(&engine, matrix);
    if (!loan.valid()) {
        std::printf("The blur matrix does not fit a %d x %d image.\n", width, height);
        return Tester::kBlurDeblurFailed;
    }
    std::printf("Generating the deblurred image...\n");
    // Done once before the loop, since all channels use the same matrix. Only running out of
    // memory stops the run here, with a message that names the transposed copy as the cause.
    if (engine.PrepareProducts() == Engine::kMemoryRanOut) {
        std::printf(
            "The restoration of a %d x %d image needs a transposed copy of its blur matrix, more memory than is "
            "available.\n",
            width, height);
        return Tester::kBlurDeblurFailed;
    }
    // Widened before the multiplication so that the pixel count is not computed in int. Channel c
    // starts at c * plane in both planes and out.
    const size_t plane = static_cast<size_t>(width) * height;
    for (int c = 0; c < channels; ++c) {
        std::printf("\tprocessing channel %d\n", c + 1);
        // Deconvolve runs only if the input was accepted. Its own status is kept, so that running
        // out of memory can be told apart from other failures.
        const int status = engine.SetInput(planes + c * plane) < 0 ? -1 : engine.Deconvolve(weight);
        if (status < 0) {
            std::printf(status == Engine::kMemoryRanOut ? "Memory ran out while deconvolving channel %d.\n"
                                                        : "Cannot deconvolve channel %d.\n",
                        c + 1);
            return Tester::kBlurDeblurFailed;
        }
        // Copied out at once because the same engine handles the next channel.
        std::memcpy(out + c * plane, engine.GetResult(), sizeof(double) * plane);
    }
    return Tester::kBlurDeblurOk;
}

int Save(const double* planes, int width, int height, int channels, const char* name) {
    // The saver prints its own message when it fails.
    return CMySimpleImageIO::SaveImagePlanesA(planes, width, height, channels, name) < 0 ? Tester::kBlurDeblurFailed
                                                                                         : Tester::kBlurDeblurOk;
}

int Finish() {
    std::printf("Finalizing...\n");
    std::printf("Finally Done.\n");
    return Tester::kBlurDeblurOk;
}

}  // namespace

// Blurs or deblurs at the picture's own size, with no padding. The matrix is built before the
// result is allocated, and the memory check made for it already counts the result planes.
int CSpVarDeconvTester::RunBlurDeblurTool(int argc, char** argv) {
    BlurDeblurCommand command;
    if (!ReadCommand(argc, argv, kBlurDeblurArguments, &command)) return kBlurDeblurBadArguments;
    LocatedKernelInput in;
    if (int failed = ReadKernelsAndPicture(command, &in)) return failed;
    const GlassImage& image = in.image;
    const size_t plane = image.PlaneSize();

    std::printf("Converting location kernels to a sparse matrix...\n");
    console::ElapsedTimer timer;
    ScopedCsrMatrix matrix;
    // The result needs one plane per channel. The engine's work is counted only when deblurring,
    // because blurring just multiplies by the matrix.
    const BlurMatrixUse use = MatrixUse(image.width, image.height, image.channels, !command.blur);
    // Offsets -1 and the picture height turn the file's one-based positions into zero-based
    // columns and flipped rows.
    if (int failed = BuildMatrix(in.holder, image.width, image.height, -1, image.height, use, matrix.get()))
        return failed;
    PrintTiming(timer);

    MallocArray<double> result = AllocateMallocArray<double>(plane * image.channels);
    if (!result) {
        std::printf("Not enough memory for the output of %s.\n", command.input);
        return kBlurDeblurFailed;
    }
    if (command.blur) {
        for (int c = 0; c < image.channels; ++c)
            ApplyBlurMatrix(matrix.get(), image.planes.get() + c * plane, result.get() + c * plane);
        std::printf("Saving the blur image...\n");
        if (int failed = Save(result.get(), image.width, image.height, image.channels, command.output)) return failed;
    } else {
        timer.Restart();
        if (int failed = Deblur(image.planes.get(), image.width, image.height, image.channels, matrix.get(),
                                command.weight, result.get()))
            return failed;
        PrintTiming(timer);
        std::printf("Saving the recovery image %s...\n", command.output);
        if (int failed = Save(result.get(), image.width, image.height, image.channels, command.output)) return failed;
    }
    return Finish();
}

// Deblurs a picture extended by three kernel sizes on each side and keeps only the original area.
// All checks and allocations for the planes come before the padding starts, and nothing is written
// until every channel has been restored.
int CSpVarDeconvTester::RunPaddedDeblurTool(int argc, char** argv) {
    BlurDeblurCommand command;
    if (!ReadCommand(argc, argv, kPaddedDeblurArguments, &command)) return kBlurDeblurBadArguments;
    LocatedKernelInput in;
    if (int failed = ReadKernelsAndPicture(command, &in)) return failed;
    const GlassImage& image = in.image;
    const int kW = command.kernelWidth, kH = command.kernelHeight;
    // The padded planes, their restoration, the cropped result and the engine's work must fit the
    // memory left: a kernel far larger than the picture is refused before any of them is made.
    const int64_t wide = image.width + 6 * int64_t{kW}, high = image.height + 6 * int64_t{kH};
    // The sizes are computed in 64 bits and compared with INT32_MAX first, so the casts to int
    // further on cannot lose anything. For a 640 x 480 picture with 3 channels and a 21 x 21
    // kernel, the padded size is 766 x 606. Two padded sets and one cropped set then take 3 * 8 *
    // (2 * 464,196 + 307,200) = 29,654,208 bytes, to which the engine's work is added.
    if (wide > INT32_MAX || high > INT32_MAX ||
        !console::FitsTheMachine(sizeof(double) * image.channels *
                                     (2.0 * static_cast<double>(wide) * high + static_cast<double>(image.PlaneSize())) +
                                 Engine::WorkingBytes(static_cast<int>(wide), static_cast<int>(high)))) {
        std::printf(
            "Cannot pad %s by three %d x %d kernels on each side: %lld x %lld planes need more memory than "
            "is available.\n",
            command.input, kW, kH, static_cast<long long>(wide), static_cast<long long>(high));
        return kBlurDeblurFailed;
    }
    // Plain int is enough from here on, because the check above has bounded the padded width and
    // height.
    const int padX = 3 * kW, padY = 3 * kH;

    std::printf("Dealing with the image boundaries...\n");
    console::ElapsedTimer timer;
    const int paddedWidth = image.width + 2 * padX, paddedHeight = image.height + 2 * padY;
    const size_t plane = image.PlaneSize(), paddedPlane = static_cast<size_t>(paddedWidth) * paddedHeight;
    MallocArray<double> padded = AllocateMallocArray<double>(paddedPlane * image.channels);
    MallocArray<double> restored = AllocateMallocArray<double>(paddedPlane * image.channels);
    MallocArray<double> cropped = AllocateMallocArray<double>(plane * image.channels);
    if (!padded || !restored || !cropped) {
        std::printf("Not enough memory to pad %s.\n", command.input);
        return kBlurDeblurFailed;
    }
    for (int c = 0; c < image.channels; ++c) {
        EdgePadParams pad;
        // The parameters are cleared before the fields are set, so nothing carries over from the
        // previous channel.
        CMyDeconvEdgePadder::ClearParams(&pad);
        pad.src = image.planes.get() + c * plane;
        pad.width = image.width;
        pad.height = image.height;
        pad.padX = padX;
        pad.padY = padY;
        pad.overlapX = kW;
        pad.overlapY = kH;
        pad.kernelWidth = kW;
        pad.kernelHeight = kH;
        if (CMyDeconvEdgePadder::PadSmooth(&pad) != 0) return kBlurDeblurFailed;  // the padder said why
        // Takes ownership of the buffer that the padder returned, so it is freed at the end of
        // each pass. The copy below relies on it holding paddedWidth x paddedHeight doubles.
        MallocArray<double> filled(pad.dst);
        std::memcpy(padded.get() + c * paddedPlane, filled.get(), sizeof(double) * paddedPlane);
    }
    PrintTiming(timer);

    std::printf("Converting location kernels to a sparse matrix...\n");
    timer.Restart();
    ScopedCsrMatrix matrix;
    // The offsets are those of the plain tool moved by the padding, so each kernel stays on the
    // same picture pixel. With a pad of 63 and a height of 100, location (1, 1) goes to (63, 162),
    // which is (0, 99) plus 63 both ways. No planes are counted because all of them are already
    // allocated.
    if (int failed = BuildMatrix(in.holder, paddedWidth, paddedHeight, padX - 1, padY + image.height,
                                 MatrixUse(paddedWidth, paddedHeight, 0, true), matrix.get()))
        return failed;
    PrintTiming(timer);

    timer.Restart();
    if (int failed = Deblur(padded.get(), paddedWidth, paddedHeight, image.channels, matrix.get(), command.weight,
                            restored.get()))
        return failed;
    PrintTiming(timer);

    // The output first, then the padded picture and its restoration: a run that fails writes none
    // of them (one written before a failing save is removed again).
    std::printf("Saving the recovery image %s...\n", command.output);
    // Copies row by row, skipping padY rows and padX columns. With a padded width of 766 and a pad
    // of 63, each channel's first sample comes from offset 63 * 766 + 63 = 48,321.
    for (int c = 0; c < image.channels; ++c)
        for (int y = 0; y < image.height; ++y)
            std::memcpy(cropped.get() + c * plane + static_cast<size_t>(y) * image.width,
                        restored.get() + c * paddedPlane + static_cast<size_t>(y + padY) * paddedWidth + padX,
                        sizeof(double) * image.width);
    // Each name is added only after its save has succeeded, and an early return leaves without
    // calling Keep.
    console::WrittenFiles written;
    if (int failed = Save(cropped.get(), image.width, image.height, image.channels, command.output)) return failed;
    written.Add(command.output);
    if (int failed = Save(padded.get(), paddedWidth, paddedHeight, image.channels, kPaddedPicture)) return failed;
    written.Add(kPaddedPicture);
    if (int failed = Save(restored.get(), paddedWidth, paddedHeight, image.channels, kPaddedRestoration)) return failed;
    // The third picture needs no Add, since no step after its save can fail.
    written.Keep();
    return Finish();
}

// Takes no arguments: the locations, kernels and picture come from the training folder, while the
// two results are saved under relative names. The kernels are used as loaded, without the repair
// step of the tools.
int CSpVarDeconvTester::RunFixedFolderBlurDeblurTest() {
    const std::string folder = CRidededEroroTester::kTrainingFolder;
    const std::string locationsName = folder + kLocationsFile;
    CSpVarKernelDeconvAdapterSimple1 holder;
    if (holder.ReadKernelLocations(locationsName.c_str()) < 0) return kBlurDeblurBadKernels;  // it said why
    if (holder.locationCount < 1) {
        std::printf("No kernel location in %s.\n", locationsName.c_str());
        return kBlurDeblurBadKernels;
    }
    holder.SetKernelSize(61, 61);
    std::printf("Loading location kernels...\n");
    if (holder.ReadLocalKernels((folder + "kernels/kernel%03d.dat").c_str(), 1, holder.locationCount) < 0)
        return kBlurDeblurFailed;  // it said why

    std::printf("Loading ground truth image...\n");
    const std::string inputName = folder + "input.jpg";
    GlassImage image;
    if (!CGlassKernelSteps::LoadImage(inputName, &image)) {
        std::printf("Error: Cannot load image %s\n", inputName.c_str());
        return kBlurDeblurUnreadable;
    }
    const size_t plane = image.PlaneSize();

    std::printf("Converting location kernels to a sparse matrix...\n");
    // One matrix serves both directions here: it blurs the picture and then is lent to the engine
    // that restores it. The memory estimate counts 2 * channels planes, for the blurred and the
    // restored set allocated below.
    ScopedCsrMatrix matrix;
    // The file's locations serve unconverted, as zero-based columns and bottom-up rows.
    if (BuildBlurMatrixFromLocalKernels(image.width, image.height, 61, 61, holder.locationCount, holder.locations,
                                        holder.kernels, matrix.get(),
                                        MatrixUse(image.width, image.height, 2.0 * image.channels, true)) < 0) {
        std::printf("Cannot build the blur matrix of %d x %d pixels.\n", image.width, image.height);
        return kBlurDeblurFailed;
    }
    MallocArray<double> blurred = AllocateMallocArray<double>(plane * image.channels);
    MallocArray<double> restored = AllocateMallocArray<double>(plane * image.channels);
    if (!blurred || !restored) {
        std::printf("Not enough memory for the outputs of %s.\n", inputName.c_str());
        return kBlurDeblurFailed;
    }
    for (int c = 0; c < image.channels; ++c)
        ApplyBlurMatrix(matrix.get(), image.planes.get() + c * plane, blurred.get() + c * plane);
    std::printf("Saving the blur image...\n");
    // Saved before the restoration starts, so the blurred picture remains even when deblurring
    // fails.
    if (int failed = Save(blurred.get(), image.width, image.height, image.channels, "spblurImage1.png")) return failed;

    // Works on the blurred planes in memory, not on the saved picture, so the conversion made for
    // saving does not affect the restoration.
    if (int failed =
            Deblur(blurred.get(), image.width, image.height, image.channels, matrix.get(), 1e-5, restored.get()))
        return failed;
    std::printf("Saving the recovery image...\n");
    if (int failed = Save(restored.get(), image.width, image.height, image.channels, "spblurRecoverImage1.png"))
        return failed;
    std::printf("Finalizing...\n");
    std::printf("Done.\n");
    return kBlurDeblurOk;
}
