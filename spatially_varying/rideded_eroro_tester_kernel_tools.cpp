// The glass-kernel tools besides the restoration tool: lattice calibration, the .okf mask and
// conversion, the re-blur blend, the sequence re-blur, the pruned-kernel deconvolution and the
// density map.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engines/located_kernels/located_kernel_blur.h"
#include "engines/located_kernels/located_kernel_folder.h"
#include "engines/located_kernels/okf_kernel_file.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"
#include "platform/console/process_memory.h"
#include "platform/imaging/picture.h"
#include "spatially_varying/glass_kernel_steps.h"
#include "spatially_varying/rideded_eroro_03.h"
#include "spatially_varying/rideded_eroro_tester.h"
#include "spatially_varying/spv_kernel_manager.h"

namespace {

using Steps = CGlassKernelSteps;
using Tester = CRidededEroroTester;

// Lets a call without a grid name be told apart from one whose arguments were given but refused,
// which returns kGlassToolBadArguments.
constexpr int kDensityToolNoArgument = -3;
constexpr int kTopValuesFirstFrame = 1, kTopValuesLastFrame = 15;  // the frames the top-values tool restores

// Releases the kernel through its manager whichever way a tool leaves, so the failure branches
// below can simply return.
struct SpvKernelDeleter {
    void operator()(SpvKernel* kernel) const { CSpvKernelManager::FreeSpvKernel(kernel); }
};
using SpvKernelHolder = std::unique_ptr<SpvKernel, SpvKernelDeleter>;

void PrintTiming(const console::ElapsedTimer& timer) {
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
}

// The tool result of a step's failure: unreadable or unfitting input is the image's or the
// kernel's fault, anything else a failure.
int ToolResult(int stepResult, int missingInputResult) {
    // The caller chooses what missing input means, because the same step code can stem from a
    // picture or from something else. It is tested first so that it is not lost among the negative
    // codes.
    if (stepResult == CGlassKernelSteps::kGlassStepMissingInput) return missingInputResult;
    return stepResult < 0 ? Tester::kGlassToolFailed : Tester::kGlassToolOk;
}

}  // namespace

int CRidededEroroTester::RunCalibrationTool(int argc, char** argv) {
    console::ArgumentValues values;
    // The values may be read only after this has succeeded. Their indices match argv, with the
    // first argument at 1.
    if (!values.Read(kCalibrationArguments, argc, argv)) return kGlassToolBadArguments;
    const int startRow = static_cast<int>(values.Integer(1)), rowCount = static_cast<int>(values.Integer(2));
    const int kW = static_cast<int>(values.Integer(3)), kH = static_cast<int>(values.Integer(4));
    const int firstIndex = static_cast<int>(values.Integer(5)), lastIndex = static_cast<int>(values.Integer(6));
    const char* latentPattern = kCalibrationFrames[0].name;
    const char* distortedPattern = kCalibrationFrames[1].name;
    // Equal indices are allowed and give a calibration over one picture; only a reversed range is
    // refused. This comes before any picture is opened.
    if (lastIndex < firstIndex) {
        std::printf("Cannot calibrate %d x %d kernels over the pictures %d .. %d.\n", kW, kH, firstIndex, lastIndex);
        return kGlassToolBadArguments;
    }
    const std::string firstName = Steps::FrameName(distortedPattern, firstIndex);
    int W = 0, H = 0, nc = 3;
    if (!Steps::QueryImage(firstName, &W, &H, &nc)) {
        std::printf("Error in loading file %s.\n", firstName.c_str());
        return kGlassToolUnreadableImage;
    }
    // The subtraction is done in 64 bits, since the difference of two ints can exceed an int. Both
    // ends count: 1 to 120 gives 120.
    const long long n = static_cast<long long>(lastIndex) - firstIndex + 1;
    std::printf(
        "Image size: [%d x %d x %d]. Calibration input images: %d-%d, %lld in total.\nPre-set kernel size [%dx%d].\n",
        W, H, nc, firstIndex, lastIndex, n, kW, kH);
    // The caches' blocks of kernelHeight and of 10 full rows; a block never needs more rows than
    // the picture has.
    const int latentBlock = static_cast<int>(static_cast<int64_t>(W) * std::min(kH, H));
    // Worked out in 64 bits before the cast. A picture 574 wide and 378 high gets a distorted
    // block of 5740 pixels, and with kernels 55 high a latent block of 31570. A picture of six
    // rows would get six rows for both.
    const int distortedBlock = static_cast<int>(static_cast<int64_t>(W) * std::min(10, H));
    GlassCalibrationSetup setup{
        W, H, kW, kH, latentPattern, distortedPattern, firstIndex, lastIndex, nc, latentBlock, 2, distortedBlock, 1};
    CRidededEroro_03 lattice;
    if (int failed = Steps::SetUpCalibration(&lattice, setup)) return ToolResult(failed, kGlassToolUnreadableImage);
    // Start row and row count come from the command line, so a large picture can be calibrated in
    // separate runs over different rows.
    if (lattice.CalibrateSparseGrid(200, nullptr, 1, 1, startRow, rowCount) < 0) return kGlassToolFailed;  // said why
    return kGlassToolOk;
}

