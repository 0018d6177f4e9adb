#include "foundation/weighted_surface_fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "foundation/kernel_to_matrix.h"
#include "foundation/pinned_level.h"
#include "kernel_library/filter_bank.h"
#include "platform/console/process_memory.h"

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

// out (width x height) = in (height x width) transposed, in tiles.
void Transpose(const double* in, int inWidth, int inHeight, double* out) {
    const int tile = 32;
    for (int y0 = 0; y0 < inHeight; y0 += tile)
        for (int x0 = 0; x0 < inWidth; x0 += tile)
            for (int y = y0; y < std::min(inHeight, y0 + tile); ++y)
                for (int x = x0; x < std::min(inWidth, x0 + tile); ++x)
                    out[static_cast<size_t>(x) * inHeight + y] = in[static_cast<size_t>(y) * inWidth + x];
}

}  // namespace

int WeightedSurfaceFit::BuildBiLaplacian(int width, int height) {
    if (biLaplacian_->rowIndex && width == matrixWidth_ && height == matrixHeight_) return 0;
    ReleaseCsrArrays(biLaplacian_.get());
    *biLaplacian_ = CsrMatrix{};
    matrixWidth_ = matrixHeight_ = 0;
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
    matrixWidth_ = width;
    matrixHeight_ = height;
    return 0;
}

