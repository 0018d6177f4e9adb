// The fixed glass-kernel experiments: calibrations over fixed image sets, re-blurs blended with the
// distorted frames, and deconvolutions of frame sequences with stored, pruned or rescaled kernels.
// Their shared steps are CGlassKernelSteps'.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engines/deconvolution/blur_matrix_rescaling.h"
#include "engines/located_kernels/located_kernel_blur.h"
#include "foundation/integer_name_format.h"
#include "foundation/malloc_array.h"
#include "platform/console/elapsed_timer.h"
#include "spatially_varying/glass_kernel_steps.h"
#include "spatially_varying/image_set_patch_cache_manager2.h"
#include "spatially_varying/rideded_eroro_03.h"
#include "spatially_varying/rideded_eroro_tester.h"
#include "spatially_varying/spv_kernel_manager.h"

namespace {

using Steps = CGlassKernelSteps;
using Tester = CRidededEroroTester;
using Engine = CDeconvolutionEngine_Simple_GeneralSparseMatrix;

constexpr const char* kUpperGrid = "../glassKernelSaveFile_45x45_v1.sgt";
constexpr const char* kDumpSkl = "glassKernel_dump.skl";
// The pattern takes the frame number, padded with zeros to five digits: frame 7 is
// latent/vesk_latent_00007.png. The distorted and restored patterns below are filled in the same
// way, so one frame number links the three folders.
constexpr const char* kLatentFrames = "latent/vesk_latent_%05d.png";
constexpr const char* kDistortedFrames = "distort/vesk_filtered_%05d.png";
constexpr const char* kRestoredFrames = "restored/vesk_filtered_%05d_out1.png";
constexpr const char* kRescaledGrid = "glassKernelSaveFile_perlin_noise_version_250x182_39x39_v01.sgt";

// Lets a unique_ptr give the kernel back through the manager that created it, so the early returns
// of the experiments need no release of their own. unique_ptr does not call it for a null pointer.
struct SpvKernelDeleter {
    void operator()(SpvKernel* kernel) const { CSpvKernelManager::FreeSpvKernel(kernel); }
};
using SpvKernelHolder = std::unique_ptr<SpvKernel, SpvKernelDeleter>;

// Returns a string by value, so a caller that passes on its c_str() must keep the string alive:
// either in a named local, or as a temporary that lasts until the end of the full expression.
std::string Training(const char* name) { return std::string(Tester::kTrainingFolder) + name; }

// The experiment's result for a step's result.
int Result(int stepResult) {
    // Missing input is tested before the sign, so it keeps its own result and is not folded into
    // the general failure. Of the other values, negative ones are failures and zero or more counts
    // as success.
    if (stepResult == CGlassKernelSteps::kGlassStepMissingInput) return Tester::kGlassToolUnreadableImage;
    return stepResult < 0 ? Tester::kGlassToolFailed : Tester::kGlassToolOk;
}

// The caller creates the timer just before the step it wants to time and calls this only once that
// step has succeeded.
void PrintTiming(const console::ElapsedTimer& timer) {
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
}

// The size query on the first frame of a set, with "Image size: ..." when it succeeds.
bool QueryFirstFrame(const char* pattern, int* width, int* height, int* channels) {
    // Frame 1 stands for the whole set: its size becomes the reference that grids, matrices and
    // the other frames are checked against. The three outputs should be used only when this
    // returns true.
    const std::string name = Steps::FrameName(pattern, 1);
    if (!Steps::QueryImage(name, width, height, channels)) {
        std::printf("Cannot load image %s.\n", name.c_str());
        return false;
    }
    Steps::PrintImageSize(*width, *height, *channels);
    return true;
}

// Frames first .. last of the latent set re-blurred by blur (one plane at a time into the second
// argument) and saved unblended, then blended with the distorted frame with ratio r. Names come
// from unblendedName(frame) and blendedName(frame).
template <class BlurPlane, class UnblendedName, class BlendedName>
int ReblurAndBlend(int first, int last, int width, int height, int channels, double r, BlurPlane blur,
                   UnblendedName unblendedName, BlendedName blendedName, const char* latentPattern,
                   const char* distortedPattern) {
    // Both sets' frames are checked before the first is written.
    if (int failed = Steps::CheckImageSet(latentPattern, first, last, width, height, channels)) return Result(failed);
    // The distorted set is held to the size and channel count of the latent one, because both are
    // later addressed with the same plane offsets and blended over the same number of values.
    if (int failed = Steps::CheckImageSet(distortedPattern, first, last, width, height, channels))
        return Result(failed);
    // The cast makes the products size_t rather than int. For 360 x 240 frames with three
    // channels, plane is 86400 and all is 259200 values.
    const size_t plane = static_cast<size_t>(width) * height, all = plane * channels;
    // Both buffers are allocated once and overwritten by each frame, so nothing may be kept in
    // them from one frame to the next.
    MallocArray<double> blurred = AllocateMallocArray<double>(all), blended = AllocateMallocArray<double>(all);
    if (!blurred || !blended) {
        std::printf("Not enough memory to re-blur %d x %d frames.\n", width, height);
        return Tester::kGlassToolFailed;
    }
    for (int frame = first; frame <= last; ++frame) {
        std::printf("Processing image ID %05d...\n", frame);
        // Declared inside the loop, so the pictures of one frame are released before the next
        // frame is loaded and memory does not grow with the length of the sequence.
        GlassImage latent, distorted;
        if (int failed = Steps::LoadFrame(Steps::FrameName(latentPattern, frame), width, height, channels, &latent))
            return Result(failed);
        // Channels are stored as whole planes one after another, so channel c starts at c * plane
        // in both buffers. With 86400 values a plane, the third channel starts at 172800.
        for (int c = 0; c < channels; ++c)
            if (!blur(latent.planes.get() + c * plane, blurred.get() + c * plane)) {
                std::printf("Cannot re-blur channel %d of frame %d.\n", c + 1, frame);
                return Tester::kGlassToolFailed;
            }
        // The unblended picture comes straight from the blur buffer and is written before the
        // distorted frame is loaded. If a later step fails, the unblended file of this frame has
        // already been written.
        if (int failed = Steps::SaveImage(blurred.get(), width, height, channels, unblendedName(frame)))
            return Result(failed);
        if (int failed =
                Steps::LoadFrame(Steps::FrameName(distortedPattern, frame), width, height, channels, &distorted))
            return Result(failed);
        // The blend writes to its own buffer and covers the planes of all channels in one call, as
        // both inputs have the same layout.
        Steps::Blend(distorted.planes.get(), blurred.get(), r, blended.get(), all);
        if (int failed = Steps::SaveImage(blended.get(), width, height, channels, blendedName(frame)))
            return Result(failed);
    }
    return Tester::kGlassToolOk;
}

// A calibration of every pixel (CRidededEroro_02) with the given setup, then the re-filter.
int CalibrateEveryPixel(const GlassCalibrationSetup& setup) {
    // Setup, calibration and re-filter work on this one object and must run in that order: the
    // calibration needs the image sets given by the setup, and the re-filter comes after the
    // kernels have been estimated.
    CRidededEroro_02 calibration;
    if (int failed = Steps::SetUpCalibration(&calibration, setup)) return Result(failed);
    if (calibration.CalibrateAllPixels(200, nullptr) < 0) return Tester::kGlassToolFailed;  // it said why
    return Result(Steps::Refilter(&calibration, setup.latentPattern));
}

// The size query of a set whose first frame must be readable, for the calibrations that take their
// size from it: "Error in loading file %s.\n" otherwise.
bool QueryCalibrationSet(const char* pattern, int* width, int* height, int* channels) {
    // Does the same work as QueryFirstFrame and differs in the message printed on failure. The
    // size found here goes into the calibration setup, so the caller must stop when this returns
    // false.
    const std::string name = Steps::FrameName(pattern, 1);
    if (!Steps::QueryImage(name, width, height, channels)) {
        std::printf("Error in loading file %s.\n", name.c_str());
        return false;
    }
    Steps::PrintImageSize(*width, *height, *channels);
    return true;
}

// The band experiments: the bottom bandRows rows of every frame deconvolved with a grid read from
// kernel pictures (one per pixel of the band).
struct BandSettings {
    const char* framePattern;
    // Takes three integers where the frame patterns take one: filled with 1, 0, 0, the first
    // pattern gives kernelSaves/glassKernelSave_00000001_000_000.png.
    const char* kernelPattern;
    const char* outputPattern;
    // Must not exceed the frames' height. It is also the height given to the kernel grid and to
    // the engine, so the number of kernels expected is the frame width times this.
    int bandRows;
    int presetKernelSize;  // set before the pictures are read (0: none)
    bool sizeLines;        // the "pH" and kernel-size lines
    // Inclusive; the frames processed are 1 to lastFrame, and each of them must exist with the
    // size of frame 1.
    int lastFrame;
};

// Treats the band as a picture of its own, width x bandRows: the grid, the engine, both buffers
// and the saved files have that size, and the full frame height matters only for finding the
// planes in a loaded frame.
int DeconvolveBand(const BandSettings& s) {
    int width = 0, height = 0, channels = 3;
    const std::string firstFrame = Steps::FrameName(s.framePattern, 1);
    if (!Steps::QueryImage(firstFrame, &width, &height, &channels)) {
        std::printf("Cannot load image %s.\n", firstFrame.c_str());
        return Tester::kGlassToolUnreadableImage;
    }
    if (s.sizeLines) std::printf("Image size: [%d x %d x %d]. pH: %d .\n", width, height, channels, s.bandRows);
    // Both conditions protect the copy further down: a frame with fewer rows than the band would
    // make it run past the end of a plane, and the buffers are sized for exactly three channels.
    if (height < s.bandRows || channels != 3) {
        std::printf("The frames must have three channels and at least %d rows; %s is %d x %d x %d.\n", s.bandRows,
                    firstFrame.c_str(), width, height, channels);
        return Tester::kGlassToolUnreadableImage;
    }
    // Every frame is checked before the kernels are read and the first band is written.
    if (int failed = Steps::CheckImageSet(s.framePattern, 1, s.lastFrame, width, height, 3)) return Result(failed);
    CRidededEroro_02 grid;
    // Opens the first kernel picture just to print its size and to stop early if it is missing.
    // The size found is not passed on to the reader of the pictures.
    if (s.sizeLines) {
        const std::string firstKernel = FormatIntegerName(s.kernelPattern, 1, 0, 0);
        int kW = 0, kH = 0, kc = 0;
        if (!Steps::QueryImage(firstKernel, &kW, &kH, &kc)) {
            std::printf("Cannot load image %s.\n", firstKernel.c_str());
            return Tester::kGlassToolBadKernel;
        }
        std::printf("Kernel size: [%d x %d x %d].\n", kW, kH, kc);
    }
    // Init has to succeed before the kernel size is set; the || skips the second call when the
    // first one fails. With a preset of 0 the grid goes to the reader untouched.
    if (s.presetKernelSize > 0) {
        if (grid.Init(width, s.bandRows) < 0 || grid.SetKernelSize(s.presetKernelSize, s.presetKernelSize) < 0) {
            std::printf("Cannot hold %d x %d kernels over %d x %d pixels.\n", s.presetKernelSize, s.presetKernelSize,
                        width, s.bandRows);
            return Tester::kGlassToolFailed;
        }
    }
    if (grid.LoadKernelImages(s.kernelPattern, width, s.bandRows) < 0) return Tester::kGlassToolBadKernel;  // said why
    // The band and the full plane need separate strides. With frames 400 wide and 240 high and a
    // band of 163 rows, band is 65200 values and plane is 96000.
    const size_t band = static_cast<size_t>(width) * s.bandRows, plane = static_cast<size_t>(width) * height;
    MallocArray<double> output = AllocateMallocArray<double>(3 * band), input = AllocateMallocArray<double>(3 * band);
    if (!output || !input) {
        std::printf("Not enough memory for %d x %d bands.\n", width, s.bandRows);
        return -2;
    }
    std::printf("Converting kernels into SparseMatrix...\n");
    // The kernels become a sparse matrix once, before the loop, and the same engine then serves
    // all frames. A null engine is reported as a kernel problem, since the frames have already
    // been checked.
    std::unique_ptr<Engine> engine = Steps::EngineFromGrid(&grid, width, s.bandRows);
    if (!engine) return Tester::kGlassToolBadKernel;
    for (int frame = 1; frame <= s.lastFrame; ++frame) {
        std::printf("Processing image %05d\n", frame);
        GlassImage image;
        if (int failed = Steps::LoadFrame(Steps::FrameName(s.framePattern, frame), width, height, 3, &image))
            return Result(failed);
        // Closes the gaps between the cropped planes: channel c is read at c * plane but written
        // at c * band, so with planes of 96000 and bands of 65200 values the second channel moves
        // from 96000 to 65200.
        for (int c = 0; c < 3; ++c)  // the bottom rows are the first ones of each plane
            std::memcpy(input.get() + c * band, image.planes.get() + c * plane, sizeof(double) * band);
        if (int failed = Steps::DeconvolvePlanes(engine.get(), input.get(), 3, 5e-5, output.get(), false))
            return Result(failed);
        if (int failed = Steps::SaveImage(output.get(), width, s.bandRows, 3, Steps::FrameName(s.outputPattern, frame)))
            return Result(failed);
    }
    return Tester::kGlassToolOk;
}

// The grid of the rescaling experiments as the matrix of an engine for the frames' size; its
// kernel size in *kernelWidth x *kernelHeight.
std::unique_ptr<Engine> RescalingEngine(int* width, int* height, int* channels, int* kernelWidth, int* kernelHeight) {
    // The size comes from the latent set, also when the caller goes on to process distorted
    // frames, so that caller has to check its own set against it. A null return covers an
    // unreadable frame, an unreadable grid and a failed conversion alike.
    if (!QueryFirstFrame(kLatentFrames, width, height, channels)) return nullptr;
    // Local to this function, so its kernels are released on return. The kernel size is copied out
    // beforehand because RescaleBlurMatrix needs it together with the engine's matrix.
    CRidededEroro_02 grid;
    if (Steps::LoadGrid(kRescaledGrid, &grid, true) < 0) return nullptr;
    *kernelWidth = grid.kernelWidth;
    *kernelHeight = grid.kernelHeight;
    std::printf("Converting glass kernel to a sparse matrix...\n");
    // Started after the grid has been read, so the time printed covers the conversion and not the
    // file access.
    const console::ElapsedTimer timer;
    std::unique_ptr<Engine> engine = Steps::EngineFromGrid(&grid, *width, *height);
    if (engine) PrintTiming(timer);
    return engine;
}

}  // namespace