// Makes a picture of the lattice in which pixels whose kernel file can be opened are 0.5 and the
// others 1.0. The size checks come first, because the width and height typed by the user decide
// how much is allocated.
int CRidededEroroTester::RunOkfMaskTool(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kOkfMaskArguments, argc, argv)) return kGlassToolBadArguments;
    const int width = static_cast<int>(values.Integer(1)), height = static_cast<int>(values.Integer(2));
    const char* folder = argv[3];
    // The mask must be a picture the writer takes (which also keeps its files' numbers, y * width
    // + x + 1, within an int), and it and its save must fit the memory left, before any work.
    if (!CMySimpleImageIO::SavableSize(width, height)) {
        std::printf("Cannot make a mask of %d x %d pixels: a picture holds at most %lld pixels.\n", width, height,
                    static_cast<long long>(imaging::kMaxPixels));
        return kGlassToolBadArguments;
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    // Summed as a double, so the estimate itself cannot overflow an integer type. It counts the
    // mask at eight bytes a pixel plus what the saver needs while it works.
    const double needed =
        static_cast<double>(pixels) * sizeof(double) + CMySimpleImageIO::SaveWorkingBytes(width, height);
    if (!console::FitsTheMachine(needed)) {
        std::printf(
            "Cannot make a mask of %d x %d pixels: it and its picture need %.0f MiB, more memory than is "
            "available (%lld MiB).\n",
            width, height, needed / 1048576.0, static_cast<long long>(console::MachineMemoryBytes() >> 20));
        return kGlassToolFailed;
    }
    MallocArray<double> mask = AllocateMallocArray<double>(pixels);
    // The estimate above does not replace this check: the allocation can still fail, for instance
    // when other programs have taken the memory meanwhile.
    if (!mask) {
        std::printf("Not enough memory for a mask of %d x %d pixels.\n", width, height);
        return kGlassToolFailed;
    }
    // The whole mask starts at the value for no kernel, so the loop below has to touch only the
    // pixels whose file is found.
    std::fill(mask.get(), mask.get() + pixels, 1.0);
    // Only the lattice's names that the folder holds are opened: a pass over the folder and one
    // over the pixels, instead of an attempt to open a file for every pixel.
    for (const OkfLatticeFile& file : OkfLatticeFilesIn(folder, width, height)) {
        // Opened merely to learn whether the file can be read; its content is not looked at. A
        // name that is listed but cannot be opened leaves its pixel at 1.0.
        std::FILE* opened = std::fopen(file.path.c_str(), "rb");
        if (!opened) continue;
        std::fclose(opened);
        // Row by row, starting from zero: in a mask 360 wide, the location x = 12, y = 2 is
        // element 732. The cast keeps the product out of int arithmetic.
        mask[static_cast<size_t>(file.y) * width + file.x] = 0.5;
    }
    for (int y = 0; y < height; ++y) std::printf("processing line %04d...\n", y + 1);
    // Appended to the folder's name as typed, so the folder "kernels" gives kernels_mask.png
    // beside it, while "kernels/" would put _mask.png inside it.
    const std::string maskName = std::string(folder) + "_mask.png";
    // The saver prints its own message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(mask.get(), width, height, 1, maskName.c_str()) < 0) return kGlassToolFailed;
    return kGlassToolOk;
}