int WeightedSurfaceFit::Prepare(const double* weights, int width, int height, Route route) {
    prepared_ = banded_ = luReady_ = multigrid_ = false;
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
    // Right-hand sides are formed with the weights scaled by a power of two that brings the
    // largest below 1 but near it: w .* data and the solves then stay clear of the subnormal
    // numbers, which would lose the fit of tiny weights (rounded to multiples of 4.9e-324).
    const double largest = *std::max_element(weights, weights + count);
    rhsScale_ = largest < 0.5 ? std::ldexp(1.0, std::min(1022, -std::ilogb(largest) - 1)) : 1.0;
    try {
        weights_.assign(weights, weights + count);
        width_ = width;
        height_ = height;
        rowWeights_.resize(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            rowWeights_[static_cast<size_t>(y)] = weights_.data() + static_cast<size_t>(y) * width;
        // One pixel: B is 0 there, so its fit is its value (the sparse form has no entry for it).
        if (count == 1 || (route == Route::kFastest && PrepareBanded())) {
            prepared_ = true;
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
    const bool direct =
        route == Route::kSparse || (route == Route::kFastest && static_cast<long>(count) <= kDirectPixels);
    if (const int failed = direct ? PrepareSparse() : PrepareMultigrid()) return failed;
    prepared_ = true;
    return 0;
}

int WeightedSurfaceFit::PrepareMultigrid() {
    // What the route holds beside the fit's own planes (the weights, two right-hand sides and the
    // refinement's three), checked before anything is built.
    const double bytes = MultigridWeightedFit::BytesNeeded(width_, height_) + 8.0 * 5.0 * weights_.size();
    if (!console::FitsTheMachine(bytes)) {
        const double available = static_cast<double>(console::MachineMemoryBytes());
        std::printf("%s refused: a %d x %d plane under these weights needs %.0f MiB, and %.0f MiB are available.\n",
                    kWhat, width_, height_, bytes / 1048576.0, available / 1048576.0);
        return kNoMemory;
    }
    try {
        rhs_.Resize(weights_.size());
        refinement_.Reserve(width_, height_);
        if (!multigridFit_.Prepare(weights_.data(), width_, height_, rhsScale_)) {
            std::printf("%s failed: %s.\n", kWhat, multigridFit_.Failure().c_str());
            return kSingular;
        }
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
    multigrid_ = true;
    return 0;
}

// The banded route on the orientation with the smaller planned cost, one band before several.
bool WeightedSurfaceFit::PrepareBanded() {
    const int w = width_, h = height_;
    std::vector<double> transposed(weights_.size());
    Transpose(weights_.data(), w, h, transposed.data());
    const double byRows = BandedWeightedFit::PlannedCost(weights_.data(), w, h);
    const double byColumns = BandedWeightedFit::PlannedCost(transposed.data(), h, w);
    if (byRows < 0.0 && byColumns < 0.0) return false;
    const bool oneByRows = BandedWeightedFit::OneBand(weights_.data(), w, h);
    const bool oneByColumns = BandedWeightedFit::OneBand(transposed.data(), h, w);
    if (oneByRows != oneByColumns) transposed_ = oneByColumns;
    else transposed_ = byRows < 0.0 || (byColumns >= 0.0 && byColumns < byRows);
    bandedFit_.SetTolerance(refinement_.Tolerance());
    const int prepared = transposed_ ? bandedFit_.Prepare(transposed.data(), h, w, rhsScale_)
                                     : bandedFit_.Prepare(weights_.data(), w, h, rhsScale_);
    if (prepared != 0) return false;
    rhs_.Resize(weights_.size());
    solution_.Resize(weights_.size());
    banded_ = true;
    return true;
}

// The pinned operator P: B + diag(w) with the entries of column p off the diagonal struck out
// (see the header), factorised; and h = P^-1 w.
int WeightedSurfaceFit::PrepareSparse() {
    try {
        if (const int built = BuildBiLaplacian(width_, height_)) return built;
        const CsrMatrix& m = *biLaplacian_;
        pinned_ = (height_ / 2) * width_ + width_ / 2;
        // The weights join the diagonal; a row without a diagonal entry is left as it is.
        values_.assign(m.values, m.values + m.nnz);
        for (size_t row = 0; row < weights_.size(); ++row)
            if (diagonal_[row] >= 0) values_[static_cast<size_t>(diagonal_[row])] += weights_[row];
        for (int row = 0; row < m.rows; ++row)
            for (int k = m.rowIndex[row] - 1; k < m.rowIndex[row + 1] - 1; ++k)
                if (m.columns[k] == pinned_ + 1 && row != pinned_) values_[static_cast<size_t>(k)] = 0.0;
        pinnedImage_.resize(weights_.size());
        rhs_.Resize(weights_.size());
        refinement_.Reserve(width_, height_);
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
    const CsrMatrix& m = *biLaplacian_;
    if (const int failed = ReportSolver(lu_.Factorize({m.rows, m.rowIndex, m.columns, values_.data()}))) return failed;
    for (size_t i = 0; i < weights_.size(); ++i) rhs_[i] = rhsScale_ * weights_[i];
    if (const int failed = ReportSolver(lu_.Solve(rhs_.data(), pinnedImage_.data()))) return failed;
    const double hp = pinnedImage_[static_cast<size_t>(pinned_)];
    if (!(std::fabs(hp) > 0.0)) {
        std::printf("%s failed: the matrix is singular.\n", kWhat);
        return kSingular;
    }
    luReady_ = true;
    return 0;
}

// The rest and the level of (B + diag(w))^-1 in (pinned_level.h).
bool WeightedSurfaceFit::SparseInverse(const double* in, double* rest, double* level) {
    if (lu_.Solve(in, rest) != sparse_direct::Status::kSolved) return false;
    *level = SplitPinnedLevel(rest, pinnedImage_.data(), pinnedImage_.size(), static_cast<size_t>(pinned_));
    return std::isfinite(*level);
}

void WeightedSurfaceFit::FormRightHandSide(const double* data, double shift, double* b) const {
    for (size_t i = 0; i < weights_.size(); ++i) b[i] = (rhsScale_ * weights_[i]) * (data[i] - shift);
}

int WeightedSurfaceFit::FitBanded(const double* data, double shift, double* result) {
    FormRightHandSide(data, shift, transposed_ ? solution_.data() : rhs_.data());
    if (transposed_) Transpose(solution_.data(), width_, height_, rhs_.data());
    if (bandedFit_.Solve(rhs_.data(), solution_.data()) != 0) return kSingular;
    if (transposed_) Transpose(solution_.data(), height_, width_, result);
    else std::copy(solution_.begin(), solution_.end(), result);
    return 0;
}

int WeightedSurfaceFit::FitSparse(const double* data, double shift, double* result) {
    try {
        FormRightHandSide(data, shift, rhs_.data());
        // The refinement writes result last, after reading data, so result may be data.
        const int steps = refinement_.Solve(
            rowWeights_.data(), rhsScale_,
            [this](const double* in, double* rest, double* level) { return SparseInverse(in, rest, level); },
            rhs_.data(), result, kRefinements);
        if (steps >= 0) return 0;
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
    std::printf("%s failed: the solution does not reach the accuracy asked of it (backward error %.3g).\n", kWhat,
                refinement_.LastBackwardError());
    return kSingular;
}

int WeightedSurfaceFit::FitMultigrid(const double* data, double shift, double* result) {
    try {
        FormRightHandSide(data, shift, rhs_.data());
        const double tolerance = refinement_.Tolerance();
        const int steps = refinement_.Solve(
            rowWeights_.data(), rhsScale_,
            [this, tolerance](const double* in, double* rest, double* level) {
                return multigridFit_.Solve(rowWeights_.data(), in, tolerance, rest, level);
            },
            rhs_.data(), result, kRefinements);
        if (steps >= 0) return 0;
    } catch (const std::bad_alloc&) {
        prepared_ = false;  // the iterative solver's basis may be gone: weights must be prepared again
        return NoMemory();
    }
    return kSingular;
}

int WeightedSurfaceFit::Fit(const double* data, double* result) {
    if (!data || !result) return Refuse("a null record or plane");
    if (!prepared_) return Refuse("no weights have been prepared");
    // The fit of data + k is the fit of data plus k (B takes constants to 0), so the data are
    // fitted about the middle of their weighted values: texture on a large offset keeps its
    // digits instead of being cancelled between the level and the rest.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (size_t i = 0; i < weights_.size(); ++i) {
        if (!std::isfinite(data[i])) {
            std::printf("%s failed: the plane holds a value that is not finite.\n", kWhat);
            return kSingular;
        }
        if (weights_[i] > 0.0) {
            low = std::min(low, data[i]);
            high = std::max(high, data[i]);
        }
    }
    const double shift = std::isfinite(high - low) ? 0.5 * low + 0.5 * high : 0.0;
    if (weights_.size() == 1) {
        result[0] = data[0];
        return 0;
    }
    int fitted = kSingular;
    if (banded_) {
        try {
            fitted = FitBanded(data, shift, result);
        } catch (const std::bad_alloc&) {
            return NoMemory();
        }
        // Not converged: the direct route solves the same system.
        if (fitted != 0) banded_ = false;
    }
    if (multigrid_) {
        fitted = FitMultigrid(data, shift, result);
        if (fitted == kNoMemory) return fitted;
        // Not converged: the direct route solves the same system where the plane allows it.
        if (fitted != 0 && static_cast<long>(weights_.size()) > kFallbackPixels) {
            if (!multigridFit_.Failure().empty())
                std::printf("%s failed: %s.\n", kWhat, multigridFit_.Failure().c_str());
            else
                std::printf("%s failed: the solution does not reach the accuracy asked of it (backward error %.3g).\n",
                            kWhat, refinement_.LastBackwardError());
            return fitted;
        }
    }
    if (fitted != 0) {
        if (!luReady_)
            if (const int failed = PrepareSparse()) return failed;
        if (const int failed = FitSparse(data, shift, result)) return failed;
    }
    for (size_t i = 0; i < weights_.size(); ++i) result[i] += shift;
    return 0;
}
