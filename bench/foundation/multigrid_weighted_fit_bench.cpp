// The weighted fit of a photograph under masks of every shape beside the fit under a weight on
// every pixel (the banded route), side by side at the same thread count: Prepare and Fit of a
// 2048 x 1536 grey plane, and of a 1024 x 768 colour picture (three planes, one preparation).
// Shapes: every pixel weighted (the baseline), one box, thin strokes, the left half unweighted
// (whole columns: the banded route), the half below the diagonal, five weighted pixels, the
// picture as its own mask. Counters: the process's peak resident memory during the run (the
// kernel's high-water mark is reset before it) in MiB, and the GMRES steps of the multigrid
// route's last plane.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/weighted_surface_fit.h"
#include "tests/support/fit_masks.h"
#include "tests/support/ordinary_picture.h"

namespace {

const char* const kShapes[] = {"every pixel weighted", "one box",     "thin strokes",           "half unweighted",
                               "diagonal half",        "five pixels", "picture as its own mask"};

// Returns freed blocks to the system first, so the mark is this run's own.
void ResetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void FitUnderMask(benchmark::State& state, int width, int height, int channels) {
    const std::string shape = kShapes[state.range(0)];
    const std::vector<double> picture = OrdinaryPicture(OrdinaryKind::kBoxesOnARamp, width, height, channels);
    std::vector<double> weights = MaskShape(shape, width, height, 1.0).weights;
    if (shape == "picture as its own mask") weights.assign(picture.begin(), picture.begin() + weights.size());
    std::vector<double> result(picture.size());
    const size_t plane = static_cast<size_t>(width) * height;
    int steps = 0;
    ResetPeakMemory();
    for (auto _ : state) {
        WeightedSurfaceFit fit;
        if (fit.Prepare(weights.data(), width, height) != 0) return state.SkipWithError("the preparation failed");
        for (int c = 0; c < channels; ++c)
            if (fit.Fit(picture.data() + c * plane, result.data() + c * plane) != 0)
                return state.SkipWithError("the fit failed");
        steps = fit.MultigridSteps();
    }
    state.counters["peak_MiB"] = PeakMemoryMiB();
    state.counters["steps"] = steps;
    state.SetLabel(shape);
}

void BM_FitUnderMask2048x1536(benchmark::State& state) { FitUnderMask(state, 2048, 1536, 1); }
void BM_ColourFitUnderMask1024x768(benchmark::State& state) { FitUnderMask(state, 1024, 768, 3); }

}  // namespace

BENCHMARK(BM_FitUnderMask2048x1536)->DenseRange(0, 6)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ColourFitUnderMask1024x768)->DenseRange(0, 6)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
