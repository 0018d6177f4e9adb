// Sparse products against a plain memory copy of the same byte count, and one full
// spatially-varying deconvolution. Bytes processed = bytes of the matrix streamed
// (columns + values + row starts).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/sparse_row_accumulator.h"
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

struct SpatiallyVaryingMatrix {
    CsrMatrix m{};
    SpatiallyVaryingMatrix(int w, int h, int k) {
        const auto kernels = RegionKernels(k);
        BuildPerPixelBlurMatrix(
            w, h, k, k, [&](int x, int y) { return kernels[(3 * y / h) * 3 + 3 * x / w].data(); }, 0, &m);
    }
    ~SpatiallyVaryingMatrix() { ReleaseCsrArrays(&m); }
    size_t Bytes() const { return size_t(m.nnz) * (sizeof(double) + sizeof(int)) + size_t(m.rows + 1) * sizeof(int); }
};

SpatiallyVaryingMatrix& Matrix1024() {
    static SpatiallyVaryingMatrix matrix(1024, 768, 9);
    return matrix;
}

void BM_MemoryCopyBaseline(benchmark::State& state) {
    const size_t bytes = Matrix1024().Bytes();
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemoryCopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SparseProduct(benchmark::State& state) {
    const CsrMatrix& m = Matrix1024().m;
    std::vector<double> x(m.rows, 0.5), y(m.rows);
    for (auto _ : state) {
        sparse_kernels::MultiplyRows(m.rows, m.values, m.columns, m.rowIndex, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Matrix1024().Bytes()));
}
BENCHMARK(BM_SparseProduct)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SparseTransposedProduct(benchmark::State& state) {
    const CsrMatrix& m = Matrix1024().m;
    sparse_kernels::TransposedCsr transposed;
    transposed.Build(m.rows, m.cols, m.nnz, m.values, m.columns, m.rowIndex);
    std::vector<double> x(m.rows, 0.5), y(m.rows);
    for (auto _ : state) {
        transposed.Multiply(x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Matrix1024().Bytes()));
}
BENCHMARK(BM_SparseTransposedProduct)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SparseMatrixDeconvolve512(benchmark::State& state) {
    const int w = 512, h = 512;
    SpatiallyVaryingMatrix matrix(w, h, 7);
    std::vector<double> sharp(size_t(w) * h), blurred(sharp.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sharp[y * w + x] =
                0.5 + 0.25 * std::sin(0.3 * x) * std::cos(0.2 * y) + ((x / 16 + y / 16) % 2 ? 0.2 : -0.2);
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    engine.Initialize(nullptr, w, h);
    engine.CopyBlurMatrix(&matrix.m);
    engine.Reconvolve(sharp.data(), blurred.data());
    engine.SetInput(blurred.data());
    for (auto _ : state) benchmark::DoNotOptimize(engine.Deconvolve(0.002));
}
BENCHMARK(BM_SparseMatrixDeconvolve512)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
