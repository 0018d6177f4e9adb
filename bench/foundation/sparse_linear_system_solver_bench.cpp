// The general direct solve of a 512 x 512 five-point Laplacian-plus-identity system
// (262144 unknowns, 5 on the diagonal, -1 to each grid neighbour).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/sparse_linear_system_solver.h"
#include "tests/support/laplacian_matrix.h"

namespace {

void BM_SolveGeneralLaplacian512(benchmark::State& state) {
    LaplacianPlusIdentity a(512, 512);
    const int n = a.m.rows;
    std::vector<double> b(n), x(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(0.001 * i);
    for (auto _ : state) {
        SparseOperands op{&a.m, b.data(), x.data()};
        if (CTWSparseLinearSystemSolver::SolveGeneral(&op) != 0) state.SkipWithError("solve failed");
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_SolveGeneralLaplacian512)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
