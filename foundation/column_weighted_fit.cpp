#include "foundation/column_weighted_fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/clamped_bilaplacian.h"

namespace {

const int kRefused = -1;
const int kRefinements = 3;
const int kRowBlock = 16;  // frequencies per block of the banded solves

double Pi() { return std::acos(-1.0); }

}  // namespace

// With Q the orthonormal cosine basis (Q[y][k]), the correction rows u = e_0, e_{H-1} and the
// functionals v = rows 0 and H-1 of Ly, the Woodbury capacitance is I + V^T M^-1 U with blocks
//     sum_k v_a(k) u_b(k) M_k^-1,   u_b(k) = Q[y_b][k],   v_a(k) = Q[y_a][k] - Q[y_a -+ 1][k].
// Q[H-1-y][k] = (-1)^k Q[y][k], so the blocks are S_even + S_odd on the diagonal and
// S_even - S_odd off it, S_even/odd = sum over even/odd k of c_k M_k^-1, c_k = v_0(k) u_0(k);
// the sum and difference of the two rows' unknowns then solve with I + 2 S_even and I + 2 S_odd.
bool ColumnWeightedFit::FactorBoundarySystems() {
    const int W = width_, H = height_;
    std::vector<double> coefficients(static_cast<size_t>(H));
    for (int k = 0; k < H; ++k) {
        const double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / H);
        const double q0 = scale * std::cos(Pi() * k * 0.5 / H), q1 = scale * std::cos(Pi() * k * 1.5 / H);
        coefficients[static_cast<size_t>(k)] = (q0 - q1) * q0;
    }
    std::vector<std::vector<double>> parity(2, std::vector<double>(static_cast<size_t>(H), 0.0));
    for (int k = 1; k < H; ++k)
        parity[static_cast<size_t>(k % 2)][static_cast<size_t>(k)] = coefficients[static_cast<size_t>(k)];
    MirrorFold whole;
    whole.Init(W, false);
    std::vector<std::vector<double>> sums;
    frequencies_.InverseSums(whole, parity, &sums);
    std::vector<double> even(sums[0].begin(), sums[0].begin() + static_cast<long>(W) * W);
    std::vector<double> odd(sums[0].begin() + static_cast<long>(W) * W, sums[0].end());
    auto factor = [&](std::vector<double>& s, dense_numerics::DenseLu* lu) {
        for (size_t i = 0; i < s.size(); ++i) s[i] *= 2.0;
        for (int i = 0; i < W; ++i) s[static_cast<size_t>(i) * W + i] += 1.0;
        return lu->Factor(W, s.data());
    };
    return factor(even, &evenSystem_) && factor(odd, &oddSystem_);
}

int ColumnWeightedFit::Prepare(const double* columnWeights, int width, int height) {
    prepared_ = false;
    if (!columnWeights || width < 3 || height < 3 || static_cast<long long>(width) * height > INT_MAX) return kRefused;
    for (int x = 0; x < width; ++x)
        if (!std::isfinite(columnWeights[x]) || columnWeights[x] < 0.0) return kRefused;
    const size_t n = static_cast<size_t>(width) * height;
    width_ = width;
    height_ = height;
    weights_.assign(columnWeights, columnWeights + width);
    spectrum_.resize(n);
    corrected_.resize(n);
    rowSum_.resize(static_cast<size_t>(width));
    rowDifference_.resize(static_cast<size_t>(width));
    std::vector<double> eigenvalues(static_cast<size_t>(height));
    for (int k = 0; k < height; ++k) eigenvalues[static_cast<size_t>(k)] = 2.0 - 2.0 * std::cos(Pi() * k / height);
    rowWeights_.assign(static_cast<size_t>(height), weights_.data());
    if (!frequencies_.Factor(weights_.data(), width, eigenvalues.data(), height) || !FactorBoundarySystems() ||
        !transform_.Init(width, height, spectrum_.data()))
        return kRefused;
    refinement_.Reserve(static_cast<int>(n));
    prepared_ = true;
    return 0;
}

void ColumnWeightedFit::SolveSpectrum() {
    const int H = height_;
    double* s = spectrum_.data();
    const int blocks = transform_.BlockCount();
#pragma omp parallel
    {
#pragma omp for schedule(dynamic, 1)
        for (int k0 = 0; k0 < H; k0 += kRowBlock) frequencies_.SolveRows(k0, std::min(kRowBlock, H - k0), s);
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) transform_.InverseBlock(b, s);
    }
}

void ColumnWeightedFit::ApplyInverse(const double* in, double* out) {
    const int W = width_, H = height_;
    const size_t n = static_cast<size_t>(W) * H;
    // z = M^-1 in.
    std::memcpy(spectrum_.data(), in, n * sizeof(double));
    transform_.Forward(spectrum_.data());
    SolveSpectrum();
    std::memcpy(corrected_.data(), spectrum_.data(), n * sizeof(double));
    const double* z = corrected_.data();
    // The boundary functionals (Ly z) in rows 0 and H-1, as their sum and difference.
    const double* z0 = z;
    const double* z1 = z + W;
    const double* zl = z + (n - W);
    const double* zm = z + (n - 2 * static_cast<size_t>(W));
    for (int x = 0; x < W; ++x) {
        const double top = z0[x] - z1[x], bottom = zl[x] - zm[x];
        rowSum_[static_cast<size_t>(x)] = top + bottom;
        rowDifference_[static_cast<size_t>(x)] = top - bottom;
    }
    evenSystem_.Solve(rowSum_.data(), rowSum_.data());
    oddSystem_.Solve(rowDifference_.data(), rowDifference_.data());
    // The correction t sits in rows 0 (p) and H-1 (q), p + q = rowSum_, p - q = rowDifference_.
    // Its forward transform needs no FFT: row k is 2 cos(pi k / 2H) (p + (-1)^k q).
    for (int k = 0; k < H; ++k) {
        const double scale = 2.0 * std::cos(Pi() * k * 0.5 / H);
        const std::vector<double>& pq = (k % 2 == 0) ? rowSum_ : rowDifference_;
        double* row = spectrum_.data() + static_cast<size_t>(k) * W;
        for (int x = 0; x < W; ++x) row[x] = scale * pq[static_cast<size_t>(x)];
    }
    SolveSpectrum();
    const double* t = spectrum_.data();
    for (size_t i = 0; i < n; ++i) out[i] = z[i] - t[i];
}

int ColumnWeightedFit::Solve(const double* b, double* x) {
    if (!prepared_ || !b || !x) return kRefused;
    const int steps = refinement_.Solve(
        [this](const double* in, double* out) {
            ApplyWeightedBiLaplacian(in, out, width_, height_, rowWeights_.data());
        },
        [this](const double* in, double* out) {
            ApplyInverse(in, out);
            return true;
        },
        b, x, kRelativeTolerance, kRefinements);
    lastIterations_ = steps;
    return steps < 0 ? kRefused : 0;
}
