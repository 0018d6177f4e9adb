// The restoration tool: deconvolves every channel of an image with one sparse blur matrix.
//
// Written as the pattern for tool entries: buffers and records are owned by RAII guards, every
// callee's result is checked, each failure prints one message and returns its named code.
#include "spatially_varying/rideded_eroro_tester.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"
#include "platform/console/idle_cores.h"
#include "platform/console/process_memory.h"
#include "spatially_varying/spv_kernel_manager.h"

namespace {

// Restores a blurred picture by running one sparse-matrix deconvolution engine over its colour
// planes in turn. The command line is read first, then the picture, then the kernel file, whose
// matrix must have one row and one column per pixel. The matrix then passes from the kernel holder
// through a separate heap record to the engine, and each plane goes in, is deconvolved and is
// copied into a result buffer. That buffer is saved only once the last plane is done, so a failure
// before then leaves no output picture.
struct SpvKernelDeleter {
    void operator()(SpvKernel* kernel) const { CSpvKernelManager::FreeSpvKernel(kernel); }
};
using SpvKernelHolder = std::unique_ptr<SpvKernel, SpvKernelDeleter>;

// Moves the kernel's matrix into a heap record of its own (for the engine to adopt); the kernel
// keeps an empty matrix.
CsrMatrix* TakeMatrix(SpvKernel* kernel) {
    // malloc leaves the record uninitialised, and the assignment below fills it whole. When it
    // returns null the kernel has not been touched and still owns its matrix.
    CsrMatrix* matrix = static_cast<CsrMatrix*>(std::malloc(sizeof(CsrMatrix)));
    if (!matrix) return nullptr;
    *matrix = kernel->matrix;
    // Without this clearing the kernel and the new record would both refer to the same matrix
    // storage, and freeing the kernel would release what the engine goes on using.
    std::memset(&kernel->matrix, 0, sizeof(kernel->matrix));
    return matrix;
}

}  // namespace