int CRidededEroroTester::TestInMemoryCalibration() {
    const int width = 360, height = 240, kernel = 23, frames = 120;
    // 120 * 360 * 240 * 3 gives 31104000 values, about 237 MiB of doubles, and two such buffers
    // are needed. This is why each allocation is checked and reported under its own name.
    const size_t values = static_cast<size_t>(frames) * width * height * 3;
    MallocArray<double> latentImageBuf = AllocateMallocArray<double>(values);
    if (!latentImageBuf) {
        std::printf("Out of memory in mallocing 'latentImageBuf'.\n");
        return -1;
    }
    MallocArray<double> distortImageBuf = AllocateMallocArray<double>(values);
    if (!distortImageBuf) {
        std::printf("Out of memory in mallocing 'distortImageBuf'.\n");
        return -1;
    }
    CRidededEroro_01 grid;
    // The size given here must agree with the constants that size the two buffers, because the
    // calibration is handed bare pointers plus channel and frame counts.
    if (grid.Init(width, height) < 0 || grid.SetKernelSize(kernel, kernel) < 0) {
        std::printf("Cannot hold %d x %d kernels over %d x %d pixels.\n", kernel, kernel, width, height);
        return kGlassToolFailed;
    }
    const char* latentPattern = "latent_small/vesk_%05d.png";
    int count = 0;
    // The loader names every picture it cannot take.
    if (grid.LoadImageSequence(latentPattern, 1, frames, 3, static_cast<long long>(values), &count,
                               latentImageBuf.get()) != 0 ||
        grid.LoadImageSequence("distort_small/vesk_filtered_%05d.png", 1, frames, 3, static_cast<long long>(values),
                               &count, distortImageBuf.get()) != 0)
        return kGlassToolUnreadableImage;
    // Reads both buffers in full, so it may run only after both sequences have loaded completely.
    // The buffers stay allocated until the function returns.
    if (grid.CalibrateAllPixelsInMemory(latentImageBuf.get(), distortImageBuf.get(), 3, frames, 200, nullptr) < 0)
        return kGlassToolFailed;  // it said why
    return Result(Steps::Refilter(&grid, latentPattern));
}

