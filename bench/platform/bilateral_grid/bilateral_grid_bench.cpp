// The bilateral grid on a 1024 x 1024 plane against the brute-force bilateral filter with the
// same sigmas (spatial 3, range 0.2, the settings of the denoisers) on a 256 x 256 crop. Each
// benchmark reports its pixels as items, so items_per_second compares the cost per pixel.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "foundation/my_bilateral_filtering.h"
#include "platform/bilateral_grid/bilateral_grid.h"

namespace {

constexpr double kSigmaSpatial = 3.0;
constexpr double kSigmaRange = 0.2;
constexpr int kPlane = 1024;
constexpr int kCrop = 256;

// A photograph-like plane in [0, 1]: smooth shading, edges and fine texture.
std::vector<double> Plane(int n) {
    std::vector<double> v(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            v[static_cast<size_t>(y) * n + x] = 0.35 + 0.2 * std::sin(0.01 * x) * std::cos(0.013 * y) +
                                                ((x / 97 + y / 61) % 2 ? 0.3 : 0.0) +
                                                0.04 * std::sin(2.1 * x + 1.7 * y) * std::cos(1.3 * x - 2.9 * y);
    return v;
}

void GridOnPlane(benchmark::State& state, int threads) {
    const std::vector<double> input = Plane(kPlane);
    std::vector<double> output(input.size());
    const int previous = omp_get_max_threads();
    if (threads > 0) omp_set_num_threads(threads);
    for (auto _ : state) {
        const int status = bilateral_grid::CrossBilateralFilter(input.data(), input.data(), kPlane, kPlane,
                                                                kSigmaSpatial, kSigmaRange, output.data());
        if (status != 0) state.SkipWithError("grid filter failed");
        benchmark::DoNotOptimize(output.data());
    }
    omp_set_num_threads(previous);
    state.SetItemsProcessed(state.iterations() * kPlane * kPlane);
    state.counters["threads"] = threads > 0 ? threads : previous;
}

// The grid with the default OpenMP thread count, and on one thread.
void BM_BilateralGrid1024(benchmark::State& state) { GridOnPlane(state, 0); }
void BM_BilateralGrid1024OneThread(benchmark::State& state) { GridOnPlane(state, 1); }

// The brute-force filter of the system (window radius 3 sigmaSpatial), single-threaded.
void BM_BruteForceBilateral256(benchmark::State& state) {
    const std::vector<double> plane = Plane(kPlane);
    std::vector<double> crop(static_cast<size_t>(kCrop) * kCrop), output(crop.size());
    for (int y = 0; y < kCrop; ++y)
        for (int x = 0; x < kCrop; ++x)
            crop[static_cast<size_t>(y) * kCrop + x] = plane[static_cast<size_t>(y + 384) * kPlane + x + 384];
    BilateralFilterParams params{};
    params.input = crop.data();
    params.output = output.data();
    params.width = params.height = kCrop;
    params.unitScale = 1.0;
    params.sigmaSpatial = kSigmaSpatial;
    params.sigmaRange = kSigmaRange;
    params.radius = static_cast<int>(std::ceil(3 * kSigmaSpatial));
    for (auto _ : state) {
        if (CMyBilateralFiltering::FilterGrey(&params) != 0) state.SkipWithError("brute-force filter failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kCrop * kCrop);
}

}  // namespace

BENCHMARK(BM_BilateralGrid1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilateralGrid1024OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BruteForceBilateral256)->Unit(benchmark::kMillisecond)->UseRealTime();
