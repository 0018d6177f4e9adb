// The weighted fit of one 300 x 200 plane under one weight on every pixel (Prepare and Fit), at
// weights 10^-15, 10^-3 and 1 (the argument is the exponent): the banded route whatever the
// weight, since its constant level is solved apart; and beside it the sparse route of the same
// system, which a map that the banded route does not take goes to.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/weighted_surface_fit.h"
#include "tests/support/test_images.h"

namespace {

constexpr int kW = 300, kH = 200;

void FitConstantWeight(benchmark::State& state, WeightedSurfaceFit::Route route) {
    const std::vector<double> data = Texture(kW, kH);
    const std::vector<double> weights(data.size(), std::pow(10.0, static_cast<double>(state.range(0))));
    std::vector<double> result(data.size());
    for (auto _ : state) {
        WeightedSurfaceFit fit;
        if (fit.Prepare(weights.data(), kW, kH, route) != 0 || fit.Fit(data.data(), result.data()) != 0)
            return state.SkipWithError("the fit failed");
        if (route == WeightedSurfaceFit::Route::kFastest && !fit.Banded())
            return state.SkipWithError("the fit left the banded route");
    }
}

void BM_ConstantWeightFit300x200(benchmark::State& state) {
    FitConstantWeight(state, WeightedSurfaceFit::Route::kFastest);
}
void BM_ConstantWeightFit300x200SparseRoute(benchmark::State& state) {
    FitConstantWeight(state, WeightedSurfaceFit::Route::kSparse);
}

}  // namespace

BENCHMARK(BM_ConstantWeightFit300x200)->Arg(-15)->Arg(-3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConstantWeightFit300x200SparseRoute)->Arg(-3)->Unit(benchmark::kMillisecond)->UseRealTime();
