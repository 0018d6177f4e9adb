/*
 * Loads and checks pictures, kernel grids and kernel matrices, builds deconvolution engines from
 * them and runs those over pictures or numbered sequences. LoadFrame and CheckImageSet guard the
 * sequence, calibration and re-filter steps, while EngineFromGrid and EngineFromSpvKernel make the
 * engine that DeconvolvePlanes drives plane by plane. Nothing is kept between calls: all state
 * sits in the images, grids, kernels and engines passed in. A grid or kernel record that has been
 * turned into an engine has given up its data and cannot be used for a second one.
 */
#include "spatially_varying/glass_kernel_steps.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/integer_name_format.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"
#include "platform/console/folder.h"
#include "spatially_varying/spv_kernel_manager.h"

std::string CGlassKernelSteps::FrameName(const char* pattern, int index) { return FormatIntegerName(pattern, index); }

// The outputs are written only on success, so the caller's values survive a failed query.
bool CGlassKernelSteps::QueryImage(const std::string& name, int* width, int* height, int* channels) {
    int w = 0, h = 0, c = 3;
    if (CMySimpleImageIO::GetImageInfo(name.c_str(), &w, &h, &c) < 0) return false;
    *width = w;
    *height = h;
    *channels = c;
    return true;
}

void CGlassKernelSteps::PrintImageSize(int width, int height, int channels) {
    std::printf("Image size: [%d x %d x %d].\n", width, height, channels);
}

bool CGlassKernelSteps::LoadImage(const std::string& name, GlassImage* image) {
    int w = 0, h = 0, c = 3;
    // The loader's buffer gets an owner at once, and image is changed only after the null test, so
    // a failed load leaves the previous picture in place.
    MallocArray<double> planes(CMySimpleImageIO::LoadImagePlanes(name.c_str(), &w, &h, &c));
    if (!planes) return false;
    image->planes = std::move(planes);
    image->width = w;
    image->height = h;
    image->channels = c;
    return true;
}

bool CGlassKernelSteps::ImageFits(const std::string& name, int width, int height, int channels, int gotWidth,
                                  int gotHeight, int gotChannels) {
    // An expected value of 0 matches anything: 0 x 0 x 3 accepts every size but only three
    // channels.
    if ((width == 0 || gotWidth == width) && (height == 0 || gotHeight == height) &&
        (channels == 0 || gotChannels == channels))
        return true;
    std::printf("The image %s is %d x %d x %d, not %d x %d x %d.\n", name.c_str(), gotWidth, gotHeight, gotChannels,
                width, height, channels);
    return false;
}

// When the fit check fails, the picture has already been stored in image, so callers must go by
// the return code and not by whether planes is set.
int CGlassKernelSteps::LoadFrame(const std::string& name, int width, int height, int channels, GlassImage* image) {
    if (!LoadImage(name, image)) {
        std::printf("Cannot load image %s.\n", name.c_str());
        return kGlassStepMissingInput;
    }
    if (!ImageFits(name, width, height, channels, image->width, image->height, image->channels))
        return kGlassStepMissingInput;
    return kGlassStepOk;
}

int CGlassKernelSteps::CheckImageSet(const char* pattern, int first, int last, int width, int height, int channels) {
    // The pattern is checked before the first name is made from it. A reversed range such as 5 ..
    // 4 is refused; otherwise the loop would run zero times and report success without checking a
    // picture.
    if (!IsIntegerNameFormat(pattern, 1) || last < first) {
        std::printf("Cannot use the image set %s (%d .. %d).\n", pattern ? pattern : "(null)", first, last);
        return kGlassStepBadArguments;
    }
    for (long long frame = first; frame <= last; ++frame) {  // 64-bit: last may be the largest int
        // The narrowing loses nothing, because inside the loop frame lies between two ints.
        const int i = static_cast<int>(frame);
        const std::string name = FrameName(pattern, i);
        int w = 0, h = 0, c = 0;
        if (!QueryImage(name, &w, &h, &c)) {
            std::printf("Cannot load image %s.\n", name.c_str());
            return kGlassStepMissingInput;
        }
        if (!ImageFits(name, width, height, channels, w, h, c)) return kGlassStepMissingInput;
    }
    return kGlassStepOk;
}