int CRidededEroroTester::RunOkfToSklTool(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kOkfToSklArguments, argc, argv)) return kGlassToolBadArguments;
    const int width = static_cast<int>(values.Integer(1)), height = static_cast<int>(values.Integer(2));
    const int kW = static_cast<int>(values.Integer(3)), kH = static_cast<int>(values.Integer(4));
    const int xStep = static_cast<int>(values.Integer(5)), yStep = static_cast<int>(values.Integer(6));
    const char* folder = argv[7];
    // Holds the locations and kernels that the reader fills in. The repair changes these kernels
    // in place and the build reads them, so it must stay alive until the matrix is finished.
    CSpVarKernelDeconvAdapterSimple1 holder;
    int count = 0;
    // Both print their own message on refusal; the reader's -2 is a lattice beyond memory.
    if (holder.SetKernelSize(kW, kH) < 0) return kGlassToolBadArguments;
    // A code of -2 becomes a general failure, as it is a matter of memory; the other refusals are
    // blamed on the arguments.
    if (int refused = holder.LoadOkfKernelGrid(folder, width, height, kW, kH, xStep, yStep, &count))
        return refused == -2 ? kGlassToolFailed : kGlassToolBadArguments;
    std::printf("\n");  // ends the reader's count line
    // Stops an empty lattice here, before the memory estimate, the repair and the build, which all
    // take this count.
    if (count < 1) {
        std::printf("The lattice of %s has no location.\n", folder);
        return kGlassToolBadKernel;
    }
    // The kernels read tell the least the matrix holds: one that cannot fit is refused before the
    // repair copies a kernel into every empty slot and before the build counts its entries.
    if (!RepairedKernelMatrixMayFit(width, height, kW, kH, count, holder.kernels)) return kGlassToolFailed;
    // Slots of missing or unreadable files are zero: each takes its nearest read kernel.
    if (RepairZeroKernels(count, holder.locations, holder.kernels, kW, kH) < 0) {
        std::printf("No kernel of the lattice %s could be read.\n", folder);
        return kGlassToolBadKernel;
    }
    // Created after the kernels have been read and repaired, so a lattice that cannot be used is
    // refused before this object exists.
    SpvKernelHolder skl(CSpvKernelManager::CreateSpvKernel());
    if (!skl) {
        std::printf("Not enough memory for the matrix of %s.\n", folder);
        return kGlassToolFailed;
    }
    // The build below is handed only the matrix inside this object, so the sizes that are saved
    // along with it must be filled in here.
    skl->imageWidth = width;
    skl->imageHeight = height;
    skl->kernelWidth = kW;
    skl->kernelHeight = kH;
    if (BuildBlurMatrixFromLocalKernels(width, height, kW, kH, count, holder.locations, holder.kernels, &skl->matrix) <
        0) {
        std::printf("Cannot build the blur matrix of %s.\n", folder);
        return kGlassToolFailed;
    }
    const std::string name = std::string(folder) + "_kernel_dump.skl";
    // The message asks SklFileName for the name, so that it shows the file the manager tried to
    // create, which may differ from the name passed in.
    if (CSpvKernelManager::SaveSklFile(name.c_str(), skl.get()) < 0) {
        std::printf("Cannot create file %s\n", CSpvKernelManager::SklFileName(name.c_str()).c_str());
        return kGlassToolFailed;
    }
    return kGlassToolOk;
}

int CRidededEroroTester::RunGlassReblurBlendTool(int argc, char** argv) {
    // Six means the program's name and five arguments. The count is tested separately so that a
    // wrong number prints the usage text before the values are looked at.
    if (argc != 6) {
        std::printf("%s", kReblurBlendArguments.usage);
        return kGlassToolBadArguments;
    }
    console::ArgumentValues values;
    if (!values.Read(kReblurBlendArguments, argc, argv)) return kGlassToolBadArguments;
    const char* distortedName = argv[1];
    const char* latentName = argv[2];
    const char* outputName = argv[3];
    const char* kernelName = argv[4];
    const double ratio = values.Number(5);

    GlassImage distorted;
    if (!Steps::LoadImage(distortedName, &distorted)) {
        std::printf("Cannot open file %s\n", distortedName);
        return kGlassToolUnreadableImage;
    }
    Steps::PrintImageSize(distorted.width, distorted.height, distorted.channels);
    SpvKernelHolder kernel(CSpvKernelManager::CreateSpvKernel());
    if (!kernel) {
        std::printf("Not enough memory for the kernel of %s.\n", kernelName);
        return kGlassToolFailed;
    }
    // The kernel is loaded for the distorted picture's size. The latent picture is checked against
    // that same size further down, so the matrix and both pictures agree before the blur runs.
    if (Steps::LoadSkl(kernelName, kernel.get(), distorted.width, distorted.height) < 0) return kGlassToolBadKernel;

    std::printf("Processing image %s...\n", distortedName);
    GlassImage latent;
    if (!Steps::LoadImage(latentName, &latent)) {
        std::printf("Cannot open file %s\n", latentName);
        return kGlassToolUnreadableImage;
    }
    // Size and channel count must match exactly, because the loops below use the distorted
    // picture's plane size and channel count to address the latent one.
    if (!Steps::ImageFits(latentName, distorted.width, distorted.height, distorted.channels, latent.width,
                          latent.height, latent.channels))
        return kGlassToolUnreadableImage;
    const size_t plane = distorted.PlaneSize(), all = plane * distorted.channels;
    MallocArray<double> out = AllocateMallocArray<double>(all);
    if (!out) {
        std::printf("Not enough memory to re-blur %s.\n", latentName);
        return kGlassToolFailed;
    }
    // The same matrix is applied to each channel on its own, from the latent plane to the plane at
    // the same offset in the output.
    for (int c = 0; c < distorted.channels; ++c) {
        std::printf("\t channel %d...\n", c + 1);
        ApplyBlurMatrix(&kernel->matrix, latent.planes.get() + c * plane, out.get() + c * plane);
    }
    // Blends in place: the re-blurred values are both an input and the destination, which saves a
    // second buffer. This relies on Blend computing each output value from the inputs at the same
    // position.
    Steps::Blend(distorted.planes.get(), out.get(), ratio, out.get(), all);
    // The saver prints its own message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(out.get(), distorted.width, distorted.height, distorted.channels,
                                           outputName) < 0)
        return kGlassToolFailed;
    return kGlassToolOk;
}

