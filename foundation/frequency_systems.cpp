#include "foundation/frequency_systems.h"

#include <algorithm>
#include <cstddef>

#include "foundation/clamped_bilaplacian.h"
#include "foundation/pentadiagonal_lu.h"

namespace {

const int kFrequencyBlock = 16;

// The five bands of M_k along a line of n points.
void FrequencyBands(int n, double l, const double* w, double* bands) {
    for (int i = 0; i < n; ++i)
        for (int d = 0; d < 5; ++d) {
            const int j = i + d - 2;
            bands[5 * static_cast<size_t>(i) + d] = (j < 0 || j >= n) ? 0.0
                                                                      : ClampedFourthDifference(i, j, n) +
                                                                            2.0 * l * ClampedSecondDifference(i, j, n) +
                                                                            (i == j ? l * l + w[i] : 0.0);
        }
}

}  // namespace

bool FrequencySystems::Factor(const double* weights, int width, const double* eigenvalues, int count) {
    width_ = count_ = 0;
    if (!weights || !eigenvalues || width < 1 || count < 1) return false;
    const int W = width;
    mirrored_ = true;
    for (int x = 0; x < W / 2; ++x) mirrored_ = mirrored_ && weights[x] == weights[W - 1 - x];
    factors_.resize(static_cast<size_t>(count) * W * pentadiagonal_lu::kFactorStride);
    pivots_.resize(static_cast<size_t>(count) * W);
    std::vector<char> factored(static_cast<size_t>(count), 0);
#pragma omp parallel if (static_cast <long>(count) * W >= kParallelValues)
    {
        std::vector<double> bands(5 * static_cast<size_t>(W));
#pragma omp for schedule(dynamic, 1)
        for (int k0 = 0; k0 < count; k0 += kFrequencyBlock)
            for (int k = k0; k < std::min(count, k0 + kFrequencyBlock); ++k) {
                FrequencyBands(W, eigenvalues[k], weights, bands.data());
                factored[static_cast<size_t>(k)] = pentadiagonal_lu::Factor(
                    bands.data(), W, &factors_[static_cast<size_t>(k) * W * pentadiagonal_lu::kFactorStride],
                    &pivots_[static_cast<size_t>(k) * W]);
            }
    }
    if (std::find(factored.begin(), factored.end(), 0) != factored.end()) return false;
    width_ = W;
    count_ = count;
    return true;
}

void FrequencySystems::SolveRow(int k, double* row) const {
    pentadiagonal_lu::Solve(&factors_[static_cast<size_t>(k) * width_ * pentadiagonal_lu::kFactorStride],
                            &pivots_[static_cast<size_t>(k) * width_], width_, row);
}

void FrequencySystems::SolveRows(int first, int count, double* plane) const {
    const int W = width_, group = pentadiagonal_lu::kInterleaved;
    const size_t stride = static_cast<size_t>(W) * pentadiagonal_lu::kFactorStride;
    int k = first;
    for (; k + group <= first + count; k += group) {
        const double* f[group];
        const int* p[group];
        double* b[group];
        for (int s = 0; s < group; ++s) {
            f[s] = &factors_[static_cast<size_t>(k + s) * stride];
            p[s] = &pivots_[static_cast<size_t>(k + s) * W];
            b[s] = plane + static_cast<size_t>(k + s) * W;
        }
        pentadiagonal_lu::SolveInterleaved(f, p, W, b);
    }
    for (; k < first + count; ++k) SolveRow(k, plane + static_cast<size_t>(k) * W);
}

void FrequencySystems::InverseSums(const MirrorFold& fold, const std::vector<std::vector<double>>& coefficients,
                                   std::vector<std::vector<double>>* sums) const {
    const int W = width_, parts = fold.Parts(), c = pentadiagonal_lu::kUnitColumns;
    const int sumCount = static_cast<int>(coefficients.size());
    // Unfolded with mirror-symmetric weights: the left half, then the right half by the mirror.
    const bool half = mirrored_;
    const int solvedColumns = half ? (W + 1) / 2 : W;
    sums->resize(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) {
        const size_t h = static_cast<size_t>(fold.Size(p));
        (*sums)[static_cast<size_t>(p)].assign(static_cast<size_t>(sumCount) * h * h, 0.0);
    }
    const int blocks = (solvedColumns + c - 1) / c;
#pragma omp parallel
    {
        std::vector<double> x(static_cast<size_t>(W) * c), folded(static_cast<size_t>(W) * c);
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) {
            const int first = b * c, count = std::min(c, solvedColumns - first);
            for (int k = 0; k < count_; ++k) {
                pentadiagonal_lu::SolveUnitColumns(
                    &factors_[static_cast<size_t>(k) * W * pentadiagonal_lu::kFactorStride],
                    &pivots_[static_cast<size_t>(k) * W], W, first, count, x.data());
                for (int p = 0; p < parts; ++p) {
                    const int h = fold.Size(p);
                    const int partCount = std::min(count, h - first);
                    if (partCount <= 0) continue;
                    // Unfolded, the solved columns are the sum's columns as they are.
                    const double* columns = x.data();
                    if (fold.Mirrored()) {
                        fold.FoldColumns(x.data(), c, first, partCount, p, folded.data());
                        columns = folded.data();
                    }
                    double* base = (*sums)[static_cast<size_t>(p)].data();
                    for (int s = 0; s < sumCount; ++s) {
                        const double scale = coefficients[static_cast<size_t>(s)][static_cast<size_t>(k)];
                        double* sum = base + static_cast<size_t>(s) * h * h + first;
                        for (int i = 0; i < h; ++i) {
                            const double* f = columns + static_cast<size_t>(i) * c;
                            double* out = sum + static_cast<size_t>(i) * h;
                            for (int t = 0; t < partCount; ++t) out[t] += scale * f[t];
                        }
                    }
                }
            }
        }
    }
    if (parts == 1 && half)
        for (std::vector<double>& all : *sums)
            for (int s = 0; s < sumCount; ++s) {
                double* m = all.data() + static_cast<size_t>(s) * W * W;
                for (int i = 0; i < W; ++i)
                    for (int j = solvedColumns; j < W; ++j)
                        m[static_cast<size_t>(i) * W + j] = m[static_cast<size_t>(W - 1 - i) * W + (W - 1 - j)];
            }
}
