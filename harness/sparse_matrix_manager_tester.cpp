/*
 * Builds the same blur matrix twice, once inside the deconvolution engine and once row by row
 * through the manager, then compares the row starts and the pictures blurred with each. Both
 * public tests call RunComparison, whose flag picks the insertion path in BuildManagerMatrix;
 * there RowShape turns one pixel's kernel into column and value pairs. The same engine does both
 * blurs, first with its own matrix and then with the manager's on loan, so the order of those
 * steps matters. Differences are only printed and leave the result alone.
 */
#include "harness/sparse_matrix_manager_tester.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/csr_matrix.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/sparse_matrix_manager.h"
#include "harness/random15.h"
#include "harness/wait_for_key.h"
#include "platform/console/elapsed_timer.h"
#include "spatially_varying/rideded_eroro_02.h"

namespace {

using Tester = CTWSparseMatrixManagerTester;
constexpr double kGrowth = 1.2;

// The turned kernel of a pixel and where its values land.
struct RowShape {
    // hx and hy count the kernel columns and rows before the one that lands on the pixel itself; a
    // width of 4 gives hx = 1, so the row reaches from x - 1 to x + 2.
    int width, height, kW, kH, hx, hy;
    template <class Visit>  // visit(one-based column, value) for every value kept, in traversal order
    void ForEachValue(const double* turned, int r, Visit visit) const {
        const int x = r % width, y = r / width;
        for (int v = 0; v < kH; ++v)
            for (int u = 0; u < kW; ++u) {
                const double value = turned[v * kW + u];
                if (std::fabs(value) < 1e-10) continue;
                // Clamping folds values beyond the border onto edge pixels, so one column can be
                // visited several times and each visitor has to sum: with x = 0 and hx = 2, u = 0,
                // 1 and 2 all give tx = 0.
                const int tx = std::clamp(x - hx + u, 0, width - 1), ty = std::clamp(y - hy + v, 0, height - 1);
                visit(ty * width + tx + 1, value);
            }
    }
};

// Fills m row by row with the manager, shuffled dense insertions or ordered list appends.
int BuildManagerMatrix(const CRidededEroro_02& grid, bool shuffled, CsrMatrix* m) {
    const int n = grid.width * grid.height, size = grid.kernelWidth * grid.kernelHeight;
    const RowShape shape{grid.width,
                         grid.height,
                         grid.kernelWidth,
                         grid.kernelHeight,
                         (grid.kernelWidth - 1) / 2,
                         (grid.kernelHeight - 1) / 2};
    CTWSparseMatrixManager::ZeroMatrix(m);
    int capacity = CTWSparseMatrixManager::InitMatrix(m, n, n);
    // In the shuffled case values is a whole dense row indexed by column - 1; otherwise it runs
    // parallel to columns, where size entries suffice because each kernel value adds at most one.
    std::vector<double> turned(static_cast<size_t>(size)), values(static_cast<size_t>(shuffled ? n : size));
    std::vector<int> columns(shuffled ? 0 : static_cast<size_t>(size));
    const std::vector<int> order =
        shuffled ? Tester::ShuffledRowOrder(n, static_cast<uint32_t>(std::time(nullptr))) : std::vector<int>();
    for (int t = 0; t < n; ++t) {
        const int r = shuffled ? order[t] : t;
        const double* kernel = grid.kernels + static_cast<size_t>(r) * size;
        // Reversing the flat array turns the kernel by 180 degrees: in a 3 x 3 kernel, index 1
        // (top middle) takes index 7 (bottom middle).
        for (int i = 0; i < size; ++i) turned[i] = kernel[size - 1 - i];
        int newCapacity = capacity, result = 0;
        if (shuffled) {
            // The buffer is shared by all rows, so the previous row's values must go before the
            // new ones are added.
            std::fill(values.begin(), values.end(), 0.0);
            shape.ForEachValue(turned.data(), r, [&](int column, double value) { values[column - 1] += value; });
            result = CTWSparseMatrixManager::InsertDenseRow(values.data(), n, r, m, capacity, &newCapacity, kGrowth);
        } else {
            int count = 0;
            shape.ForEachValue(turned.data(), r, [&](int column, double value) {
                const auto end = columns.begin() + count;
                const auto at = std::find(columns.begin(), end, column);
                if (at != end) {
                    values[at - columns.begin()] += value;
                } else {
                    values[count] = value;
                    columns[count++] = column;
                }
            });
            result = CTWSparseMatrixManager::AppendRowInOrder(values.data(), columns.data(), count, r, m, capacity,
                                                              &newCapacity, kGrowth);
        }
        if (result < 0) {
            std::printf("The manager refused row %d (%d).\n", r, result);
            return Tester::kManagerTestFailed;
        }
        // capacity goes into the next call, so it has to follow each change the manager reports.
        capacity = newCapacity;
    }
    return Tester::kManagerTestOk;
}

int RunComparison(bool shuffled) {
    CRidededEroro_02 grid;
    std::printf("Loading glass kernel...");
    std::fflush(stdout);
    const console::ElapsedTimer timer;
    if (int failed = grid.LoadSgtFile(Tester::kGridName)) return failed;
    std::printf("\t Done. Computational time %f.\n", timer.Seconds());
    const int width = grid.width, height = grid.height;
    // Widening first keeps the product from overflowing; the test lets at most 268435455 pixels
    // through, which also keeps the int pixel count in BuildManagerMatrix in range.
    if (static_cast<long long>(width) * height * 8 > INT32_MAX) {
        std::printf("The grid of %d x %d pixels is too large for the manager.\n", width, height);
        return Tester::kManagerTestFailed;
    }

    auto engine = std::make_unique<CDeconvolutionEngine_Simple_GeneralSparseMatrix>();
    if (engine->Initialize(nullptr, width, height) < 0 ||
        engine->SetBlurMatrixFromKernelGrid(width, height, grid.kernelWidth, grid.kernelHeight, grid.kernels) < 0) {
        std::printf("Cannot build the engine's blur matrix of %d x %d pixels.\n", width, height);
        return Tester::kManagerTestFailed;
    }
    ScopedCsrMatrix managed;
    if (int failed = BuildManagerMatrix(grid, shuffled, managed.get())) return failed;

    const CsrMatrix& e = *engine->matrix;
    const CsrMatrix& m = *managed;
    // There is one row start more than rows, the last marking the end of the entries, hence <=.
    // Columns and values are not compared here; differences in them can show only in the blurred
    // pictures.
    for (int i = 0; i <= e.rows; ++i)
        if (e.rowIndex[i] != m.rowIndex[i])
            std::printf("Alarm in rowIndex[%d], -- %d vs. %d  -- \n", i, e.rowIndex[i], m.rowIndex[i]);

    int w = 0, h = 0, c = 0;
    MallocArray<double> image(CMySimpleImageIO::LoadImagePlanes(Tester::kImageName, &w, &h, &c));
    if (!image) {
        std::printf("Cannot open file %s\n", Tester::kImageName);
        return Tester::kManagerTestBadImage;
    }
    if (w != width || h != height) {
        std::printf("The picture %s is %d x %d, but the grid is %d x %d.\n", Tester::kImageName, w, h, width, height);
        return Tester::kManagerTestBadImage;
    }
    // Channels lie one whole plane after another: at 209 x 150 a plane is 31350 values, so channel
    // 2 starts at 62700.
    const size_t plane = static_cast<size_t>(w) * h, all = plane * c;
    MallocArray<double> first = AllocateMallocArray<double>(all), second = AllocateMallocArray<double>(all);
    if (!first || !second) {
        std::printf("Not enough memory for the blurred pictures.\n");
        return Tester::kManagerTestFailed;
    }
    for (int k = 0; k < c; ++k)
        if (engine->Reconvolve(image.get() + k * plane, first.get() + k * plane) < 0) {
            std::printf("Cannot blur with the engine's matrix.\n");
            return Tester::kManagerTestFailed;
        }
    double error = 0.0;
    {
        // The inner block ends the loan before managed and engine are destroyed, on the early
        // returns too.
        const BlurMatrixLoan loan(engine.get(), managed.get());  // the engine gets E back at the end
        if (!loan.valid()) {
            std::printf("The manager's matrix is not a sound matrix of %d x %d pixels.\n", width, height);
            return Tester::kManagerTestFailed;
        }
        for (int k = 0; k < c; ++k)
            if (engine->Reconvolve(image.get() + k * plane, second.get() + k * plane) < 0) {
                std::printf("Cannot blur with the manager's matrix.\n");
                return Tester::kManagerTestFailed;
            }
        // The saver prints its own message when it fails.
        if (CMySimpleImageIO::SaveImagePlanesA(first.get(), w, h, c, "testimg_209x150_out1.png") < 0 ||
            CMySimpleImageIO::SaveImagePlanesA(second.get(), w, h, c, "testimg_209x150_out2.png") < 0)
            return Tester::kManagerTestFailed;
        for (size_t i = 0; i < all; ++i) error += std::fabs(first[i] - second[i]);
    }
    std::printf("\t Accumulated error %f.\n", error);
    std::printf("Comparison done.\n");
    WaitForKey();
    return Tester::kManagerTestOk;
}

}  // namespace

// The result is a permutation of 0 .. n - 1 fixed by n and the seed. With n = 4 and both draws
// giving 2, the rows come out as 2, 3, 0, 1.
std::vector<int> CTWSparseMatrixManagerTester::ShuffledRowOrder(int n, uint32_t seed) {
    std::vector<int> order;
    if (n < 1) return order;
    order.reserve(static_cast<size_t>(n));
    std::vector<char> taken(static_cast<size_t>(n), 0);
    Random15 random(seed);
    // Before pass t exactly t rows are taken, so a free one exists and the search below ends.
    for (int t = 0; t < n; ++t) {
        int candidate = 0;
        if (t < n / 2)
            candidate = std::min(static_cast<int>(random.Next() / static_cast<double>(Random15::kMax) * n), n - 1);
        while (taken[candidate]) candidate = (candidate + 1) % n;
        taken[candidate] = 1;
        order.push_back(candidate);
    }
    return order;
}

int CTWSparseMatrixManagerTester::RunShuffledInsertTest() { return RunComparison(true); }

int CTWSparseMatrixManagerTester::RunOrderedAppendTest() { return RunComparison(false); }