int CRidededEroroTester::TestGridDeconvolution() {
    const int width = 360, height = 240;
    CRidededEroro_02 grid;
    if (grid.Init(width, height) < 0 || grid.SetKernelSize(19, 19) < 0) {
        std::printf("Cannot hold 19 x 19 kernels over %d x %d pixels.\n", width, height);
        return kGlassToolFailed;
    }
    // The code from LoadGrid goes back to the caller unchanged, unlike the step codes that pass
    // through Result.
    if (int failed = Steps::LoadGrid("obscure_glass_data/glassKernelSaveFile1.sgt", &grid, true)) return failed;
    std::unique_ptr<Engine> engine = Steps::EngineFromGrid(&grid, width, height);
    if (!engine) return kGlassToolBadKernel;
    // The temporary string behind c_str() lives until the end of this full expression, so the
    // pattern stays valid for the whole call. The range is inclusive: frames 51 to 60 are ten
    // frames.
    return Result(Steps::DeconvolveSequence(engine.get(), Training("distort_small/vesk_filtered_%05d.png").c_str(), 51,
                                            60, 5e-5, "obscure_glass_data/vesk_filtered_%05d_out1.png"));
}

int CRidededEroroTester::TestPatchCacheFetch() {
    // Kept in named locals because the setup is given their c_str() pointers; the strings must
    // outlive the setup and the calibration that uses it.
    const std::string latent = Training("latent_small/vesk_%05d.png");
    const std::string distorted = Training("distort_small2/vesk_filtered_%05d.png");
    // The two block sizes are whole numbers of rows of the 360-pixel picture: 16560 is 46 rows for
    // the latent cache and 720 is two rows for the distorted one. A change of the width must
    // change both.
    const GlassCalibrationSetup setup{360, 240, 23, 23, latent.c_str(), distorted.c_str(), 1, 20, 3, 16560, 2, 720, 3};
    CRidededEroro_02 calibration;
    if (int failed = Steps::SetUpCalibration(&calibration, setup)) return Result(failed);
    MallocArray<double> patch = AllocateMallocArray<double>(1200);
    if (!patch) {
        std::printf("Not enough memory for the patches.\n");
        return kGlassToolFailed;
    }
    for (int pass = 0; pass < 1000; ++pass) {
        std::printf("itry - %05d\n", pass);
        // Visits rows 0, 12, 24 and so on up to 96, which makes nine fetches a pass and 9000 in
        // total. Each pass asks for the same positions again and overwrites the same buffer.
        for (int y = 0; y <= 96; y += 12)
            if (CImageSetPatchCacheManager2::FetchPatch(calibration.latentCache, -1, 0, y, 10, 2, patch.get()) < 0) {
                std::printf("Cannot fetch the patch at (0, %d).\n", y);
                return kGlassToolFailed;
            }
    }
    return kGlassToolOk;
}