int CRidededEroroTester::RunSequenceReblurTool(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kSequenceReblurArguments, argc, argv)) return kGlassToolBadArguments;
    const int startIndex = static_cast<int>(values.Integer(1)), endIndex = static_cast<int>(values.Integer(2));
    const char* latentPattern = kSequenceReblurInputs[0].name;
    const char* outputPattern = "distort_image_seq/vesk_filtered_%05d.png";
    // An empty range is reported but counts as success, unlike in the calibration tool, where a
    // reversed range is a bad argument. Nothing is opened or written.
    if (startIndex > endIndex) {
        std::printf("No frame to re-blur: the start index %d comes after the end index %d.\n", startIndex, endIndex);
        return kGlassToolOk;
    }
    const std::string firstName = Steps::FrameName(latentPattern, startIndex);
    int W = 0, H = 0, nc = 3;
    if (!Steps::QueryImage(firstName, &W, &H, &nc)) {
        std::printf("Cannot open file %s\n", firstName.c_str());
        return kGlassToolUnreadableImage;
    }
    Steps::PrintImageSize(W, H, nc);
    // Every frame is checked before the first is written, so a missing or unfitting one leaves
    // no frames behind.
    if (int failed = Steps::CheckImageSet(latentPattern, startIndex, endIndex, W, H, nc))
        return ToolResult(failed, kGlassToolUnreadableImage);
    CRidededEroro_02 grid;
    if (int failed = Steps::LoadGrid(kSequenceGrid, &grid, true)) return failed;
    std::printf("Converting kernels into SparseMatrix...\n");
    // One matrix is built from the grid for the size of the first frame and reused for the whole
    // sequence. The frames have been checked against that size, so the plane pointers given to it
    // are long enough.
    std::unique_ptr<CDeconvolutionEngine_Simple_GeneralSparseMatrix> engine = Steps::EngineFromGrid(&grid, W, H);
    if (!engine) return kGlassToolBadKernel;
    const size_t plane = static_cast<size_t>(W) * H;
    // One frame's worth, overwritten by each frame in turn, with the planes in the same order as
    // in the loaded picture.
    MallocArray<double> blurred = AllocateMallocArray<double>(plane * nc);
    if (!blurred) {
        std::printf("Not enough memory to re-blur %d x %d frames.\n", W, H);
        return kGlassToolFailed;
    }
    for (long long frame = startIndex; frame <= endIndex; ++frame) {  // 64-bit: endIndex may be the largest int
        // Cannot lose anything: the loop condition keeps the frame number at or below endIndex,
        // which is an int.
        const int index = static_cast<int>(frame);
        std::printf("Processing image ID %05d...\n", index);
        GlassImage latent;
        if (int failed = Steps::LoadFrame(Steps::FrameName(latentPattern, index), W, H, nc, &latent))
            return ToolResult(failed, kGlassToolUnreadableImage);
        for (int c = 0; c < nc; ++c)
            if (engine->Reconvolve(latent.planes.get() + c * plane, blurred.get() + c * plane) < 0) {
                std::printf("Cannot re-blur channel %d of frame %d.\n", c + 1, index);
                return kGlassToolFailed;
            }
        // Writing has no input that could be missing, so both outcomes of ToolResult are given as
        // a general failure here.
        if (int failed = Steps::SaveImage(blurred.get(), W, H, nc, Steps::FrameName(outputPattern, index)))
            return ToolResult(failed, kGlassToolFailed);
    }
    return kGlassToolOk;
}