int CGlassKernelSteps::SaveImage(const double* planes, int width, int height, int channels, const std::string& name) {
    if (!console::CreateFolderOf(name)) return kGlassStepFailed;
    // The saver prints its own message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(planes, width, height, channels, name.c_str()) < 0) return kGlassStepFailed;
    return kGlassStepOk;
}

int CGlassKernelSteps::LoadGrid(const char* name, CRidededEroro_01* grid, bool verbose) {
    if (verbose) {
        std::printf("Loading glass kernel...");
        std::fflush(stdout);
    }
    const console::ElapsedTimer timer;
    const int loaded = grid->LoadSgtFile(name);
    // The reader's own negative code goes back unchanged, so a failure here need not be one of the
    // GlassStepResult values; test the sign instead of comparing with a named code.
    if (loaded < 0) return loaded;
    if (verbose) std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    return kGlassStepOk;
}

bool CGlassKernelSteps::GridFits(const CRidededEroro_01& grid, int width, int height) {
    // The kernels pointer is tested as well, so a grid that holds no kernels does not fit even if
    // its size matches.
    if (grid.kernels && grid.width == width && grid.height == height) return true;
    std::printf("The kernel grid is %d x %d, but the images are %d x %d.\n", grid.width, grid.height, width, height);
    return false;
}

std::unique_ptr<CDeconvolutionEngine_Simple_GeneralSparseMatrix> CGlassKernelSteps::EngineFromGrid(
    CRidededEroro_01* grid, int width, int height) {
    if (!GridFits(*grid, width, height)) return nullptr;
    auto engine = std::make_unique<CDeconvolutionEngine_Simple_GeneralSparseMatrix>();
    // The order matters: the engine gets its size first, and || keeps the matrix from being built
    // on an engine that failed to initialize.
    if (engine->Initialize(nullptr, width, height) < 0 ||
        engine->SetBlurMatrixFromKernelGrid(grid->width, grid->height, grid->kernelWidth, grid->kernelHeight,
                                            grid->kernels) < 0) {
        std::printf("Cannot build the blur matrix of a %d x %d grid of %d x %d kernels.\n", grid->width, grid->height,
                    grid->kernelWidth, grid->kernelHeight);
        return nullptr;
    }
    // Freed only once the engine has its matrix, so after a failed build the grid is still
    // complete. After success, anything that needs the kernels, such as Refilter, would have to
    // load them again.
    grid->FreeBuffers();
    return engine;
}

std::unique_ptr<CDeconvolutionEngine_Simple_GeneralSparseMatrix> CGlassKernelSteps::EngineFromSpvKernel(
    SpvKernel* kernel, int width, int height) {
    auto engine = std::make_unique<CDeconvolutionEngine_Simple_GeneralSparseMatrix>();
    CsrMatrix* matrix = static_cast<CsrMatrix*>(std::malloc(sizeof(CsrMatrix)));
    // Until SetBlurMatrix is called the matrix record belongs to this function, so this path frees
    // it. The kernel still has its matrix here, because nothing has been moved yet.
    if (!matrix || engine->Initialize(nullptr, width, height) < 0) {
        std::free(matrix);
        std::printf("Cannot prepare the restoration of a %d x %d image.\n", width, height);
        return nullptr;
    }
    *matrix = kernel->matrix;
    // Both records now point at the same arrays, and zeroing the kernel's copy leaves a single
    // owner. This happens before SetBlurMatrix, so the kernel has lost its matrix even when that
    // call fails and cannot be used for another try.
    std::memset(&kernel->matrix, 0, sizeof(kernel->matrix));
    if (engine->SetBlurMatrix(matrix) < 0) {  // adopted either way
        std::printf("The kernel matrix does not fit a %d x %d image.\n", width, height);
        return nullptr;
    }
    return engine;
}