int CRidededEroroTester::TestCachedCalibration() {
    const std::string latent = Training("latent_small/vesk_%05d.png");
    const std::string distorted = Training("distort_small/vesk_filtered_%05d.png");
    // The calibration finishes before this call returns, so the two local strings outlive the
    // pointers handed over. Frames 1 to 120 are used.
    return CalibrateEveryPixel(
        GlassCalibrationSetup{360, 240, 23, 23, latent.c_str(), distorted.c_str(), 1, 120, 3, 16560, 2, 720, 1});
}

int CRidededEroroTester::TestSparseGridCalibration() {
    const char* latent = "latent_calib/vesk_latent_%05d.png";
    const char* distorted = "distort_calib/vesk_filtered_%05d.png";
    int width = 0, height = 0, channels = 3;
    if (!QueryCalibrationSet(distorted, &width, &height, &channels)) return kGlassToolUnreadableImage;
    // Size and channel count come from the first distorted frame. Both cache blocks are as large
    // as the whole picture, width * height, not a few rows as in the setups with fixed sizes.
    const GlassCalibrationSetup setup{width, height,         45, 45, latent, distorted, 1, 60, channels, width * height,
                                      1,     width * height, 1};
    CRidededEroro_03 lattice;
    if (int failed = Steps::SetUpCalibration(&lattice, setup)) return Result(failed);
    std::printf("Start kernel estimation engine...\n");
    // Works on a lattice of kernels and is the last step here: unlike CalibrateEveryPixel, no
    // re-filter of the latent frames follows.
    if (lattice.CalibrateSparseGrid(200, nullptr, 3, 3, 0, -1) < 0) return kGlassToolFailed;  // it said why
    return kGlassToolOk;
}

