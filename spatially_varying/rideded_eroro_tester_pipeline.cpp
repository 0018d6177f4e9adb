// The drivers of the multi-level blind calibration (the steps are CRidededEroro_04's).
#include <cstdio>
#include <functional>
#include <string>

#include "platform/console/elapsed_timer.h"
#include "spatially_varying/rideded_eroro_04.h"
#include "spatially_varying/rideded_eroro_tester.h"

namespace {

using Pipeline = CRidededEroro_04;

// Builds the task names that RunStep prints. The arguments go to snprintf as they are, so their
// types have to match the format and a std::string cannot be passed. Text beyond 255 characters is
// cut off.
template <class... Args>
std::string Line(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Runs one step of the loop. With verbose, "Start <task>.\n" before it and "Done <task>. Running
// time: %f seconds.\n" after it; a failure prints which step stopped the pipeline and passes the
// step's result on.
int RunStep(bool verbose, const std::string& startTask, const std::string& doneTask, const std::function<int()>& step) {
    if (verbose) std::printf("Start %s.\n", startTask.c_str());
    const console::ElapsedTimer timer;
    const int result = step();
    // Only a negative result counts as a failure, and it is reported whether or not verbose is
    // set. A positive result is turned into 0, because the callers stop on any nonzero value.
    if (result < 0) {
        std::printf("The pipeline stopped: %s failed.\n", doneTask.c_str());
        return result;
    }
    if (verbose) std::printf("Done %s. Running time: %f seconds.\n", doneTask.c_str(), timer.Seconds());
    return 0;
}

}  // namespace

// Works from the coarsest level down to level 1. Each pass upsamples the pictures of level c,
// matches them to level f, estimates the kernels of level f against them and recovers the pictures
// of level f, which the next pass upsamples in turn. The steps hand their results on through the
// name patterns under root, so their order cannot change. The first negative result ends the run
// and is returned.
int CRidededEroroTester::RunGlassPipeline(const GlassPipelineSettings& s) {
    const char* root = s.root;
    const bool verbose = s.refine;
    int levels = 0;
    if (int failed = RunStep(verbose, "building image pyramid", "building image pyramid", [&] {
            return Pipeline::BuildDistortedPyramid(s.sourcePattern, Pipeline::kDistortedLevelPattern, root, s.first,
                                                   s.last, s.kernelWidth, s.kernelHeight, s.ratio, &levels);
        }))
        return failed;

    // With refine set this runs twice per level: first against the upsampled and matched pictures,
    // then against the pictures recovered with the first kernels.
    auto estimate = [&](const char* latentSetPattern, int level) {
        return Pipeline::EstimateLevelKernels(root, Pipeline::kDistortedSetPattern, latentSetPattern,
                                              Pipeline::kGridPattern, level, s.ratio, s.first, s.last, s.kernelWidth,
                                              s.kernelHeight);
    };
    // Shares the grid pattern with estimate, so at each level it has to run after it.
    auto recover = [&](double weight, int level) {
        return Pipeline::RecoverLevelImages(root, Pipeline::kDistortedLevelPattern, Pipeline::kReconstructedPattern,
                                            Pipeline::kGridPattern, level, s.first, s.last, weight);
    };
    // With 3 levels the passes are c = 3, f = 2 and then c = 2, f = 1. With a single level the
    // body never runs, and 0 is returned with only the pyramid built.
    for (int c = levels; c >= 2; --c) {
        const int f = c - 1;
        // The coarsest level's distorted pictures are its first sharp estimate.
        const char* source = c == levels ? Pipeline::kDistortedLevelPattern : Pipeline::kReconstructedPattern;
        const std::string upsampling = Line("upsampling images in Lv. %02d", c);
        if (int failed = RunStep(verbose, upsampling, upsampling, [&] {
                return Pipeline::UpsampleLevelImages(root, source, Pipeline::kDoubledPattern, c, s.first, s.last, 1.5);
            }))
            return failed;
        const std::string matching = Line("image matching in Lv. %02d", f);
        if (int failed = RunStep(verbose, matching, matching, [&] {
                return Pipeline::MatchLevelSizes(root, Pipeline::kDistortedLevelPattern, Pipeline::kDoubledPattern,
                                                 Pipeline::kMatchedPattern, f, s.first, s.last);
            }))
            return failed;
        const std::string estimation = Line("kernel estimation in Lv. %02d", f);
        if (int failed =
                RunStep(verbose, estimation, estimation, [&] { return estimate(Pipeline::kMatchedSetPattern, f); }))
            return failed;
        if (int failed = RunStep(verbose, Line("latent image recovery in Lv. %02d, dcv_weight: %f", f, s.weight),
                                 Line("latent image recovery in Lv. %02d", f), [&] { return recover(s.weight, f); }))
            return failed;
        if (!s.refine) continue;

        const std::string refinement = Line("kernel refinement, iter: %02d, in Lv. %02d", 2, f);
        if (int failed = RunStep(verbose, refinement, refinement,
                                 [&] { return estimate(Pipeline::kReconstructedSetPattern, f); }))
            return failed;
        // Level 1 keeps the full weight and coarser levels take half of it. With a weight of 1e-5
        // and 3 levels, this is 5e-6 at level 2 and 1e-5 at level 1. The first recovery uses the
        // full weight at every level.
        const double weight = f == 1 ? s.weight : s.weight / 2.0;
        if (int failed = RunStep(
                verbose, Line("latent image refinement, iter: %02d, in Lv. %02d, dcv_weight: %f", 2, f, weight),
                Line("latent image refinement, iter: %02d, in Lv. %02d", 2, f), [&] { return recover(weight, f); }))
            return failed;
    }
    if (verbose) std::printf("DONE~!\n");
    return 0;
}

int CRidededEroroTester::RunBlindGlassPipeline() {
    const GlassPipelineSettings settings{
        "distort_blind/image_index_%05d.png", Pipeline::kRootFolder, 1, 90, 45, 45, 0.618, 1e-5, true};
    return RunGlassPipeline(settings);
}

int CRidededEroroTester::RunSingleEstimateGlassPipeline() {
    // With refine false each level gets one estimate and one recovery, and nothing is printed here
    // unless a step fails.
    const GlassPipelineSettings settings{
        "vesk_filtered_%05d.png", Pipeline::kRootFolder, 1, 200, 23, 23, 0.618, 5e-5, false};
    return RunGlassPipeline(settings);
}

// Both paths are kept in named strings because the call receives raw pointers into them. The level
// count is required by the call but not used afterwards.
int CRidededEroroTester::RunPyramidOnlyTest() {
    const std::string root = std::string(kTrainingFolder) + Pipeline::kRootFolder;
    const std::string source = std::string(kTrainingFolder) + "vesk_%05d.png";
    int levels = 0;
    return Pipeline::BuildDistortedPyramid(source.c_str(), "%sdstrImgsLv%02d/vesk_lv%02d_%05d_2.png", root.c_str(), 1,
                                           120, 21, 21, 0.618, &levels);
}
