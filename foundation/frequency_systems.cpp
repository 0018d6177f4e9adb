#include "foundation/frequency_systems.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "foundation/clamped_bilaplacian.h"
#include "foundation/pentadiagonal_lu.h"
#include "foundation/pinned_level.h"
#include "platform/dense_numerics/matrix_product.h"
#include "platform/fft/column_cosine_transform.h"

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

bool FrequencySystems::Factor(const double* weights, int width, const double* eigenvalues, int count, double rhsScale) {
    width_ = count_ = 0;
    if (!weights || !eigenvalues || width < 1 || count < 1) return false;
    const int W = width;
    mirrored_ = true;
    for (int x = 0; x < W / 2; ++x) mirrored_ = mirrored_ && weights[x] == weights[W - 1 - x];
    constant_ = W >= 3 && std::all_of(weights, weights + W, [&](double v) { return v == weights[0]; });
    weight_ = weights[0];
    eigenvalues_.assign(eigenvalues, eigenvalues + count);
    factors_.Resize(static_cast<size_t>(count) * W * pentadiagonal_lu::kFactorStride);
    pivots_.Resize(static_cast<size_t>(count) * W);
    deflated_ = eigenvalues[0] == 0.0;
    std::vector<char> factored(static_cast<size_t>(count), 0);
    factored[0] = deflated_;  // factored apart below
#pragma omp parallel if (static_cast <long>(count) * W >= kParallelValues)
    {
        std::vector<double> bands(5 * static_cast<size_t>(W));
#pragma omp for schedule(dynamic, 1)
        for (int k0 = 0; k0 < count; k0 += kFrequencyBlock)
            for (int k = std::max(k0, deflated_ ? 1 : 0); k < std::min(count, k0 + kFrequencyBlock); ++k) {
                FrequencyBands(W, eigenvalues[k], weights, bands.data());
                factored[static_cast<size_t>(k)] = pentadiagonal_lu::Factor(
                    bands.data(), W, &factors_[static_cast<size_t>(k) * W * pentadiagonal_lu::kFactorStride],
                    &pivots_[static_cast<size_t>(k) * W]);
            }
    }
    if (std::find(factored.begin(), factored.end(), 0) != factored.end()) return false;
    if (deflated_) {
        // P: M_0 with column p's entries off the diagonal struck out.
        const int p = W / 2;
        std::vector<double> bands(5 * static_cast<size_t>(W));
        FrequencyBands(W, 0.0, weights, bands.data());
        for (int i = std::max(0, p - 2); i <= std::min(W - 1, p + 2); ++i)
            if (i != p) bands[5 * static_cast<size_t>(i) + (p - i + 2)] = 0.0;
        if (!pentadiagonal_lu::Factor(bands.data(), W, &factors_[0], &pivots_[0])) return false;
        pinned_ = p;
        pinnedImage_.resize(static_cast<size_t>(W));
        for (int x = 0; x < W; ++x) pinnedImage_[static_cast<size_t>(x)] = rhsScale * weights[x];
        pentadiagonal_lu::Solve(&factors_[0], &pivots_[0], W, pinnedImage_.data());
        const double hp = pinnedImage_[static_cast<size_t>(p)];
        if (!(std::fabs(hp) > 0.0) || !std::isfinite(hp)) return false;
        for (double v : pinnedImage_)
            if (!std::isfinite(v)) return false;
    }
    width_ = W;
    count_ = count;
    return true;
}