int CRidededEroroTester::RunGlassDeconvolutionTool(int argc, char** argv) {
    // The program name plus four arguments makes 5; the argv reads below rely on this count.
    if (argc != 5) {
        std::printf("%s", kGlassDeconvolutionArguments.usage);
        return kGlassToolBadArguments;
    }
    console::ArgumentValues values;
    if (!values.Read(kGlassDeconvolutionArguments, argc, argv)) return kGlassToolBadArguments;
    const char* inputName = argv[1];
    const char* outputName = argv[2];
    const char* kernelName = argv[3];
    const double weight = values.Number(4);

    int width = 0, height = 0, channels = 3;
    MallocArray<double> image(CMySimpleImageIO::LoadImagePlanes(inputName, &width, &height, &channels));
    if (!image) {
        std::printf("Cannot open file %s\n", inputName);
        return kGlassToolUnreadableImage;
    }
    std::printf("Image size: [%d x %d x %d].\n", width, height, channels);

    SpvKernelHolder kernel(CSpvKernelManager::CreateSpvKernel());
    if (!kernel) {
        std::printf("Not enough memory for the kernel of %s.\n", kernelName);
        return kGlassToolFailed;
    }
    std::printf("Loading glass kernel...");
    // The progress text has no newline, so it is flushed to show while the file is still loading.
    std::fflush(stdout);
    console::ElapsedTimer timer;
    std::string reason;
    const int loaded = CSpvKernelManager::LoadSklFile(kernelName, kernel.get(), &reason);
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    if (loaded < 0) {
        std::printf("Cannot read kernel file %s: %s.\n", kernelName, reason.c_str());
        return kGlassToolBadKernel;
    }
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000 pixels, more than a 32-bit int
    // holds.
    const long long pixels = static_cast<long long>(width) * height;
    // Row and column i both stand for pixel i, so a 640 x 480 picture needs a matrix of 307200 x
    // 307200.
    if (kernel->matrix.rows != pixels || kernel->matrix.cols != pixels) {
        std::printf("The kernel matrix of %s is %d x %d, but the image %s has %d x %d = %lld pixels.\n", kernelName,
                    kernel->matrix.rows, kernel->matrix.cols, inputName, width, height, pixels);
        return kGlassToolBadKernel;
    }
    const std::string mismatch = CSpvKernelManager::PictureMismatch(kernel.get(), width, height);
    if (!mismatch.empty()) {
        std::printf("Cannot use kernel file %s for the image %s: %s.\n", kernelName, inputName, mismatch.c_str());
        return kGlassToolBadKernel;
    }

    // The engine's work, the restored planes and the save must fit before the engine is set up.
    using Engine = CDeconvolutionEngine_Simple_GeneralSparseMatrix;
    // Summed in double, so huge sizes cannot wrap around. For 1920 x 1080 with 3 channels the
    // restored planes alone take 8 x 2,073,600 x 3 = 49,766,400 bytes, about 47.5 MiB. The input
    // planes and the loaded matrix are already allocated and are not added.
    const double needed =
        sizeof(double) * static_cast<double>(pixels) * channels +
        std::max(Engine::WorkingBytes(width, height), CMySimpleImageIO::SaveWorkingBytes(width, height));
    if (!console::FitsTheMachine(needed)) {
        std::printf("Cannot restore %s: its restoration needs %.0f MiB, more memory than is available (%lld MiB).\n",
                    inputName, needed / 1048576.0, static_cast<long long>(console::MachineMemoryBytes() >> 20));
        return kGlassToolFailed;
    }
    auto engine = std::make_unique<Engine>();
    if (const int initialized = engine->Initialize(nullptr, width, height); initialized < 0) {
        std::printf(initialized == Engine::kMemoryRanOut
                        ? "Memory ran out while preparing the restoration of a %d x %d image.\n"
                        : "Cannot prepare the restoration of a %d x %d image.\n",
                    width, height);
        return kGlassToolFailed;
    }
    // This must follow the size and mismatch checks, which read the matrix through the kernel.
    CsrMatrix* matrix = TakeMatrix(kernel.get());
    if (!matrix) {
        std::printf("Not enough memory for the kernel of %s.\n", kernelName);
        return kGlassToolFailed;
    }
    // The emptied kernel is of no more use, so it goes before the transposed copy and the result
    // buffer are allocated.
    kernel.reset();
    if (engine->SetBlurMatrix(matrix) < 0) {  // the engine owns the matrix from here on
        std::printf("The kernel matrix of %s is invalid.\n", kernelName);
        return kGlassToolBadKernel;
    }

    // Done ahead of the loop, so running out of memory here is reported before any channel is
    // started.
    if (engine->PrepareProducts() == Engine::kMemoryRanOut) {
        std::printf("The restoration of %s needs a transposed copy of its matrix, more memory than is available.\n",
                    inputName);
        return kGlassToolFailed;
    }

    std::printf("Processing image %s\n", inputName);
    // The second timing covers the restoration and the save, not the loading.
    timer.Restart();
    const size_t plane = static_cast<size_t>(pixels);
    // Planes lie one after another: for 4 x 2 pixels and 3 channels a plane is 8 values, channel 2
    // starts at 16 and the buffer holds 24.
    MallocArray<double> restored = AllocateMallocArray<double>(plane * channels);
    if (!restored) {
        std::printf("Not enough memory to restore %s.\n", inputName);
        return kGlassToolFailed;
    }
    for (int c = 0; c < channels; ++c) {
        console::FitThreadsToIdleCores();  // a channel can take minutes: follow the machine's load
        // An input the engine refuses becomes status -1 and Deconvolve is skipped, so an earlier
        // channel's result is not taken for this one.
        const int status = engine->SetInput(image.get() + c * plane) < 0 ? -1 : engine->Deconvolve(weight);
        if (status < 0) {
            std::printf(status == Engine::kMemoryRanOut ? "Memory ran out while restoring channel %d of %s.\n"
                                                        : "Cannot restore channel %d of %s.\n",
                        c, inputName);
            return kGlassToolFailed;
        }
        // The same engine serves the next channel, so its result is copied out before the next
        // SetInput.
        std::memcpy(restored.get() + c * plane, engine->GetResult(), sizeof(double) * plane);
    }
    // The save prints its own one-line message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(restored.get(), width, height, channels, outputName) < 0)
        return kGlassToolFailed;
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    return kGlassToolOk;
}