int CRidededEroroTester::TestSklReblurBlend() {
    int width = 0, height = 0, channels = 3;
    if (!QueryFirstFrame(kLatentFrames, &width, &height, &channels)) return kGlassToolUnreadableImage;
    SpvKernelHolder kernel(CSpvKernelManager::CreateSpvKernel());
    if (!kernel) {
        std::printf("Not enough memory for the kernel of %s.\n", kDumpSkl);
        return kGlassToolFailed;
    }
    // The frame size is passed along with the file name, so the file is loaded for these frames;
    // on failure the kernel must not be used.
    if (Steps::LoadSkl(kDumpSkl, kernel.get(), width, height) < 0) return kGlassToolBadKernel;
    // The lambda captures this bare pointer. That holds because the kernel's holder stays in scope
    // until ReblurAndBlend has returned.
    const CsrMatrix* matrix = &kernel->matrix;
    return ReblurAndBlend(
        1, 15, width, height, channels, 0.42,
        [matrix](const double* in, double* out) { return ApplyBlurMatrix(matrix, in, out) == 0; },
        [](int frame) { return Steps::FrameName("distort_blend/ub_vesk_filtered_%05d.png", frame); },
        [](int frame) { return Steps::FrameName("distort_blend/vesk_filtered_%05d.png", frame); }, kLatentFrames,
        kDistortedFrames);
}

