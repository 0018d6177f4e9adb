// The drivers of the multi-level blind calibration (the steps are CRidededEroro_04's).
#include <cstdio>

#include "platform/console/elapsed_timer.h"
#include "spatially_varying/rideded_eroro_04.h"
#include "spatially_varying/rideded_eroro_tester.h"

namespace {

using Pipeline = CRidededEroro_04;

// Runs one step; with verbose, the start line before and the done line with the elapsed seconds
// after it. A failed step prints which one stopped the pipeline.
class StepRunner {
public:
    explicit StepRunner(bool verbose) : verbose_(verbose) {}

    template <class Step>
    int Run(const char* what, int level, const char* startLine, const char* doneLine, Step step) {
        if (verbose_) std::printf(startLine, level);
        const console::ElapsedTimer timer;
        const int result = step();
        if (result < 0) {
            std::printf("The pipeline stopped: %s of level %02d failed.\n", what, level);
            return result;
        }
        if (verbose_) std::printf(doneLine, level, timer.Seconds());
        return 0;
    }

private:
    bool verbose_;
};

}  // namespace

int CRidededEroroTester::RunGlassPipeline(const GlassPipelineSettings& s) {
    const char* root = s.root;
    const bool verbose = s.refine;
    if (verbose) std::printf("Start building image pyramid.\n");
    console::ElapsedTimer timer;
    int levels = 0;
    int result = Pipeline::BuildDistortedPyramid(s.sourcePattern, Pipeline::kDistortedLevelPattern, root, s.first,
                                                 s.last, s.kernelWidth, s.kernelHeight, s.ratio, &levels);
    if (result < 0) {
        std::printf("The pipeline stopped: the picture pyramid failed.\n");
        return result;
    }
    if (verbose) std::printf("Done building image pyramid. Running time: %f seconds.\n", timer.Seconds());

    StepRunner steps(verbose);
    for (int c = levels; c >= 2; --c) {
        const int f = c - 1;
        const char* source = c == levels ? Pipeline::kDistortedLevelPattern : Pipeline::kReconstructedPattern;
        if ((result = steps.Run("the doubling", c, "Start upsampling images in Lv. %02d.\n",
                                "Done upsampling images in Lv. %02d. Running time: %f seconds.\n", [&] {
                                    return Pipeline::UpsampleLevelImages(root, source, Pipeline::kDoubledPattern, c,
                                                                         s.first, s.last, 1.5);
                                })))
            return result;
        if ((result = steps.Run("the size matching", f, "Start image matching in Lv. %02d.\n",
                                "Done image matching in Lv. %02d. Running time: %f seconds.\n", [&] {
                                    return Pipeline::MatchLevelSizes(root, Pipeline::kDistortedLevelPattern,
                                                                     Pipeline::kDoubledPattern,
                                                                     Pipeline::kMatchedPattern, f, s.first, s.last);
                                })))
            return result;
        if ((result = steps.Run("the kernel estimation", f, "Start kernel estimation in Lv. %02d.\n",
                                "Done kernel estimation in Lv. %02d. Running time: %f seconds.\n", [&] {
                                    return Pipeline::EstimateLevelKernels(root, Pipeline::kDistortedSetPattern,
                                                                          Pipeline::kMatchedSetPattern,
                                                                          Pipeline::kGridPattern, f, s.ratio, s.first,
                                                                          s.last, s.kernelWidth, s.kernelHeight);
                                })))
            return result;
        if (verbose) std::printf("Start latent image recovery in Lv. %02d, dcv_weight: %f.\n", f, s.weight);
        timer.Restart();
        if ((result =
                 Pipeline::RecoverLevelImages(root, Pipeline::kDistortedLevelPattern, Pipeline::kReconstructedPattern,
                                              Pipeline::kGridPattern, f, s.first, s.last, s.weight)) < 0) {
            std::printf("The pipeline stopped: the recovery of level %02d failed.\n", f);
            return result;
        }
        if (verbose)
            std::printf("Done latent image recovery in Lv. %02d. Running time: %f seconds.\n", f, timer.Seconds());
        if (!s.refine) continue;

        std::printf("Start kernel refinement, iter: %02d, in Lv. %02d.\n", 2, f);
        timer.Restart();
        if ((result = Pipeline::EstimateLevelKernels(root, Pipeline::kDistortedSetPattern,
                                                     Pipeline::kReconstructedSetPattern, Pipeline::kGridPattern, f,
                                                     s.ratio, s.first, s.last, s.kernelWidth, s.kernelHeight)) < 0) {
            std::printf("The pipeline stopped: the kernel refinement of level %02d failed.\n", f);
            return result;
        }
        std::printf("Done kernel refinement, iter: %02d, in Lv. %02d. Running time: %f seconds.\n", 2, f,
                    timer.Seconds());
        const double weight = f == 1 ? s.weight : s.weight / 2.0;
        std::printf("Start latent image refinement, iter: %02d, in Lv. %02d, dcv_weight: %f.\n", 2, f, weight);
        timer.Restart();
        if ((result =
                 Pipeline::RecoverLevelImages(root, Pipeline::kDistortedLevelPattern, Pipeline::kReconstructedPattern,
                                              Pipeline::kGridPattern, f, s.first, s.last, weight)) < 0) {
            std::printf("The pipeline stopped: the latent refinement of level %02d failed.\n", f);
            return result;
        }
        std::printf("Done latent image refinement, iter: %02d, in Lv. %02d. Running time: %f seconds.\n", 2, f,
                    timer.Seconds());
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
    const GlassPipelineSettings settings{
        "vesk_filtered_%05d.png", Pipeline::kRootFolder, 1, 200, 23, 23, 0.618, 5e-5, false};
    return RunGlassPipeline(settings);
}

int CRidededEroroTester::RunPyramidOnlyTest() {
    const std::string root = std::string(kTrainingFolder) + Pipeline::kRootFolder;
    const std::string source = std::string(kTrainingFolder) + "vesk_%05d.png";
    int levels = 0;
    return Pipeline::BuildDistortedPyramid(source.c_str(), "%sdstrImgsLv%02d/vesk_lv%02d_%05d_2.png", root.c_str(), 1,
                                           120, 21, 21, 0.618, &levels);
}
