// The restoration tool: deconvolves every channel of an image with one sparse blur matrix.
//
// Written as the pattern for tool entries: buffers and records are owned by RAII guards, every
// callee's result is checked, each failure prints one message and returns its named code.
#include "spatially_varying/rideded_eroro_tester.h"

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
#include "spatially_varying/spv_kernel_manager.h"

namespace {

struct SpvKernelDeleter {
    void operator()(SpvKernel* kernel) const { CSpvKernelManager::FreeSpvKernel(kernel); }
};
using SpvKernelHolder = std::unique_ptr<SpvKernel, SpvKernelDeleter>;

// Moves the kernel's matrix into a heap record of its own (for the engine to adopt); the kernel
// keeps an empty matrix.
CsrMatrix* TakeMatrix(SpvKernel* kernel) {
    CsrMatrix* matrix = static_cast<CsrMatrix*>(std::malloc(sizeof(CsrMatrix)));
    if (!matrix) return nullptr;
    *matrix = kernel->matrix;
    std::memset(&kernel->matrix, 0, sizeof(kernel->matrix));
    return matrix;
}

}  // namespace

int CRidededEroroTester::RunGlassDeconvolutionTool(int argc, char** argv) {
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
    std::fflush(stdout);
    console::ElapsedTimer timer;
    std::string reason;
    const int loaded = CSpvKernelManager::LoadSklFile(kernelName, kernel.get(), &reason);
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    if (loaded < 0) {
        std::printf("Cannot read kernel file %s: %s.\n", kernelName, reason.c_str());
        return kGlassToolBadKernel;
    }
    const long long pixels = static_cast<long long>(width) * height;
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

    auto engine = std::make_unique<CDeconvolutionEngine_Simple_GeneralSparseMatrix>();
    if (engine->Initialize(nullptr, width, height) < 0) {
        std::printf("Cannot prepare the restoration of a %d x %d image.\n", width, height);
        return kGlassToolFailed;
    }
    CsrMatrix* matrix = TakeMatrix(kernel.get());
    if (!matrix) {
        std::printf("Not enough memory for the kernel of %s.\n", kernelName);
        return kGlassToolFailed;
    }
    kernel.reset();
    if (engine->SetBlurMatrix(matrix) < 0) {  // the engine owns the matrix from here on
        std::printf("The kernel matrix of %s is invalid.\n", kernelName);
        return kGlassToolBadKernel;
    }

    std::printf("Processing image %s\n", inputName);
    timer.Restart();
    const size_t plane = static_cast<size_t>(pixels);
    MallocArray<double> restored = AllocateMallocArray<double>(plane * channels);
    if (!restored) {
        std::printf("Not enough memory to restore %s.\n", inputName);
        return kGlassToolFailed;
    }
    for (int c = 0; c < channels; ++c) {
        console::FitThreadsToIdleCores();  // a channel can take minutes: follow the machine's load
        if (engine->SetInput(image.get() + c * plane) < 0 || engine->Deconvolve(weight) < 0) {
            std::printf("Cannot restore channel %d of %s.\n", c, inputName);
            return kGlassToolFailed;
        }
        std::memcpy(restored.get() + c * plane, engine->GetResult(), sizeof(double) * plane);
    }
    // The save prints its own one-line message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(restored.get(), width, height, channels, outputName) < 0)
        return kGlassToolFailed;
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    return kGlassToolOk;
}