int CRidededEroroTester::TestSklDeconvolution() {
    int width = 0, height = 0, channels = 3;
    if (!QueryFirstFrame(kDistortedFrames, &width, &height, &channels)) return kGlassToolUnreadableImage;
    SpvKernelHolder kernel(CSpvKernelManager::CreateSpvKernel());
    if (!kernel) {
        std::printf("Not enough memory for the kernel of %s.\n", kDumpSkl);
        return kGlassToolFailed;
    }
    if (Steps::LoadSkl(kDumpSkl, kernel.get(), width, height) < 0) return kGlassToolBadKernel;
    // Declared after the kernel it is made from, and so destroyed before it.
    std::unique_ptr<Engine> engine = Steps::EngineFromSpvKernel(kernel.get(), width, height);
    if (!engine) return kGlassToolBadKernel;
    return Result(Steps::DeconvolveSequence(engine.get(), kDistortedFrames, 1, 15, 5e-5, kRestoredFrames));
}

int CRidededEroroTester::TestLargeKernelCalibration() {
    // The patterns are string literals, which live as long as the program, so no named strings are
    // needed. The block sizes are whole rows again: 94710 is 165 rows of 574 and 1148 is two.
    return CalibrateEveryPixel(GlassCalibrationSetup{574, 378, 55, 55, "latent2/vesk_latent_%05d.png",
                                                     "distort2/vesk_filtered_%05d.png", 1, 120, 3, 94710, 2, 1148, 1});
}

int CRidededEroroTester::TestSgtReblurBlend() {
    int width = 0, height = 0, channels = 3;
    if (!QueryFirstFrame(kLatentFrames, &width, &height, &channels)) return kGlassToolUnreadableImage;
    CRidededEroro_02 grid;
    if (int failed = Steps::LoadGrid(kUpperGrid, &grid, true)) return failed;
    // The re-blur gives ApplyToImage two plane pointers and no size, so a grid of another size
    // would read and write outside the planes. The check has to come before the first call.
    if (!Steps::GridFits(grid, width, height)) return kGlassToolBadKernel;
    CRidededEroro_02* kernels = &grid;
    // Writes the same names in distort_blend as TestSklReblurBlend, so whichever of the two runs
    // later replaces the pictures of the other. The result is already a tool result and needs no
    // conversion.
    return ReblurAndBlend(
        1, 15, width, height, channels, 0.62,
        [kernels](const double* in, double* out) { return kernels->ApplyToImage(in, out) == 0; },
        [](int frame) { return Steps::FrameName("distort_blend/ub_vesk_filtered_%05d.png", frame); },
        [](int frame) { return Steps::FrameName("distort_blend/vesk_filtered_%05d.png", frame); }, kLatentFrames,
        kDistortedFrames);
}