void FrequencySystems::SolveDeflated(double* row, double* level) const {
    pentadiagonal_lu::Solve(&factors_[0], &pivots_[0], width_, row);
    *level = SplitPinnedLevel(row, pinnedImage_.data(), static_cast<size_t>(width_), static_cast<size_t>(pinned_));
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
    if (constant_) {
        ConstantWeightInverseSums(fold, coefficients, sums);
        return;
    }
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
            for (int k = deflated_ ? 1 : 0; k < count_; ++k) {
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

// With the orthonormal cosine basis q_j(x) = a_j cos(pi j (x + 1/2) / W) along x (a_j^2 = 1/W for
// j = 0, else 2/W), eigenvalues m_j of Lx and nu_jk = (m_j + l_k)^2 + w:
//     M_k^-1 = N_k^-1 - G K^-1 H^T,   G = N_k^-1 [e_0 e_{W-1}] = [g, J g],   H = Lx G,
//     K = I + H^T [e_0 e_{W-1}] = [[1 + a, b], [b, 1 + a]],   a = (Lx g)(0),  b = (Lx g)(W-1),
// J the mirror; in the sum and difference of the two columns K is diagonal, so
//     sum_k c_k M_k^-1 = Q diag(sum_k c_k / nu_jk) Q^T
//                        - sum_k c_k / 2 (g+ h+^T / (1 + a + b) + g- h-^T / (1 + a - b)),
// g+- = g +- J g, h+- = Lx g+-, and g_k(x) = sum_j q_j(x) q_j(0) / nu_jk is one inverse cosine
// transform per frequency.
void FrequencySystems::ConstantWeightInverseSums(const MirrorFold& fold,
                                                 const std::vector<std::vector<double>>& coefficients,
                                                 std::vector<std::vector<double>>* sums) const {
    const int W = width_, n = count_, parts = fold.Parts();
    const int sumCount = static_cast<int>(coefficients.size());
    const double pi = std::acos(-1.0);
    std::vector<double> m(static_cast<size_t>(W)), squareNorm(static_cast<size_t>(W));
    for (int j = 0; j < W; ++j) {
        const double half = std::sin(0.5 * pi * j / W);
        m[static_cast<size_t>(j)] = 4.0 * half * half;
        squareNorm[static_cast<size_t>(j)] = (j == 0 ? 1.0 : 2.0) / W;
    }
    std::vector<double> cosine(4 * static_cast<size_t>(W));  // cos(pi i / 2W)
    for (size_t i = 0; i < cosine.size(); ++i) cosine[i] = std::cos(pi * static_cast<double>(i) / (2.0 * W));
    auto basis = [&](int j, int x) { return cosine[(static_cast<size_t>(j) * (2 * x + 1)) % cosine.size()]; };
    auto nu = [&](int j, int k) {
        const double v = m[static_cast<size_t>(j)] + eigenvalues_[static_cast<size_t>(k)];
        return v * v + weight_;
    };
    // The transform along columns is the inverse DCT divided by 2W: f(x) = sum_j gamma_j
    // cos(pi j (x + 1/2) / W) goes in as gamma_j W (2 gamma_0 W for j = 0).
    auto toTransform = [&](int j, double gamma) { return gamma * W * (j == 0 ? 2.0 : 1.0); };

    // g_k in column k of a W-row plane, then the columns g+-/(2 (1 + a +- b)) and h+-.
    // Deflated, frequency 0 takes no part (its nu_00 = w may be as small as a weight can be).
    std::vector<double> g(static_cast<size_t>(W) * n);
    for (int j = 0; j < W; ++j)
        for (int k = 0; k < n; ++k)
            g[static_cast<size_t>(j) * n + k] =
                deflated_ && k == 0 ? 0.0 : toTransform(j, squareNorm[static_cast<size_t>(j)] * basis(j, 0) / nu(j, k));
    fft::ColumnCosineTransform transform;
    if (!transform.Init(n, W, g.data())) throw std::bad_alloc();
    transform.Inverse(g.data());
    std::vector<double> left(static_cast<size_t>(W) * 2 * n), right(left.size());  // rows x, columns 2k and 2k+1
    auto at = [&](int x, int k) { return g[static_cast<size_t>(x) * n + k]; };
    for (int k = 0; k < n; ++k) {
        const double a = at(0, k) - at(1, k), b = at(W - 1, k) - at(W - 2, k);
        const double plus = 0.5 / (1.0 + a + b), minus = 0.5 / (1.0 + a - b);
        auto sum = [&](int x) { return at(x, k) + at(W - 1 - x, k); };
        auto difference = [&](int x) { return at(x, k) - at(W - 1 - x, k); };
        for (int x = 0; x < W; ++x) {
            const int lo = std::max(0, x - 1), hi = std::min(W - 1, x + 1);
            // Lx v at x, clamped: (v(x) - v(lo)) + (v(x) - v(hi)).
            const double lsum = 2.0 * sum(x) - sum(lo) - sum(hi),
                         ldifference = 2.0 * difference(x) - difference(lo) - difference(hi);
            double* l = &left[(static_cast<size_t>(x) * n + k) * 2];
            double* r = &right[(static_cast<size_t>(x) * n + k) * 2];
            l[0] = plus * sum(x);
            l[1] = minus * difference(x);
            r[0] = lsum;
            r[1] = ldifference;
        }
    }

    sums->resize(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) {
        const size_t h = static_cast<size_t>(fold.Size(p));
        (*sums)[static_cast<size_t>(p)].assign(static_cast<size_t>(sumCount) * h * h, 0.0);
    }
    std::vector<double> full(static_cast<size_t>(W) * W), a(left.size()), b(right.size());
    std::vector<int> used;
    fft::ColumnCosineTransform square;
    if (!square.Init(W, W, full.data())) throw std::bad_alloc();
    for (int s = 0; s < sumCount; ++s) {
        const std::vector<double>& c = coefficients[static_cast<size_t>(s)];
        // Q diag(sigma) Q^T: column x' holds a_j^2 sigma_j cos(pi j (x' + 1/2) / W), transformed.
        for (int j = 0; j < W; ++j) {
            double sigma = 0.0;
            for (int k = 0; k < n; ++k)
                if (c[static_cast<size_t>(k)] != 0.0) sigma += c[static_cast<size_t>(k)] / nu(j, k);
            const double gamma = squareNorm[static_cast<size_t>(j)] * sigma;
            for (int x = 0; x < W; ++x) full[static_cast<size_t>(j) * W + x] = toTransform(j, gamma * basis(j, x));
        }
        square.Inverse(full.data());
        // Minus the rank-two terms of the frequencies with a coefficient, packed side by side.
        used.clear();
        for (int k = 0; k < n; ++k)
            if (c[static_cast<size_t>(k)] != 0.0) used.push_back(k);
        const size_t columns = 2 * used.size();
        if (columns > 0) {
            for (int x = 0; x < W; ++x)
                for (size_t u = 0; u < used.size(); ++u) {
                    const int k = used[u];
                    const size_t from = (static_cast<size_t>(x) * n + k) * 2,
                                 to = static_cast<size_t>(x) * columns + 2 * u;
                    a[to] = c[static_cast<size_t>(k)] * left[from];
                    a[to + 1] = c[static_cast<size_t>(k)] * left[from + 1];
                    b[to] = right[from];
                    b[to + 1] = right[from + 1];
                }
            dense_numerics::Multiply(W, W, static_cast<int>(columns), -1.0, a.data(), false, b.data(), true, 1.0,
                                     full.data());
        }
        for (int p = 0; p < parts; ++p) {
            const size_t h = static_cast<size_t>(fold.Size(p));
            fold.FoldMatrix(full.data(), p, (*sums)[static_cast<size_t>(p)].data() + static_cast<size_t>(s) * h * h);
        }
    }
}
