// Blur-matrix builder from located kernels: a 1024 x 768 image with a 3 x 3 grid of 15 x 15
// kernels (defocus discs and motion lines), reported as matrix entries built per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engines/located_kernels/located_kernel_folder.h"

namespace {

constexpr int kSide = 15;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Disc of the given radius, or a line of the given length and angle through the centre.
std::vector<double> MakeKernel(int index) {
    std::vector<double> k(kSide * kSide, 0.0);
    const double c = (kSide - 1) / 2.0;
    if (index % 3 == 0) {
        const double radius = 3.0 + index / 2.0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (std::hypot(x - c, y - c) <= radius) k[y * kSide + x] = 1.0;
    } else {
        const double angle = index * 0.7, length = 7.0 + index;
        for (int s = 0; s <= 64; ++s) {
            double t = (s / 64.0 - 0.5) * length;
            int x = static_cast<int>(std::lround(c + t * std::cos(angle)));
            int y = static_cast<int>(std::lround(c + t * std::sin(angle)));
            if (x >= 0 && x < kSide && y >= 0 && y < kSide) k[y * kSide + x] = 1.0;
        }
    }
    double sum = 0.0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    return k;
}

void BM_BuildBlurMatrixFromLocalKernels(benchmark::State& state) {
    std::vector<double> kernels;
    std::vector<int> locations(18);
    for (int i = 0; i < 9; ++i) {
        std::vector<double> k = MakeKernel(i);
        kernels.insert(kernels.end(), k.begin(), k.end());
        locations[i] = (2 * (i % 3) + 1) * kWidth / 6;
        locations[9 + i] = (2 * (i / 3) + 1) * kHeight / 6;
    }
    int64_t entries = 0;
    for (auto _ : state) {
        CsrMatrix m{};
        if (BuildBlurMatrixFromLocalKernels(kWidth, kHeight, kSide, kSide, 9, locations.data(), kernels.data(), &m) !=
            0) {
            state.SkipWithError("builder failed");
            break;
        }
        entries += m.nnz;
        state.counters["nnz"] = m.nnz;
        ReleaseCsrArrays(&m);
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildBlurMatrixFromLocalKernels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Repair of a folder of 524,288 located 1 x 1 kernels on a 1024 x 512 lattice, every other one
// invalid: each invalid kernel takes its nearest valid neighbour.
void BM_RepairInvalidKernels(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int columns = 1024;
    std::vector<int> locations(2 * size_t(count));
    for (int i = 0; i < count; ++i) {
        locations[i] = 1 + i % columns;
        locations[count + i] = 1 + i / columns;
    }
    std::vector<double> kernels(count);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i) kernels[i] = i % 2 ? 0.0 : 1.0;
        state.ResumeTiming();
        if (RepairInvalidKernels(count, locations.data(), kernels.data(), 1, 1, false) != 0)
            state.SkipWithError("repair failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_RepairInvalidKernels)->Arg(50000)->Arg(524288)->Unit(benchmark::kMillisecond)->UseRealTime();