int CRidededEroroTester::TestCalibrationSet() {
    const char* latent = "latent_calib/vesk_latent_%05d.png";
    const char* distorted = "distort_calib/vesk_filtered_%05d.png";
    int width = 0, height = 0, channels = 3;
    if (!QueryCalibrationSet(distorted, &width, &height, &channels)) return kGlassToolUnreadableImage;
    // Uses the frame patterns and kernel size of TestSparseGridCalibration, but with frames 1 to
    // 100 instead of 1 to 60, a kernel for each pixel, and a re-filter at the end.
    return CalibrateEveryPixel(GlassCalibrationSetup{width, height, 45, 45, latent, distorted, 1, 100, channels,
                                                     width * height, 1, width * height, 1});
}

int CRidededEroroTester::TestSgtDeconvolution() {
    int width = 0, height = 0, channels = 3;
    if (!QueryFirstFrame(kDistortedFrames, &width, &height, &channels)) return kGlassToolUnreadableImage;
    CRidededEroro_02 grid;
    if (int failed = Steps::LoadGrid(kUpperGrid, &grid, false)) return failed;
    std::unique_ptr<Engine> engine = Steps::EngineFromGrid(&grid, width, height);
    if (!engine) return kGlassToolBadKernel;
    // Restores into the same file names as TestSklDeconvolution, so a later run of either replaces
    // the earlier results.
    return Result(Steps::DeconvolveSequence(engine.get(), kDistortedFrames, 1, 15, 1e-4, kRestoredFrames));
}

int CRidededEroroTester::TestKernelImageBandDeconvolution() {
    // The last four values are a band of 163 rows, no preset kernel size, the size lines switched
    // on, and frames 1 to 120.
    return DeconvolveBand(BandSettings{"distort_crop_smaller2/vesk_filtered_%05d.png",
                                       "kernelSaves/glassKernelSave_%08d_%03d_%03d.png",
                                       "restore_crop_smaller2/vesk_filtered_%05d_out1.png", 163, 0, true, 120});
}

int CRidededEroroTester::TestRescaledReblurBlend() {
    int width = 0, height = 0, channels = 3, kW = 0, kH = 0;
    std::unique_ptr<Engine> engine = RescalingEngine(&width, &height, &channels, &kW, &kH);
    if (!engine) return kGlassToolBadKernel;
    // Each ratio is applied to this unscaled matrix and not to the result of the step before, so
    // the ratios do not multiply up and resampling errors do not accumulate.
    const CsrMatrix* own = engine->matrix;
    int n = 0;
    // The ratios run 1.0, 1.1 and so on to 3.9, thirty in all. The tiny excess in the start value
    // puts the next sum just above 4.0, so rounding cannot let an extra step in.
    for (double r = 1.00000001; r < 4.0; r += 0.1) {
        ++n;
        std::printf("Upsampling glass kernel, ratio %f...\n", r);
        const console::ElapsedTimer timer;
        // Lives for one step of the loop, so a single rescaled matrix is held at a time besides
        // the engine's own.
        ScopedCsrMatrix scaled;
        if (RescaleBlurMatrix(width, height, kW, kH, r, own, scaled.get()) < 0) return kGlassToolFailed;  // it said why
        PrintTiming(timer);
        const CsrMatrix* matrix = scaled.get();
        // A copy for the name lambdas to capture. It is the step's position and not its ratio:
        // ratio 1.1 is the second step, so frame 1 is saved as vesk_filtered_00001_002.png.
        const int label = n;
        if (int failed = ReblurAndBlend(
                1, 1, width, height, channels, 0.42,
                [matrix](const double* in, double* out) { return ApplyBlurMatrix(matrix, in, out) == 0; },
                [label](int frame) {
                    return FormatIntegerName("distort_blend/ub_vesk_filtered_%05d_%03d.png", frame, label);
                },
                [label](int frame) {
                    return FormatIntegerName("distort_blend/vesk_filtered_%05d_%03d.png", frame, label);
                },
                kLatentFrames, kDistortedFrames))
            return failed;
    }
    return kGlassToolOk;
}

