// The general direct solve of a 512 x 512 five-point Laplacian-plus-identity system
// (262144 unknowns, 5 on the diagonal, -1 to each grid neighbour).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/sparse_linear_system_solver.h"

namespace {

// Builds the matrix in one-based compressed-row form: row r has its entries at positions
// rowIndex[r] to rowIndex[r + 1] - 1, counted from 1, which is why rowIndex starts out holding 1.
// The member m only points into the three vectors, so the object has to outlive every use of m.
struct LaplacianPlusIdentity {
    std::vector<double> values;
    std::vector<int> columns;
    std::vector<int> rowIndex{1};
    CsrMatrix m{};

    LaplacianPlusIdentity(int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto add = [&](int xx, int yy, double v) {
                    values.push_back(v);
                    columns.push_back(yy * w + xx + 1);
                };
                // The order of these calls keeps each row's columns ascending. With w = 512, pixel
                // (1, 1) gives columns 2, 513, 514, 515 and 1026.
                if (y > 0) add(x, y - 1, -1);
                if (x > 0) add(x - 1, y, -1);
                add(x, y, 5);
                if (x + 1 < w) add(x + 1, y, -1);
                if (y + 1 < h) add(x, y + 1, -1);
                rowIndex.push_back(static_cast<int>(values.size()) + 1);
            }
        // The pointers are taken after the last push_back, since growing a vector can move its
        // storage.
        m = {static_cast<int>(values.size()), w * h, w * h, values.data(), columns.data(), rowIndex.data()};
    }
};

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
