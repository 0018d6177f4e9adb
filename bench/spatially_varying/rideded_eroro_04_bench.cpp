// One level of the multi-level blind calibration on a synthetic set, split by step: four 96 x 64
// colour pictures blurred by a smoothly varying field of 9 x 9 kernels, two levels at the ratio
// 0.55 (level 2 is 52 x 35 with 5 x 5 kernels). The level is the pipeline's only full one: level 2
// doubled (Doubling), brought to 96 x 64 (SizeMatching), every pixel calibrated against it
// (KernelEstimation, 6144 locations of 81 unknowns) and the four pictures deconvolved with the grid
// at weight 1e-4 (Recovery); Pyramid builds both levels of all pictures. Each benchmark reruns its
// step on the tree the earlier steps left (made once per process, removed at exit) and reports
// seconds per run and per picture ("s_per_picture").
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/support/quiet_stdout.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "spatially_varying/rideded_eroro_04.h"
#include "tests/engines/kernel_estimation/kernel_estimation_test_support.h"
#include "tests/support/kernel_field.h"

namespace {

namespace fs = std::filesystem;
using Pipeline = CRidededEroro_04;

constexpr int kWidth = 96, kHeight = 64, kKernel = 9, kFrames = 4;
constexpr double kRatio = 0.55, kWeight = 1e-4;
constexpr const char* kSource = "distort_blind/image_index_%05d.png";
constexpr const char* kRoot = "lvTmpDirectory/";

// The set's folder with the pipeline's tree, made once per process and removed at exit.
struct PipelineFolder {
    std::string path;
    PipelineFolder() {
        std::string pattern = (fs::temp_directory_path() / "pipeline-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        path = pattern;
        fs::create_directories(path + "/distort_blind");
        const std::vector<double> field = kernel_field::Field(kWidth, kHeight, kKernel, kKernel);
        for (int i = 1; i <= kFrames; ++i) {
            std::vector<double> sharp;
            for (int c = 0; c < 3; ++c) {
                const std::vector<double> plane = kernel_test::SceneTexture(kWidth, kHeight, 10 * i + c);
                sharp.insert(sharp.end(), plane.begin(), plane.end());
            }
            const std::vector<double> blurred = kernel_field::Blur(sharp, kWidth, kHeight, 3, field, kKernel, kKernel);
            char name[64];
            std::snprintf(name, sizeof name, kSource, i);
            CMySimpleImageIO::SaveImagePlanesA(blurred.data(), kWidth, kHeight, 3, (path + "/" + name).c_str());
        }
    }
    ~PipelineFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The steps of the level, in order.
int Pyramid() {
    int levels = 0;
    return Pipeline::BuildDistortedPyramid(kSource, Pipeline::kDistortedLevelPattern, kRoot, 1, kFrames, kKernel,
                                           kKernel, kRatio, &levels);
}
int Doubling() {
    return Pipeline::UpsampleLevelImages(kRoot, Pipeline::kDistortedLevelPattern, Pipeline::kDoubledPattern, 2, 1,
                                         kFrames, 1.5);
}
int SizeMatching() {
    return Pipeline::MatchLevelSizes(kRoot, Pipeline::kDistortedLevelPattern, Pipeline::kDoubledPattern,
                                     Pipeline::kMatchedPattern, 1, 1, kFrames);
}
int KernelEstimation() {
    return Pipeline::EstimateLevelKernels(kRoot, Pipeline::kDistortedSetPattern, Pipeline::kMatchedSetPattern,
                                          Pipeline::kGridPattern, 1, kRatio, 1, kFrames, kKernel, kKernel);
}
int Recovery() {
    return Pipeline::RecoverLevelImages(kRoot, Pipeline::kDistortedLevelPattern, Pipeline::kReconstructedPattern,
                                        Pipeline::kGridPattern, 1, 1, kFrames, kWeight);
}

using Step = int (*)();
const Step kSteps[] = {&Pyramid, &Doubling, &SizeMatching, &KernelEstimation, &Recovery};

// Enters the folder and runs, once per process, every step before `step` so that its inputs exist.
void PrepareFor(Step step) {
    static const PipelineFolder folder;
    static int done = 0;  // steps already run
    fs::current_path(folder.path);
    const QuietStdout quiet;
    for (int i = done; i < static_cast<int>(std::size(kSteps)) && kSteps[i] != step; ++i, ++done) kSteps[i]();
}

void RunStep(benchmark::State& state, Step step) {
    CSystemInitializer::Startup();
    const fs::path previous = fs::current_path();
    PrepareFor(step);
    int result = 0;
    for (auto _ : state) {
        const QuietStdout quiet;
        result = step();
    }
    if (result != 0) state.SkipWithError("the step failed");
    std::error_code ec;
    fs::current_path(previous, ec);
    state.counters["s_per_picture"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    CSystemInitializer::Shutdown();
}

void BM_PipelineLevelPyramid(benchmark::State& state) { RunStep(state, &Pyramid); }
void BM_PipelineLevelDoubling(benchmark::State& state) { RunStep(state, &Doubling); }
void BM_PipelineLevelSizeMatching(benchmark::State& state) { RunStep(state, &SizeMatching); }
void BM_PipelineLevelKernelEstimation(benchmark::State& state) { RunStep(state, &KernelEstimation); }
void BM_PipelineLevelRecovery(benchmark::State& state) { RunStep(state, &Recovery); }

}  // namespace

BENCHMARK(BM_PipelineLevelPyramid)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PipelineLevelDoubling)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PipelineLevelSizeMatching)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PipelineLevelKernelEstimation)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PipelineLevelRecovery)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
