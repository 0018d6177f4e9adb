/*
 * Steps of a coarse-to-fine restoration in which level 1 is the full size and higher levels are
 * smaller. The steps hand data to one another through numbered files: a pyramid of distorted
 * pictures, a kernel grid fitted per level, pictures recovered with that grid, their doubled
 * versions, and those shrunk to the size of the next finer level. The name patterns given to one
 * step must therefore match those given to the step that reads its files. In the doubling,
 * matching and recovering loops, an unreadable or ill-fitting picture is skipped and remembered in
 * the result, while a failed computation or save stops the step.
 */
#include "spatially_varying/rideded_eroro_04.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "engines/super_resolution/upsample_image.h"
#include "foundation/integer_name_format.h"
#include "foundation/my_image_pyramid_toolkit.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/folder.h"
#include "spatially_varying/glass_kernel_steps.h"

namespace {

using Steps = CGlassKernelSteps;

// A name from one of the step patterns (code constants) and its arguments.
template <class... Args>
std::string Compose(const char* pattern, Args... args) {
    // The first call only measures. A negative length, meaning a formatting error, is treated as
    // zero and yields an empty name.
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string name(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // The extra character of the size is the string's own terminator, which snprintf overwrites
    // with the same zero.
    std::snprintf(&name[0], name.size() + 1, pattern, args...);
    return name;
}

// The pattern must consume the root, the level twice and the index, in this order.
std::string LevelName(const char* pattern, const char* root, int level, int index) {
    return Compose(pattern, root, level, level, index);
}

// Nothing is put between root and folder, so root must end in its own separator: "out/",
// "dstrImgsLv" and 3 give "out/dstrImgsLv03".
std::string LevelFolder(const char* root, const char* folder, int level) {
    return Compose("%s%s%02d", root, folder, level);
}

// Every plane of in resampled to width x height by box averaging into out.
int BoxResample(const GlassImage& in, int width, int height, double* out) {
    // out needs width * height * channels values. A failure returns at once, with the planes
    // before it already written.
    for (int c = 0; c < in.channels; ++c) {
        ResampleParams params{};
        params.src = in.planes.get() + c * in.PlaneSize();
        params.srcWidth = in.width;
        params.srcHeight = in.height;
        params.dst = out + c * static_cast<size_t>(width) * height;
        params.dstWidth = width;
        params.dstHeight = height;
        if (CMyImagePyramidToolkit::DownsampleBox(&params) != kResampleOk) return -1;
    }
    return 0;
}

}  // namespace

// Counts the reductions by ratio that bring the smaller kernel side to about 3. For 21 x 21 at
// 0.5, log 7 / log 2 is about 2.81, so there are 3 levels; a side of 3 or less gives 0. The
// negated ratio test also turns away NaN.
int64_t CRidededEroro_04::LevelCount(int kernelWidth, int kernelHeight, double ratio) {
    if (kernelWidth < 1 || kernelHeight < 1 || !(ratio > 0.0 && ratio < 1.0)) return 0;
    const double scale = std::log(1.0 / ratio);
    const double w = std::ceil(std::log(kernelWidth / 3.0) / scale);
    const double h = std::ceil(std::log(kernelHeight / 3.0) / scale);
    const double count = std::min(w, h);
    // Near 1 the quotients grow without bound: the count is compared as a double before it is
    // converted.
    if (count <= 0.0) return 0;
    // The bound lies below INT64_MAX, about 9.22e18, so the conversion is always in range.
    return count < 9.0e18 ? static_cast<int64_t>(count) : INT64_MAX;
}

// Multiplies step by step, exactly as the loop in BuildDistortedPyramid does, so that the checks
// and the buffer size agree with the pictures written. std::pow could round differently, and the
// truncation would turn that into a whole pixel. A size of 101 at ratio 0.5 gives 50 at level 2
// and 25 at level 3.
int CRidededEroro_04::LevelImageSize(int size, double ratio, int level) {
    double scale = 1.0;
    for (int j = 1; j < level; ++j) scale *= ratio;
    return static_cast<int>(scale * size);
}

// Rounds up, unlike the picture sizes, so a small kernel does not shrink to nothing: 21 at ratio
// 0.5 becomes 11 at level 2 and 6 at level 3.
int CRidededEroro_04::LevelKernelSize(int size, double ratio, int level) {
    if (level <= 1) return size;
    return static_cast<int>(std::ceil(std::pow(ratio, level - 1) * size));
}

int CRidededEroro_04::BuildDistortedPyramid(const char* sourcePattern, const char* levelPattern, const char* root,
                                            int first, int last, int kernelWidth, int kernelHeight, double ratio,
                                            int* levels) {
    if (!sourcePattern || !levelPattern || !root || !levels || !(ratio > 0.0 && ratio < 1.0)) {
        std::printf("Cannot build a picture pyramid with the ratio %f.\n", ratio);
        return kPipelineBadSettings;
    }
    const int64_t count = LevelCount(kernelWidth, kernelHeight, ratio);
    // Has to be tested before the count is narrowed to int below.
    if (count > INT_MAX) {
        std::printf("Cannot build a picture pyramid of %d x %d kernels with the ratio %.17g: more than %d levels.\n",
                    kernelWidth, kernelHeight, ratio, INT_MAX);
        return kPipelineBadSettings;
    }
    const int L = static_cast<int>(count);
    *levels = L;
    // Kernels with a side of 3 or less end here with success, *levels = 0 and no folder or file
    // made, so the caller has to look at *levels as well as at the result.
    if (L < 1) return kPipelineOk;  // no level to build
    // A first pass over the headers of all pictures, before anything is created, so that a missing
    // or too small picture is found without leaving part of a pyramid on disk.
    for (int index = first; index <= last; ++index) {
        const std::string name = Steps::FrameName(sourcePattern, index);
        int width = 0, height = 0, channels = 0;
        if (!Steps::QueryImage(name, &width, &height, &channels)) {
            std::printf("Cannot open file %s\n", name.c_str());
            return kPipelineMissingInput;
        }
        // Sizes only shrink with the level, so testing the coarsest is enough. A width of 10 at
        // ratio 0.5 with 5 levels comes to 0.625, truncated to 0, and is refused.
        if (LevelImageSize(width, ratio, L) < 1 || LevelImageSize(height, ratio, L) < 1) {
            std::printf("The picture %s (%d x %d) is too small for %d levels at the ratio %f.\n", name.c_str(), width,
                        height, L, ratio);
            return kPipelineBadSettings;
        }
    }
    if (!console::CreateFolder(root)) return kPipelineFailed;
    for (int level = 1; level <= L; ++level)
        if (!console::CreateFolder(LevelFolder(root, "dstrImgsLv", level))) return kPipelineFailed;

    std::printf("Resampling from %d to %d...\n", first, last);
    for (int index = first; index <= last; ++index) {
        const std::string name = Steps::FrameName(sourcePattern, index);
        GlassImage source;
        if (!Steps::LoadImage(name, &source)) {
            std::printf("Cannot open file %s\n", name.c_str());
            return kPipelineMissingInput;
        }
        std::printf("Image %s loaded.\n", name.c_str());
        // Level 1 is the source at its own size, so later steps can treat it like the other
        // levels.
        if (int failed = Steps::SaveImage(source.planes.get(), source.width, source.height, source.channels,
                                          LevelName(levelPattern, root, 1, index)))
            return failed;
        // One buffer of level 2's size serves every coarser level.
        MallocArray<double> level =
            AllocateMallocArray<double>(static_cast<size_t>(LevelImageSize(source.width, ratio, 2)) *
                                        LevelImageSize(source.height, ratio, 2) * source.channels);
        // With a single level the loop below does not run and the buffer is not needed, which is
        // why a failed allocation is tested inside the loop.
        double scale = 1.0;
        // Pass j writes level j + 1. Each level is resampled from the source rather than from the
        // level before it, so resampling losses do not add up.
        for (int j = 1; j < L; ++j) {
            scale *= ratio;
            const int w = static_cast<int>(scale * source.width), h = static_cast<int>(scale * source.height);
            if (!level || BoxResample(source, w, h, level.get()) < 0) {
                std::printf("Cannot resample %s to %d x %d.\n", name.c_str(), w, h);
                return kPipelineFailed;
            }
            if (int failed =
                    Steps::SaveImage(level.get(), w, h, source.channels, LevelName(levelPattern, root, j + 1, index)))
                return failed;
        }
    }
    return kPipelineOk;
}

// Writes the doubled pictures under the same level number as their sources; MatchLevelSizes later
// reads them as level + 1. One engine serves all pictures.
int CRidededEroro_04::UpsampleLevelImages(const char* root, const char* sourcePattern, const char* targetPattern,
                                          int level, int first, int last, double sigma) {
    if (!console::CreateFolder(LevelFolder(root, "upsmpImgsLv", level))) return kPipelineFailed;
    CSRImageEngine3 engine;
    int result = kPipelineOk;
    int width = 0, height = 0, channels = 0;  // of the first picture read
    MallocArray<double> doubled;
    for (int index = first; index <= last; ++index) {
        std::printf("\t upsampling image -- index %05d\n", index);
        const std::string name = LevelName(sourcePattern, root, level, index);
        GlassImage image;
        if (!Steps::LoadImage(name, &image)) {
            std::printf("Cannot open file %s.\n", name.c_str());
            result = kPipelineMissingInput;
            continue;
        }
        std::printf("\t filename %s\n", name.c_str());
        // A width of 0 means that no picture has been read yet. The first readable one, not
        // necessarily the one numbered first, fixes the size for the rest.
        if (width == 0) {
            width = image.width;
            height = image.height;
            channels = image.channels;
            // Twice the width and twice the height make four times the values. The buffer is
            // reused, which is why later pictures must have the same size.
            doubled = AllocateMallocArray<double>(4 * image.PlaneSize() * image.channels);
            if (!doubled) {
                std::printf("Not enough memory to double %s.\n", name.c_str());
                return kPipelineFailed;
            }
        } else if (!Steps::ImageFits(name, width, height, channels, image.width, image.height, image.channels)) {
            // A later success does not reset this, so the caller learns that the set has a gap.
            result = kPipelineMissingInput;
            continue;
        }
        if (UpsampleImageWithPadding(image.planes.get(), doubled.get(), image.width, image.height, image.channels, 2,
                                     sigma, 3, 0.5, &engine) < 0) {
            std::printf("Cannot double %s.\n", name.c_str());
            return kPipelineFailed;
        }
        if (int failed = Steps::SaveImage(doubled.get(), 2 * image.width, 2 * image.height, image.channels,
                                          LevelName(targetPattern, root, level, index)))
            return failed;
    }
    return result;
}

// Brings the doubled pictures of level + 1 to the size of level. Doubling overshoots when the
// ratio is above 0.5: at 0.75 a width of 100 becomes 75 on the next level and 150 when doubled,
// and is shrunk here to 100. The coarser level must have been upsampled before this runs.
int CRidededEroro_04::MatchLevelSizes(const char* root, const char* levelPattern, const char* upsampledPattern,
                                      const char* matchedPattern, int level, int first, int last) {
    // The target size and the channel count come from the first distorted picture of this level,
    // so this one file is required, while gaps among the doubled pictures are tolerated.
    const std::string firstName = LevelName(levelPattern, root, level, first);
    int width = 0, height = 0, channels = 0;
    if (!Steps::QueryImage(firstName, &width, &height, &channels)) {
        std::printf("Cannot open file %s.\n", firstName.c_str());
        return kPipelineMissingInput;
    }
    if (!console::CreateFolder(LevelFolder(root, "sizeMatchedInitLv", level))) return kPipelineFailed;
    MallocArray<double> matched = AllocateMallocArray<double>(static_cast<size_t>(width) * height * channels);
    if (!matched) {
        std::printf("Not enough memory for %d x %d pictures.\n", width, height);
        return kPipelineFailed;
    }
    int result = kPipelineOk;
    for (int index = first; index <= last; ++index) {
        const std::string name = LevelName(upsampledPattern, root, level + 1, index);
        GlassImage doubled;
        if (!Steps::LoadImage(name, &doubled)) {
            std::printf("Cannot open file %s.\n", name.c_str());
            result = kPipelineMissingInput;
            continue;
        }
        // The doubled size is not held against the target, since resampling changes it anyway. The
        // channel count must agree because matched was allocated for it.
        if (!Steps::ImageFits(name, 0, 0, channels, doubled.width, doubled.height, doubled.channels)) {
            result = kPipelineMissingInput;
            continue;
        }
        if (BoxResample(doubled, width, height, matched.get()) < 0) {
            std::printf("Cannot resample %s (%d x %d) to %d x %d.\n", name.c_str(), doubled.width, doubled.height,
                        width, height);
            return kPipelineFailed;
        }
        if (int failed =
                Steps::SaveImage(matched.get(), width, height, channels, LevelName(matchedPattern, root, level, index)))
            return failed;
    }
    return result;
}

int CRidededEroro_04::EstimateLevelKernels(const char* root, const char* distortedSetPattern,
                                           const char* latentSetPattern, const char* gridPattern, int level,
                                           double ratio, int first, int last, int kernelWidth, int kernelHeight) {
    // The text "%05d" goes in where LevelName puts the index, so the pattern's last conversion
    // must be a %s. snprintf does not interpret its arguments, and the result is again a pattern
    // with one open integer for the frame index.
    const std::string distortedSet = Compose(distortedSetPattern, root, level, level, "%05d");
    const std::string latentSet = Compose(latentSetPattern, root, level, level, "%05d");
    // Also catches a root containing a conversion of its own, which would leave more than one in
    // the composed name.
    if (!IsIntegerNameFormat(distortedSet.c_str(), 1) || !IsIntegerNameFormat(latentSet.c_str(), 1)) {
        std::printf("Cannot use the image sets %s and %s.\n", distortedSet.c_str(), latentSet.c_str());
        return kPipelineBadSettings;
    }
    // The size and channels of the first distorted picture are used for the latent set too.
    const std::string firstName = Steps::FrameName(distortedSet.c_str(), first);
    int width = 0, height = 0, channels = 0;
    if (!Steps::QueryImage(firstName, &width, &height, &channels)) {
        std::printf("Cannot open file %s.\n", firstName.c_str());
        return kPipelineMissingInput;
    }
    GlassCalibrationSetup setup{};
    setup.width = width;
    setup.height = height;
    setup.kernelWidth = LevelKernelSize(kernelWidth, ratio, level);
    setup.kernelHeight = LevelKernelSize(kernelHeight, ratio, level);
    // setup only borrows the text of latentSet and distortedSet, so both strings must stay alive
    // and unchanged until SetUpCalibration has run.
    setup.latentPattern = latentSet.c_str();
    setup.distortedPattern = distortedSet.c_str();
    setup.first = first;
    setup.last = last;
    setup.channels = channels;
    setup.latentBlockPixels = setup.distortedBlockPixels = width * height;  // one whole plane per block
    setup.latentBlockCount = setup.distortedBlockCount = 1;
    CRidededEroro_02 calibration;
    if (int failed = Steps::SetUpCalibration(&calibration, setup)) return failed;
    // The null start kernel selects the Gaussian one. The grid is saved only after this has
    // succeeded for all pixels, so a failed calibration leaves no grid file from this run.
    if (calibration.CalibrateAllPixels(200, nullptr) < 0) return kPipelineFailed;  // it said why
    if (!console::CreateFolder(Compose("%sglassKernels", root))) return kPipelineFailed;
    // Unlike the picture patterns, this one takes the level once and no index: one grid serves all
    // frames of a level. It has to point into the folder just created.
    const std::string gridName = Compose(gridPattern, root, level);
    if (calibration.SaveSgtFile(gridName.c_str()) < 0) {
        std::printf("Cannot create file %s\n", gridName.c_str());
        return kPipelineFailed;
    }
    return kPipelineOk;
}

// Needs the grid file that EstimateLevelKernels saved for the same level and pattern.
int CRidededEroro_04::RecoverLevelImages(const char* root, const char* distortedPattern,
                                         const char* reconstructedPattern, const char* gridPattern, int level,
                                         int first, int last, double weight) {
    if (!console::CreateFolder(LevelFolder(root, "rcstrctedImgsLv", level))) return kPipelineFailed;
    CRidededEroro_02 grid;
    if (Steps::LoadGrid(Compose(gridPattern, root, level).c_str(), &grid, false) < 0) return kPipelineMissingInput;
    const std::string firstName = LevelName(distortedPattern, root, level, first);
    int width = 0, height = 0, channels = 0;
    if (!Steps::QueryImage(firstName, &width, &height, &channels)) {
        std::printf("Cannot load image \"%s\".\n", firstName.c_str());
        return kPipelineMissingInput;
    }
    // The engine is built once from the grid for the size of the first picture and then reused, so
    // the grid has to suit that size.
    std::unique_ptr<CDeconvolutionEngine_Simple_GeneralSparseMatrix> engine =
        Steps::EngineFromGrid(&grid, width, height);
    if (!engine) return kPipelineMissingInput;
    MallocArray<double> restored = AllocateMallocArray<double>(static_cast<size_t>(width) * height * channels);
    if (!restored) {
        std::printf("Not enough memory for %d x %d pictures.\n", width, height);
        return kPipelineFailed;
    }
    int result = kPipelineOk;
    for (int index = first; index <= last; ++index) {
        std::printf("\t Recovering image index: %05d\n", index);
        const std::string name = LevelName(distortedPattern, root, level, index);
        GlassImage image;
        if (!Steps::LoadImage(name, &image)) {
            std::printf("Cannot load image \"%s\".\n", name.c_str());
            result = kPipelineMissingInput;
            continue;
        }
        // A picture of another size would match neither the engine nor the buffer restored, so it
        // is skipped and the rest goes on.
        if (!Steps::ImageFits(name, width, height, channels, image.width, image.height, image.channels)) {
            result = kPipelineMissingInput;
            continue;
        }
        // A failure here stops the whole step, unlike an unreadable picture; the frames recovered
        // before it stay saved.
        if (Steps::DeconvolvePlanes(engine.get(), image.planes.get(), channels, weight, restored.get(), false) < 0)
            return kPipelineFailed;
        if (int failed = Steps::SaveImage(restored.get(), width, height, channels,
                                          LevelName(reconstructedPattern, root, level, index)))
            return failed;
    }
    return result;
}