int CRidededEroroTester::RunTopValuesDeconvTest(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kTopValuesArguments, argc, argv)) return kGlassToolBadArguments;
    const int k = static_cast<int>(values.Integer(1));
    const char* distortedPattern = kTopValuesInputs[0].name;
    const std::string firstName = Steps::FrameName(distortedPattern, kTopValuesFirstFrame);
    int W = 0, H = 0, nc = 3;
    if (!Steps::QueryImage(firstName, &W, &H, &nc)) {
        std::printf("Cannot open file %s\n", firstName.c_str());
        return kGlassToolUnreadableImage;
    }
    Steps::PrintImageSize(W, H, nc);
    // Every frame is checked before the grid is read and before the first is written.
    if (int failed = Steps::CheckImageSet(distortedPattern, kTopValuesFirstFrame, kTopValuesLastFrame, W, H, 3))
        return ToolResult(failed, kGlassToolUnreadableImage);
    CRidededEroro_02 grid;
    if (int failed = Steps::LoadGrid(kSequenceGrid, &grid, true)) return failed;
    // Must come before the pruning, which takes W * H from the frames as its number of kernels:
    // with a smaller grid it would run past the end of the kernel array.
    if (!Steps::GridFits(grid, W, H)) return kGlassToolBadKernel;

    std::printf("Picking top %d values for each kernel...\n", k);
    console::ElapsedTimer timer;
    // It says why it refuses: a count below 1 (-1) or no memory. A count of a kernel's values or
    // more leaves the kernels as they are.
    const int kept = CRidededEroro_01::KeepTopKernelValues(grid.kernels, grid.kernels, grid.kernelWidth,
                                                           grid.kernelHeight, W * H, k);
    // The code -1 is the user's count being refused and so a bad argument; the other negative
    // codes become a general failure.
    if (kept < 0) return kept == -1 ? kGlassToolBadArguments : kGlassToolFailed;
    PrintTiming(timer);
    // Built after the pruning, so the matrix is made from the kernels that were cut down in place
    // and the restoration shows the effect of the count.
    std::unique_ptr<CDeconvolutionEngine_Simple_GeneralSparseMatrix> engine = Steps::EngineFromGrid(&grid, W, H);
    if (!engine) return kGlassToolBadKernel;
    return ToolResult(Steps::DeconvolveSequence(engine.get(), distortedPattern, kTopValuesFirstFrame,
                                                kTopValuesLastFrame, 2e-5, "restored/vesk_filtered_%05d_out1.png"),
                      kGlassToolUnreadableImage);
}

int CRidededEroroTester::RunKernelDensityTool(int argc, char** argv) {
    // Comes before the general reading of arguments so that a bare call gets the usage text and
    // its own result code.
    if (argc < 2) {
        std::printf("%s", kKernelDensityArguments.usage);
        return kDensityToolNoArgument;
    }
    console::ArgumentValues values;
    if (!values.Read(kKernelDensityArguments, argc, argv)) return kGlassToolBadArguments;
    CRidededEroro_02 grid;
    if (int failed = Steps::LoadGrid(argv[1], &grid, true)) return failed;
    // Here the picture size comes from the grid file and not from a frame. It is copied out first
    // because the grid's buffers are freed before the map is made.
    const int width = grid.width, height = grid.height;
    ScopedCsrMatrix matrix;
    if (BuildBlurMatrixFromKernelGrid(width, height, grid.kernelWidth, grid.kernelHeight, grid.kernels, matrix.get()) <
        0) {
        std::printf("Cannot build the blur matrix of %s.\n", argv[1]);
        return kGlassToolFailed;
    }
    // The matrix now holds what the map needs, so the kernels are released before the map is
    // allocated, which lowers the peak memory use.
    grid.FreeBuffers();
    const size_t pixels = static_cast<size_t>(width) * height;
    MallocArray<double> density = AllocateMallocArray<double>(pixels);
    if (!density) {
        std::printf("Not enough memory for a %d x %d density map.\n", width, height);
        return kGlassToolFailed;
    }
    // In this row-compressed form, neighbouring offsets enclose one row's entries, so their
    // difference is the number stored for that pixel: offsets 40 and 52 give 12. Pixel p needs
    // offset p + 1, so the array holds one more offset than there are pixels.
    for (size_t p = 0; p < pixels; ++p) density[p] = matrix->rowIndex[p + 1] - matrix->rowIndex[p];
    // The saver prints its own message when it fails.
    if (CMySimpleImageIO::SaveGrayImageA(density.get(), width, height, "glassKernelElementDensity_01.png",
                                         kGraySaveStretch) < 0)
        return kGlassToolFailed;
    return kGlassToolOk;
}
