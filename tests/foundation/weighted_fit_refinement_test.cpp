// Refinement of a weighted fit by its backward error: an inverse that is off by a relative 1e-8
// is refined until the solution reaches the tolerance (and agrees with the exact solve to far
// better than that error), is refused when it may not refine, and a failing inverse is refused;
// right-hand sides scaled by a power of two give the unscaled solution.
#include "foundation/weighted_fit_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/csr_matrix.h"
#include "foundation/kernel_to_matrix.h"
#include "kernel_library/filter_bank.h"
#include "platform/sparse_direct/lu_factorization.h"

namespace {

const int kWidth = 9, kHeight = 7;
const size_t kCount = static_cast<size_t>(kWidth) * kHeight;

// B + diag(w) for weights of 1 (well conditioned), factorised: the exact inverse, level 0.
struct ExactSolve {
    ScopedCsrMatrix matrix;
    std::vector<double> values;
    sparse_direct::LuFactorization lu;

    ExactSolve() {
        using TWKernelLib::CTWKernelLibManager;
        CTWKernelLibManager::EnsureBiLaplacian();
        const KernelRecord* k = CTWKernelLibManager::Entry(CTWKernelLibManager::kBiLaplacianEntry);
        KernelMatrixParams build{k->data, k->width, k->height, kWidth, kHeight, matrix.get(), 2, 2};
        EXPECT_EQ(CTWKernel2Matrix::BuildSparseCompact(&build), 0);
        values.assign(matrix->values, matrix->values + matrix->nnz);
        for (int row = 0; row < matrix->rows; ++row)
            for (int j = matrix->rowIndex[row] - 1; j < matrix->rowIndex[row + 1] - 1; ++j)
                if (matrix->columns[j] == row + 1) values[static_cast<size_t>(j)] += 1.0;
        EXPECT_EQ(lu.Factorize({matrix->rows, matrix->rowIndex, matrix->columns, values.data()}),
                  sparse_direct::Status::kSolved);
    }
};

struct Fixture {
    std::vector<double> weights = std::vector<double>(kCount, 1.0), b = std::vector<double>(kCount);
    std::vector<const double*> rows;
    ExactSolve exact;
    std::vector<double> solution = std::vector<double>(kCount);

    Fixture() {
        for (int y = 0; y < kHeight; ++y) rows.push_back(weights.data() + static_cast<size_t>(y) * kWidth);
        for (size_t i = 0; i < kCount; ++i) b[i] = 100.0 + 50.0 * std::sin(0.8 * i);
        EXPECT_EQ(exact.lu.Solve(b.data(), solution.data()), sparse_direct::Status::kSolved);
    }

    // The exact inverse with every value off by relativeError (alternating in sign).
    WeightedFitRefinement::Inverse Perturbed(double relativeError) {
        return [this, relativeError](const double* in, double* rest, double* level) {
            if (exact.lu.Solve(in, rest) != sparse_direct::Status::kSolved) return false;
            for (size_t i = 0; i < kCount; ++i) rest[i] *= 1.0 + (i % 2 ? relativeError : -relativeError);
            *level = 0.0;
            return true;
        };
    }

    double Error(const std::vector<double>& x) const {
        double worst = 0.0;
        for (size_t i = 0; i < kCount; ++i) worst = std::max(worst, std::fabs(x[i] - solution[i]));
        return worst / 100.0;
    }
};

TEST(WeightedFitRefinement, RefinesAnInexactSolveToTheTolerance) {
    Fixture f;
    WeightedFitRefinement refinement;
    refinement.Reserve(kWidth, kHeight);
    std::vector<double> x(kCount);
    const int steps = refinement.Solve(f.rows.data(), 1.0, f.Perturbed(1e-8), f.b.data(), x.data(), 3);
    EXPECT_GE(steps, 1);  // the first answer is beyond the tolerance
    EXPECT_LT(f.Error(x), 1e-12);

    // Not allowed to refine: refused, x untouched, the backward error readable.
    std::vector<double> untouched(kCount, 3.0);
    EXPECT_EQ(refinement.Solve(f.rows.data(), 1.0, f.Perturbed(1e-8), f.b.data(), untouched.data(), 0), -1);
    EXPECT_EQ(untouched, std::vector<double>(kCount, 3.0));
    EXPECT_GT(refinement.LastBackwardError(), WeightedFitRefinement::kTolerance);
    EXPECT_LT(refinement.LastBackwardError(), 1e-6);

    const WeightedFitRefinement::Inverse failing = [](const double*, double*, double*) { return false; };
    EXPECT_EQ(refinement.Solve(f.rows.data(), 1.0, failing, f.b.data(), untouched.data(), 3), -1);
    EXPECT_EQ(untouched, std::vector<double>(kCount, 3.0));
}

// b scaled by 2^500 with the rest scaled alike: x is the unscaled solution.
TEST(WeightedFitRefinement, GivesTheUnscaledSolutionOfAScaledRightHandSide) {
    Fixture f;
    const double scale = 0x1p500;
    std::vector<double> scaled(kCount);
    for (size_t i = 0; i < kCount; ++i) scaled[i] = scale * f.b[i];
    WeightedFitRefinement refinement;
    refinement.Reserve(kWidth, kHeight);
    std::vector<double> x(kCount);
    ASSERT_GE(refinement.Solve(f.rows.data(), scale, f.Perturbed(0.0), scaled.data(), x.data(), 3), 0);
    EXPECT_LT(f.Error(x), 1e-14);
}

}  // namespace
