// The restoration tool: deconvolves every channel of an image with one sparse blur matrix.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engines/sparse_matrix_deconvolution_engine.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"
#include "spatially_varying/ridedederoro_tester.h"
#include "spatially_varying/spv_kernel.h"

// Returns 0 on success, -1 for a wrong argument count, -2 for an image that cannot be read, -3 for
// an unusable kernel and -4 when restoring or saving fails. The image's size is asked for first,
// because the kernel is checked against it; the planes are loaded only after the engine has
// accepted the matrix.
int CRidededEroroTester::RunGlassDeconvolutionTool(int argc, char** argv) {
    if (argc != 5) {
        std::printf("Usage: .exe distort_image_name out_image_name kernel_file_name weight\n");
        return -1;
    }
    const char* inputName = argv[1];
    const char* outputName = argv[2];
    const char* kernelName = argv[3];
    const double weight = std::atof(argv[4]);

    int width = 0, height = 0, channels = 3;
    if (CMySimpleImageIO::GetImageInfo(inputName, &width, &height, &channels) < 0) {
        std::printf("Cannot open file %s\n", inputName);
        return -2;
    }
    std::printf("Image size: [%d x %d x %d].\n", width, height, channels);

    SpvKernel* kernel = CSpvKernelManager::CreateSpvKernel();
    std::printf("Loading glass kernel...");
    // The text has no newline, so without the flush a line-buffered console could hold it back
    // until loading ends.
    std::fflush(stdout);
    console::ElapsedTimer timer;
    std::string reason;
    const int loaded = CSpvKernelManager::LoadSklFile(kernelName, kernel, &reason);
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    if (loaded < 0) {
        std::printf("Cannot read kernel file %s: %s.\n", kernelName, reason.c_str());
        CSpvKernelManager::FreeSpvKernel(kernel);
        return -3;
    }
    // Widened before multiplying, since 65536 x 65536 is already past a 32-bit int. A 640 x 480
    // image needs a matrix of 307200 rows and 307200 columns.
    const long long pixels = static_cast<long long>(width) * height;
    if (kernel->matrix.rows != pixels || kernel->matrix.cols != pixels) {
        std::printf("The kernel matrix of %s is %d x %d, but the image %s has %d x %d = %lld pixels.\n",
                    kernelName, kernel->matrix.rows, kernel->matrix.cols, inputName, width, height, pixels);
        CSpvKernelManager::FreeSpvKernel(kernel);
        return -3;
    }

    // The engine takes over the matrix arrays; the kernel record is released without them.
    CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine = new CDeconvolutionEngine_Simple_GeneralSparseMatrix();
    engine->Initialize(nullptr, width, height);
    CsrMatrix* matrix = static_cast<CsrMatrix*>(std::malloc(sizeof(CsrMatrix)));
    *matrix = kernel->matrix;
    // The struct copy left two records with the same array pointers; without the zeroing, the one
    // given to FreeSpvKernel would still point at arrays the engine is about to use.
    std::memset(&kernel->matrix, 0, sizeof(kernel->matrix));
    CSpvKernelManager::FreeSpvKernel(kernel);
    // The matrix is not freed here on failure, as SetBlurMatrix adopts it either way.
    if (engine->SetBlurMatrix(matrix) < 0) {
        std::printf("The kernel matrix of %s is invalid.\n", kernelName);
        delete engine;
        return -3;
    }

    std::printf("Processing image %s\n", inputName);
    timer.Restart();
    int loadedWidth = width, loadedHeight = height, loadedChannels = channels;
    double* image = CMySimpleImageIO::LoadImagePlanes(inputName, &loadedWidth, &loadedHeight, &loadedChannels);
    // The file is opened a second time here, so its size is compared again: the plane offsets and
    // the matrix both rely on the first answer.
    if (!image || loadedWidth != width || loadedHeight != height || loadedChannels != channels) {
        std::printf("Cannot open file %s\n", inputName);
        std::free(image);
        delete engine;
        return -2;
    }
    const size_t plane = static_cast<size_t>(pixels);
    double* restored = static_cast<double*>(std::malloc(sizeof(double) * plane * channels));
    int result = 0;
    for (int c = 0; c < channels && result == 0; ++c) {
        // Planes lie one after another: with 307200 pixels, channel 2 starts at sample 614400.
        // Each result is copied out before the same engine takes the next channel.
        engine->SetInput(image + c * plane);
        if (engine->Deconvolve(weight) < 0) {
            std::printf("Cannot restore channel %d of %s.\n", c, inputName);
            result = -4;
            break;
        }
        std::memcpy(restored + c * plane, engine->GetResult(), sizeof(double) * plane);
    }
    // Skipped after a failed channel, so no partly restored picture is written; both outcomes then
    // share the releases below.
    if (result == 0 && CMySimpleImageIO::SaveImagePlanesA(restored, width, height, channels, outputName) < 0) {
        std::printf("Cannot write file %s\n", outputName);
        result = -4;
    }
    std::free(image);
    if (result == 0) std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    std::free(restored);
    delete engine;
    return result;
}
