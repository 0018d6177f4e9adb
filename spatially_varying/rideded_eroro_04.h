// The steps of the multi-level blind calibration: a kernel grid for a set of distorted pictures
// without sharp counterparts, estimated coarse to fine over a picture pyramid. At each level the
// sharp estimate of the coarser level, doubled and brought to this level's size, serves as the
// latent set of a calibration (CRidededEroro_02), and the level's distorted pictures deconvolved
// with the calibrated grid give the sharp estimate for the next finer level. The drivers that run
// the steps are members of CRidededEroroTester.
//
// Everything lives in a folder tree under a root folder (the drivers use kRootFolder), level 1
// being the full size and level L the coarsest: "dstrImgsLv%02d" (the pyramid), "upsmpImgsLv%02d"
// (level-c estimates doubled, stored under level c), "sizeMatchedInitLv%02d" (those resized to
// level c - 1, stored under c - 1), "glassKernels" (one .sgt grid per level) and
// "rcstrctedImgsLv%02d" (the deconvolved pictures of a level). Each step creates the folders it
// writes into. Picture patterns hold the root (%s), the level (%02d) twice and the index (%05d);
// set patterns hold %s for the index, which the estimation fills with "%05d"; the grid pattern
// holds the root and the level. Patterns come from the code (the k...Pattern constants); every
// picture of one level and set has the size and channel count of the first, which the steps check.
//
// Results: kPipelineOk; kPipelineBadSettings (message) for a ratio outside (0, 1), a null pattern,
// a level that would have no pixels or more levels than an int counts; kPipelineMissingInput when a picture or grid
// that a step reads cannot be read or does not fit (a message names it; the doubling and recovery steps go on with the
// other indices first and then report it); kPipelineFailed when memory, a folder, an engine or a save fails (message).
// No step ends the process.
#pragma once

#include <cstdint>

#include "spatially_varying/rideded_eroro_02.h"

class CRidededEroro_04 : public CRidededEroro_02 {
public:
    enum PipelineResult {
        kPipelineOk = 0,
        kPipelineBadSettings = -1,
        kPipelineMissingInput = -2,
        kPipelineFailed = -3,
    };

    static constexpr const char* kRootFolder = "lvTmpDirectory/";
    static constexpr const char* kDistortedLevelPattern = "%sdstrImgsLv%02d/vesk_filtered_lv%02d_%05d.png";
    static constexpr const char* kDoubledPattern = "%supsmpImgsLv%02d/vesk_filtered_lv%02d_%05d.png";
    static constexpr const char* kMatchedPattern = "%ssizeMatchedInitLv%02d/vesk_filtered_lv%02d_%05d.png";
    static constexpr const char* kReconstructedPattern = "%srcstrctedImgsLv%02d/vesk_filtered_lv%02d_%05d.png";
    static constexpr const char* kDistortedSetPattern = "%sdstrImgsLv%02d/vesk_filtered_lv%02d_%s.png";
    static constexpr const char* kMatchedSetPattern = "%ssizeMatchedInitLv%02d/vesk_filtered_lv%02d_%s.png";
    static constexpr const char* kReconstructedSetPattern = "%srcstrctedImgsLv%02d/vesk_filtered_lv%02d_%s.png";
    static constexpr const char* kGridPattern = "%sglassKernels/glass_kernel_lv%02d.sgt";

    // L = min over width and height of ceil(ln(k / 3) / ln(1 / ratio)) (0 for kernels of at most 3
    // pixels); ratio in (0, 1). 64-bit: within about 1e-9 of 1 it passes an int (INT64_MAX where it
    // passes that).
    static int64_t LevelCount(int kernelWidth, int kernelHeight, double ratio);
    // A side of level `level` (1 the full size): int(ratio^(level - 1) x size), the power by
    // repeated multiplication.
    static int LevelImageSize(int size, double ratio, int level);
    // The kernel side of a level: size at level 1, ceil(ratio^(level - 1) x size) above it.
    static int LevelKernelSize(int size, double ratio, int level);

    // Writes every source picture (sourcePattern: one integer conversion) at every level and stores
    // L in *levels; prints "Resampling from %d to %d...\n", then "Image %s loaded.\n" per picture.
    // With L < 1 nothing is written. Every source picture is read once before any folder is
    // made, so one that cannot be read ("Cannot open file %s\n" and kPipelineMissingInput) or that
    // has no pixel left at level L (kPipelineBadSettings) leaves nothing behind.
    static int BuildDistortedPyramid(const char* sourcePattern, const char* levelPattern, const char* root, int first,
                                     int last, int kernelWidth, int kernelHeight, double ratio, int* levels);
    // Doubles every picture of the level ("\t upsampling image -- index %05d\n", "\t filename %s\n")
    // with UpsampleImageWithPadding (factor 2, sigma, 3 passes, blend 0.5, one engine for all).
    static int UpsampleLevelImages(const char* root, const char* sourcePattern, const char* targetPattern, int level,
                                   int first, int last, double sigma);
    // Box-resamples the doubled pictures of level + 1 to the size of this level's first picture.
    static int MatchLevelSizes(const char* root, const char* levelPattern, const char* upsampledPattern,
                               const char* matchedPattern, int level, int first, int last);
    // Calibrates every pixel of the level (whole planes cached, budget 200) and saves the grid.
    static int EstimateLevelKernels(const char* root, const char* distortedSetPattern, const char* latentSetPattern,
                                    const char* gridPattern, int level, double ratio, int first, int last,
                                    int kernelWidth, int kernelHeight);
    // Deconvolves every distorted picture of the level with its grid ("\t Recovering image index:
    // %05d\n"); an unreadable grid gives kPipelineMissingInput.
    static int RecoverLevelImages(const char* root, const char* distortedPattern, const char* reconstructedPattern,
                                  const char* gridPattern, int level, int first, int last, double weight);
};
