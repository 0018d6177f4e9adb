// The sparse-matrix engine that deblur runs, beside a parallel memory copy of the same thread
// count. Cases: 256 x 256 with 7 x 7 spatially varying kernels (3.2 M entries) and 1024 x 768
// with 9 x 9 (63.7 M entries). Arguments: (case, threads).
//   BM_ParallelCopy        copies the bytes of a case's matrix with the threads (bytes/s);
//   BM_ProductRows         K x; BM_ProductNormal K^T K x in one pass (no transposed copy);
//   BM_CgStep              one conjugate-gradient step of the solver (the mean over 20 steps of
//                          one solve), with "bound_fraction": the time a copy at the measured
//                          rate would need for the step's matrix bytes (two passes) over the
//                          step's time;
//   BM_Deconvolve          deblur's whole deconvolution of one plane (weight 0.002).
// Run with OMP_WAIT_POLICY=passive to match the programs (they set it themselves).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/sparse_row_accumulator.h"
#include "platform/sparse_kernels/row_blocked_csr.h"
#include "platform/sparse_kernels/sparse_kernels.h"

namespace {

// A 3 x 3 grid of regions, each with its own dense k x k kernel (Gaussians of different
// spreads, stretched differently in x and y), so every row holds about k * k entries.
std::vector<std::vector<double>> RegionKernels(int k) {
    std::vector<std::vector<double>> kernels;
    for (int r = 0; r < 9; ++r) {
        std::vector<double> kernel(static_cast<size_t>(k) * k);
        const double sx = 1.0 + 0.4 * (r % 3), sy = 1.0 + 0.4 * (r / 3);
        double sum = 0;
        for (int v = 0; v < k; ++v)
            for (int u = 0; u < k; ++u) {
                const double dx = u - k / 2, dy = v - k / 2;
                sum += kernel[v * k + u] = std::exp(-(dx * dx) / (2 * sx * sx) - (dy * dy) / (2 * sy * sy));
            }
        for (double& value : kernel) value /= sum;
        kernels.push_back(kernel);
    }
    return kernels;
}

struct Case {
    int w, h, k;
    CsrMatrix m{};
    std::vector<double> sharp, blurred;
    Case(int width, int height, int kernel) : w(width), h(height), k(kernel) {
        const auto kernels = RegionKernels(k);
        BuildPerPixelBlurMatrix(
            w, h, k, k, [&](int x, int y) { return kernels[(3 * y / h) * 3 + 3 * x / w].data(); }, &m);
        sharp.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                sharp[y * w + x] =
                    0.5 + 0.25 * std::sin(0.3 * x) * std::cos(0.2 * y) + ((x / 16 + y / 16) % 2 ? 0.2 : -0.2);
        blurred.resize(sharp.size());
        sparse_kernels::MultiplyRows(m.rows, m.values, m.columns, m.rowIndex, sharp.data(), blurred.data());
    }
    ~Case() { ReleaseCsrArrays(&m); }
    size_t MatrixBytes() const {
        return size_t(m.nnz) * (sizeof(double) + sizeof(int)) + size_t(m.rows + 1) * sizeof(int);
    }
};

Case& TheCase(int which) {
    static std::map<int, std::unique_ptr<Case>> cases;
    auto& c = cases[which];
    if (!c) c = which == 0 ? std::make_unique<Case>(256, 256, 7) : std::make_unique<Case>(1024, 768, 9);
    return *c;
}

// Copy rate (bytes/s) per (case, threads), measured once for the bound fractions.
std::map<std::pair<int, int>, double>& CopyRates() {
    static std::map<std::pair<int, int>, double> rates;
    return rates;
}

struct Threads {
    explicit Threads(int n) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(omp_get_num_procs()); }
};