// Nothing here frees kernel, so it stays the caller's to release on every return, including when
// the file was read but does not fit the pictures.
int CGlassKernelSteps::LoadSkl(const char* name, SpvKernel* kernel, int width, int height) {
    std::printf("Loading glass kernel...");
    std::fflush(stdout);
    const console::ElapsedTimer timer;
    std::string reason;
    const int loaded = CSpvKernelManager::LoadSklFile(name, kernel, &reason);
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    if (loaded < 0) {
        std::printf("Cannot read kernel file %s: %s.\n", name, reason.c_str());
        return kGlassStepMissingInput;
    }
    // A 64-bit product keeps the comparison exact: 50000 x 50000 is 2500000000, which an int would
    // overflow.
    const long long pixels = static_cast<long long>(width) * height;
    if (kernel->matrix.rows != pixels || kernel->matrix.cols != pixels) {
        std::printf("The kernel matrix of %s is %d x %d, but the images have %d x %d = %lld pixels.\n", name,
                    kernel->matrix.rows, kernel->matrix.cols, width, height, pixels);
        return kGlassStepMissingInput;
    }
    // The row count does not settle the shape: 320 x 240 and 240 x 320 both have 76800 pixels.
    // PictureMismatch is therefore given the width and height themselves, and a non-empty answer
    // is the reason printed.
    const std::string mismatch = CSpvKernelManager::PictureMismatch(kernel, width, height);
    if (!mismatch.empty()) {
        std::printf("Cannot use kernel file %s for %d x %d images: %s.\n", name, width, height, mismatch.c_str());
        return kGlassStepMissingInput;
    }
    return kGlassStepOk;
}

int CGlassKernelSteps::DeconvolvePlanes(CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine, const double* in,
                                        int channels, double weight, double* out, bool channelLines) {
    // The plane size comes from the engine, not from the caller, so in and out must each hold
    // channels planes of exactly that size.
    const size_t plane = static_cast<size_t>(engine->width) * static_cast<size_t>(engine->height);
    for (int c = 0; c < channels; ++c) {
        if (channelLines) std::printf("\t Processing channel %d...\n", c + 1);
        // A refused input counts as -1 and skips Deconvolve; otherwise the engine's own status is
        // kept, so that running out of memory gets its own message.
        const int status = engine->SetInput(in + c * plane) < 0 ? -1 : engine->Deconvolve(weight);
        if (status < 0) {
            std::printf(status == CDeconvolutionEngine_Simple_GeneralSparseMatrix::kMemoryRanOut
                            ? "Memory ran out while deconvolving channel %d.\n"
                            : "Cannot deconvolve channel %d.\n",
                        c + 1);
            return kGlassStepFailed;
        }
        // Planes are delivered one at a time, so after a failure at channel c the planes before c
        // in out are already overwritten.
        std::memcpy(out + c * plane, engine->GetResult(), sizeof(double) * plane);
    }
    return kGlassStepOk;
}

int CGlassKernelSteps::DeconvolveSequence(CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine,
                                          const char* inPattern, int first, int last, double weight,
                                          const char* outPattern) {
    const int width = engine->width, height = engine->height;
    // Every frame is checked before the first is written, so a missing or unfitting one leaves no
    // restored frames behind.
    if (int failed = CheckImageSet(inPattern, first, last, width, height, 3)) return failed;
    // One buffer serves the whole sequence, since each frame is saved before the next one
    // overwrites it. The cast makes the product a size_t before height is multiplied in.
    MallocArray<double> restored = AllocateMallocArray<double>(3 * static_cast<size_t>(width) * height);
    if (!restored) {
        std::printf("Not enough memory to restore %d x %d frames.\n", width, height);
        return kGlassStepFailed;
    }
    for (long long number = first; number <= last; ++number) {  // 64-bit: last may be the largest int
        const int i = static_cast<int>(number);
        std::printf("Processing image %05d\n", i);
        // Declared inside the loop, so its planes are released at the end of each round and only
        // one input frame is held at a time.
        GlassImage frame;
        // The file is read again after CheckImageSet, so its size is checked again too. Frames
        // saved before a failure here stay on disk.
        if (int failed = LoadFrame(FrameName(inPattern, i), width, height, 3, &frame)) return failed;
        if (int failed = DeconvolvePlanes(engine, frame.planes.get(), 3, weight, restored.get(), false)) return failed;
        if (int failed = SaveImage(restored.get(), width, height, 3, FrameName(outPattern, i))) return failed;
    }
    return kGlassStepOk;
}