int CRidededEroroTester::TestRescaledDeconvolution() {
    int width = 0, height = 0, channels = 3, kW = 0, kH = 0;
    std::unique_ptr<Engine> engine = RescalingEngine(&width, &height, &channels, &kW, &kH);
    if (!engine) return kGlassToolBadKernel;
    // Both frames are checked before the first is written.
    if (int failed = Steps::CheckImageSet(kDistortedFrames, 1, 2, width, height, 3)) return Result(failed);
    const size_t all = 3 * static_cast<size_t>(width) * height;
    MallocArray<double> restored = AllocateMallocArray<double>(all);
    if (!restored) {
        std::printf("Not enough memory to restore %d x %d frames.\n", width, height);
        return kGlassToolFailed;
    }
    // Ten ratios, from 1.0 to 1.9. The small excess in the start value also matters for the label
    // computed below.
    for (double r = 1.0000001; r < 1.95; r += 0.1) {
        // Ten times the ratio, cut to an integer: 10 for the first step, 19 for the last. The
        // excess in the ratio keeps the quotient slightly above the whole number; without it, a
        // quotient such as 11.9999 would be cut to 11 and repeat a label.
        const int label = static_cast<int>(r / 0.1);
        std::printf("Upsampling glass kernel, ratio %f...\n", r);
        const console::ElapsedTimer timer;
        // Must be declared before the loan: locals are destroyed in reverse order, so the engine
        // gets its own matrix back before this one is released.
        ScopedCsrMatrix scaled;
        // Takes the engine's current matrix as its source, which is the unscaled one here because
        // the previous step's loan has ended. This call therefore has to stay ahead of the loan.
        if (RescaleBlurMatrix(width, height, kW, kH, r, engine->matrix, scaled.get()) < 0)
            return kGlassToolFailed;  // it said why
        // The engine uses the scaled matrix for this step and gets its own back at the end of it.
        const BlurMatrixLoan loan(engine.get(), scaled.get());
        // The engine may be used only when the loan took effect; going on after a refusal would
        // not test the ratio printed above.
        if (!loan.valid()) {
            std::printf("The rescaled matrix of ratio %f is invalid.\n", r);
            return kGlassToolFailed;
        }
        PrintTiming(timer);
        for (int frame = 1; frame <= 2; ++frame) {
            std::printf("Processing image ID %05d...\n", frame);
            const std::string name = Steps::FrameName(kDistortedFrames, frame);
            GlassImage image;
            if (!Steps::LoadImage(name, &image)) {
                std::printf("Cannot load image %s.\n", name.c_str());
                return kGlassToolUnreadableImage;
            }
            if (!Steps::ImageFits(name, width, height, 3, image.width, image.height, image.channels))
                return kGlassToolUnreadableImage;
            if (int failed = Steps::DeconvolvePlanes(engine.get(), image.planes.get(), 3, 2e-5, restored.get(), true))
                return Result(failed);
            // The name carries both the frame and the ratio label, so the steps do not overwrite
            // each other: frame 2 at ratio 1.3 becomes vesk_recovered_00002_013.png.
            if (int failed = Steps::SaveImage(restored.get(), width, height, 3,
                                              FormatIntegerName("restored/vesk_recovered_%05d_%03d.png", frame, label)))
                return Result(failed);
        }
    }
    return kGlassToolOk;
}

int CRidededEroroTester::TestKernelImageBandDeconvolution2() {
    // Here the band has 200 rows, the grid is set to 35 x 35 kernels before the pictures are read,
    // the size lines are off, and four frames are restored.
    return DeconvolveBand(BandSettings{"distort2_crop_smaller/vesk_filtered_%05d.png",
                                       "kernelSavesRatio2.5/glassKernelSave_%08d_%03d_%03d.png",
                                       "restore2_crop_smaller/vesk_filtered_%05d_out1.png", 200, 35, false, 4});
}
