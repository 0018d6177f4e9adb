#include "foundation/weighted_surface_fit.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/kernel_to_matrix.h"
#include "kernel_library/filter_bank.h"

namespace {

using TWKernelLib::CTWKernelLibManager;

const int kRefused = -1;
const int kSingular = -2;
const int kNoMemory = -4;
const char kWhat[] = "Weighted surface fit";

int Refuse(const char* reason) {
    std::printf("%s refused: %s.\n", kWhat, reason);
    return kRefused;
}

int NoMemory() {
    std::printf("%s failed: out of memory.\n", kWhat);
    return kNoMemory;
}

int ReportSolver(sparse_direct::Status status) {
    if (status == sparse_direct::Status::kSolved) return 0;
    std::printf("Cannot solve the sparse linear system: %s.\n", sparse_direct::Describe(status));
    return status == sparse_direct::Status::kFailed ? kRefused : kSingular;
}

}  // namespace

int WeightedSurfaceFit::BuildBiLaplacian(int width, int height) {
    if (biLaplacian_->rowIndex && width == width_ && height == height_) return 0;
    ReleaseCsrArrays(biLaplacian_.get());
    *biLaplacian_ = CsrMatrix{};
    width_ = height_ = 0;
    CTWKernelLibManager::EnsureBiLaplacian();
    const KernelRecord* b = CTWKernelLibManager::Entry(CTWKernelLibManager::kBiLaplacianEntry);
    if (!b->data) return NoMemory();
    KernelMatrixParams build{b->data, b->width, b->height, width, height, biLaplacian_.get(), 2, 2};
    if (const int built = CTWKernel2Matrix::BuildSparseCompact(&build)) return built;
    const CsrMatrix& m = *biLaplacian_;
    diagonal_.assign(static_cast<size_t>(m.rows), -1);
    for (int row = 0; row < m.rows; ++row)
        for (int k = m.rowIndex[row] - 1; k < m.rowIndex[row + 1] - 1; ++k)
            if (m.columns[k] == row + 1) {
                diagonal_[static_cast<size_t>(row)] = k;
                break;
            }
    width_ = width;
    height_ = height;
    return 0;
}

int WeightedSurfaceFit::Prepare(const double* weights, int width, int height) {
    prepared_ = false;
    if (!weights) return Refuse("a null record or plane");
    if (width < 1 || height < 1 || static_cast<long long>(width) * height > static_cast<long long>(INT_MAX))
        return Refuse("the plane size is not acceptable");
    const size_t count = static_cast<size_t>(width) * height;
    bool anyPositive = false;
    for (size_t i = 0; i < count; ++i) {
        const double w = weights[i];
        if (!std::isfinite(w) || w < 0.0) return Refuse("a weight is negative or not finite");
        anyPositive = anyPositive || w > 0.0;
    }
    if (!anyPositive) {
        std::printf("%s failed: no pixel has a positive weight, so the surface is not determined.\n", kWhat);
        return kSingular;
    }
    try {
        if (const int built = BuildBiLaplacian(width, height)) return built;
        const CsrMatrix& m = *biLaplacian_;
        // The weights join the diagonal; a row without a diagonal entry is left as it is.
        values_.assign(m.values, m.values + m.nnz);
        for (size_t row = 0; row < count; ++row)
            if (diagonal_[row] >= 0) values_[static_cast<size_t>(diagonal_[row])] += weights[row];
        weights_.assign(weights, weights + count);
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
    const CsrMatrix& m = *biLaplacian_;
    if (const int failed = ReportSolver(lu_.Factorize({m.rows, m.rowIndex, m.columns, values_.data()}))) return failed;
    prepared_ = true;
    return 0;
}

int WeightedSurfaceFit::Fit(const double* data, double* result) {
    if (!data || !result) return Refuse("a null record or plane");
    if (!prepared_) return Refuse("no weights have been prepared");
    try {
        std::vector<double> rhs(weights_.size());
        for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = weights_[i] * data[i];
        // The solver leaves result untouched on failure and reads nothing of it, so result may
        // be data.
        return ReportSolver(lu_.Solve(rhs.data(), result));
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
}