int CGlassKernelSteps::SetUpCalibration(CRidededEroro_02* calibration, const GlassCalibrationSetup& s) {
    if (int failed = CheckImageSet(s.latentPattern, s.first, s.last, s.width, s.height, s.channels)) return failed;
    if (int failed = CheckImageSet(s.distortedPattern, s.first, s.last, s.width, s.height, s.channels)) return failed;
    // Both ends count, so frames 1 .. 10 are 10 pictures. Widening first keeps the subtraction
    // from overflowing, and CheckImageSet has already refused last < first, so the count is at
    // least 1.
    const int64_t pictures = static_cast<int64_t>(s.last) - s.first + 1;
    if (pictures * s.channels > INT32_MAX) {
        std::printf("Cannot calibrate over %lld pictures: their planes pass what an int counts.\n",
                    static_cast<long long>(pictures));
        return kGlassStepFailed;
    }
    // One cache plane per picture and channel: 10 pictures of 3 channels give 30. The test above
    // makes the narrowing exact.
    const int planes = static_cast<int>(pictures * s.channels);
    // The set-up runs in a fixed order: picture size, kernel size, the two image sets, then the
    // two caches. Each || stops at the first failure, which leaves calibration partly set up.
    if (calibration->Init(s.width, s.height) < 0 || calibration->SetKernelSize(s.kernelWidth, s.kernelHeight) < 0) {
        std::printf("Cannot hold %d x %d kernels over %d x %d pixels.\n", s.kernelWidth, s.kernelHeight, s.width,
                    s.height);
        return kGlassStepFailed;
    }
    // The setters and cache makers print their own messages.
    if (calibration->SetLatentFiles(s.latentPattern, s.first, s.last, s.channels) < 0 ||
        calibration->SetDistortedFiles(s.distortedPattern, s.first, s.last, s.channels) < 0 ||
        calibration->CreateLatentCache(s.width, s.height, planes, s.latentBlockPixels, s.latentBlockCount) < 0 ||
        calibration->CreateDistortedCache(s.width, s.height, planes, s.distortedBlockPixels, s.distortedBlockCount) <
            0) {
        std::printf("Cannot set the calibration over %s and %s up.\n", s.latentPattern, s.distortedPattern);
        return kGlassStepFailed;
    }
    return kGlassStepOk;
}

int CGlassKernelSteps::Refilter(CRidededEroro_01* grid, const char* latentPattern) {
    GlassImage latent;
    // Asking for the grid's own size ensures that each plane given to ApplyToImage has as many
    // pixels as the grid covers.
    if (int failed = LoadFrame(FrameName(latentPattern, 1), grid->width, grid->height, 3, &latent)) return failed;
    const size_t plane = latent.PlaneSize();
    MallocArray<double> refiltered = AllocateMallocArray<double>(3 * plane);
    if (!refiltered) {
        std::printf("Not enough memory to re-filter %s.\n", FrameName(latentPattern, 1).c_str());
        return kGlassStepFailed;
    }
    for (int c = 0; c < 3; ++c)
        if (grid->ApplyToImage(latent.planes.get() + c * plane, refiltered.get() + c * plane) < 0) {
            std::printf("Cannot apply the kernel grid.\n");
            return kGlassStepFailed;
        }
    if (int failed = SaveImage(refiltered.get(), latent.width, latent.height, 3, "refilteredImage.png")) return failed;
    // Written last, so when applying the grid or saving the picture fails, this call has not
    // touched the grid file.
    if (grid->SaveSgtFile("glassKernelSaveFile1.sgt") < 0) {
        std::printf("Cannot create file glassKernelSaveFile1.sgt\n");
        return kGlassStepFailed;
    }
    return kGlassStepOk;
}

// A ratio of 0 gives distorted and 1 gives blurred; with 0.25, samples 100 and 60 give 75 + 15 =
// 90. The ratio is not clamped, so values outside 0 .. 1 extrapolate.
void CGlassKernelSteps::Blend(const double* distorted, const double* blurred, double ratio, double* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = (1.0 - ratio) * distorted[i] + ratio * blurred[i];
}
