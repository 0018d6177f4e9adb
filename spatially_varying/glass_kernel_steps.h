// The steps that the glass-kernel tools, the glass-kernel experiments and the multi-level
// calibration pipeline share: reading pictures, kernel grids and .skl matrices and checking that
// they fit each other, building the sparse-matrix engine from a grid, deconvolving a numbered
// sequence, setting a calibration up over two numbered image sets, re-filtering a latent frame
// with a grid, and the re-blur blend.
//
// Every step prints one line per failure (unless it says it is silent) and returns one of the
// GlassStepResult codes; pictures and grids are owned by the caller's records (GlassImage,
// CRidededEroro_01) and freed with them. Numbered names come from patterns of the code with one
// integer conversion. Output pictures go through the planar saver (24-bit, format by the name's
// ending); the folder of an output name is created first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/malloc_array.h"
#include "spatially_varying/rideded_eroro_02.h"
#include "spatially_varying/spv_kernel.h"

// A decoded picture: channels planes of width x height doubles (row 0 the bottom row).
struct GlassImage {
    MallocArray<double> planes;
    int width = 0;
    int height = 0;
    int channels = 0;
    size_t PlaneSize() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

// The image sets, sizes and caches of one calibration (caches: width x height, planes = frames
// x channels, blockPixels pixels per block, blockCount blocks).
struct GlassCalibrationSetup {
    int width;
    int height;
    int kernelWidth;
    int kernelHeight;
    const char* latentPattern;
    const char* distortedPattern;
    int first;
    int last;
    int channels;
    int latentBlockPixels;
    int latentBlockCount;
    int distortedBlockPixels;
    int distortedBlockCount;
};

class CGlassKernelSteps {
public:
    virtual ~CGlassKernelSteps() = default;

    enum GlassStepResult {
        kGlassStepOk = 0,
        kGlassStepBadArguments = -1,
        kGlassStepMissingInput = -2,  // a picture, grid or matrix that cannot be read or does not fit
        kGlassStepFailed = -3,        // no memory, a folder that cannot be made, a failed engine or save
    };

    // pattern (one integer conversion) filled with index.
    static std::string FrameName(const char* pattern, int index);

    // Silent: true when the picture decodes (then its size and channel count).
    static bool QueryImage(const std::string& name, int* width, int* height, int* channels);
    // "Image size: [%d x %d x %d].\n".
    static void PrintImageSize(int width, int height, int channels);

    // Silent: true when the picture decodes into image.
    static bool LoadImage(const std::string& name, GlassImage* image);
    // True when the picture has the given size and channel count (0 for any); otherwise prints
    // "The image %s is %d x %d x %d, not %d x %d x %d.\n".
    static bool ImageFits(const std::string& name, int width, int height, int channels, int gotWidth, int gotHeight,
                          int gotChannels);
    // LoadImage and ImageFits; an unreadable picture prints "Cannot load image %s.\n".
    static int LoadFrame(const std::string& name, int width, int height, int channels, GlassImage* image);
    // Every frame first .. last of pattern decodes and fits the given size and channel count
    // (messages as LoadFrame), before a calibration relies on them.
    static int CheckImageSet(const char* pattern, int first, int last, int width, int height, int channels);

    // Creates the folder of name and saves the planes there.
    static int SaveImage(const double* planes, int width, int height, int channels, const std::string& name);

    // Reads a .sgt grid into grid; with verbose, "Loading glass kernel..." before and the timing
    // line "\t Done. Computational time %f.\n" after. The reader's result (it prints its own
    // message on failure).
    static int LoadGrid(const char* name, CRidededEroro_01* grid, bool verbose);
    // True when the grid covers width x height pixels; otherwise prints
    // "The kernel grid is %d x %d, but the images are %d x %d.\n".
    static bool GridFits(const CRidededEroro_01& grid, int width, int height);
    // An engine for width x height whose matrix is built from the grid (which must fit); the grid's
    // buffers are freed. Null after a message.
    static std::unique_ptr<CDeconvolutionEngine_Simple_GeneralSparseMatrix> EngineFromGrid(CRidededEroro_01* grid,
                                                                                           int width, int height);
    // An engine for width x height that adopts the matrix of kernel (the record keeps an empty
    // matrix). Null after a message.
    static std::unique_ptr<CDeconvolutionEngine_Simple_GeneralSparseMatrix> EngineFromSpvKernel(SpvKernel* kernel,
                                                                                                int width, int height);
    // Reads a .skl file into kernel ("Loading glass kernel..." and the timing line around it) and
    // checks that its matrix has width x height rows and columns and that it can serve such
    // pictures (CSpvKernelManager::PictureMismatch).
    static int LoadSkl(const char* name, SpvKernel* kernel, int width, int height);

    // out plane c = the engine's deconvolution of in plane c with weight, for channels planes of
    // the engine's size; with channelLines, "\t Processing channel %d...\n" (from 1) before each.
    static int DeconvolvePlanes(CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine, const double* in, int channels,
                                double weight, double* out, bool channelLines);
    // For each frame first .. last: "Processing image %05d\n", the frame of inPattern (three
    // planes of the engine's size), every plane deconvolved with weight, saved under outPattern.
    // Every frame is checked (CheckImageSet) before the first is deconvolved.
    static int DeconvolveSequence(CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine, const char* inPattern,
                                  int first, int last, double weight, const char* outPattern);

    // Checks both sets' frames, then Init, SetKernelSize, both image sets and both caches.
    static int SetUpCalibration(CRidededEroro_02* calibration, const GlassCalibrationSetup& setup);
    // Applies the grid to the three planes of frame 1 of latentPattern, saves the result as
    // "refilteredImage.png" and the grid as "glassKernelSaveFile1.sgt".
    static int Refilter(CRidededEroro_01* grid, const char* latentPattern);

    // out = (1 - ratio) distorted + ratio blurred, sample by sample (out may be either input).
    static void Blend(const double* distorted, const double* blurred, double ratio, double* out, size_t count);
};