void BM_ParallelCopy(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    const Threads team(threads);
    const size_t bytes = TheCase(which).MatrixBytes();
    std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    const int chunks = 64;
#pragma omp parallel for schedule(static)
    for (int c = 0; c < chunks; ++c) {  // first touch by the threads that copy
        const size_t begin = bytes * c / chunks, end = bytes * (c + 1) / chunks;
        std::memset(from.get() + begin, 1, end - begin);
        std::memset(to.get() + begin, 0, end - begin);
    }
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int c = 0; c < chunks; ++c) {
            const size_t begin = bytes * c / chunks, end = bytes * (c + 1) / chunks;
            std::memcpy(to.get() + begin, from.get() + begin, end - begin);
        }
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The best of three timed copies of the case's matrix bytes (after one that touches the pages).
double CopyRate(int which, int threads) {
    auto& rates = CopyRates();
    auto it = rates.find({which, threads});
    if (it != rates.end()) return it->second;
    const Threads team(threads);
    const size_t bytes = TheCase(which).MatrixBytes();
    std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    double best = 0.0;
    for (int round = 0; round < 4; ++round) {
        const double start = omp_get_wtime();
#pragma omp parallel for schedule(static)
        for (int c = 0; c < 64; ++c) {
            const size_t begin = bytes * c / 64, end = bytes * (c + 1) / 64;
            std::memcpy(to.get() + begin, from.get() + begin, end - begin);
        }
        const double rate = double(bytes) / (omp_get_wtime() - start);
        if (round > 0) best = std::max(best, rate);  // the first round touches the pages
    }
    rates[{which, threads}] = best;
    return best;
}

void BM_ProductRows(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Threads team(static_cast<int>(state.range(1)));
    const CsrMatrix& m = TheCase(which).m;
    std::vector<double> x(m.rows, 0.5), y(m.rows);
    for (auto _ : state) {
        sparse_kernels::MultiplyRows(m.rows, m.values, m.columns, m.rowIndex, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheCase(which).MatrixBytes()));
}

void BM_ProductNormal(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Threads team(static_cast<int>(state.range(1)));
    const CsrMatrix& m = TheCase(which).m;
    sparse_kernels::RowBlockedCsr blocks;
    blocks.Build(m.rows, m.cols, m.values, m.columns, m.rowIndex);
    std::vector<double> x(m.rows, 0.5), y(m.rows);
    for (auto _ : state) {
        blocks.MultiplyNormal(x.data(), nullptr, y.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheCase(which).MatrixBytes()));
}

void BM_CgStep(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
    Case& c = TheCase(which);
    const double rate = CopyRate(which, threads);
    const Threads team(threads);
    const size_t n = static_cast<size_t>(c.w) * c.h;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(c.blurred.data(), c.w, c.h);
    engine.CopyBlurMatrix(&c.m);
    std::vector<double> wx(n, 0.01), wy(n, -0.01), x(n);
    const int steps = 20;
    engine.SolveTvQuadraticCg(engine.input, engine.matrix, wx.data(), wy.data(), 1.0, 1, nullptr, x.data());  // warm
    for (auto _ : state)
        engine.SolveTvQuadraticCg(engine.input, engine.matrix, wx.data(), wy.data(), 1.0, steps, nullptr, x.data());
    state.counters["steps"] = steps;
    // A step streams the matrix twice (K d, then K^T K x); the solve adds one more pass for its
    // starting gradient, counted here as part of the steps' share.
    const double boundPerSolve = double(2 * steps + 1) * double(c.MatrixBytes()) / rate;
    state.counters["bound_fraction"] = benchmark::Counter(boundPerSolve, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["copy_GBps"] = rate / 1e9;
}

void BM_Deconvolve(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Threads team(static_cast<int>(state.range(1)));
    Case& c = TheCase(which);
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(nullptr, c.w, c.h);
    engine.CopyBlurMatrix(&c.m);
    engine.SetInput(c.blurred.data());
    for (auto _ : state) benchmark::DoNotOptimize(engine.Deconvolve(0.002));
}

void Cases(benchmark::internal::Benchmark* b) {
    for (int which : {0, 1})
        for (int threads : {1, 8}) b->Args({which, threads});
}

}  // namespace

BENCHMARK(BM_ParallelCopy)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProductRows)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProductNormal)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CgStep)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Deconvolve)->Args({0, 1})->Args({0, 8})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
