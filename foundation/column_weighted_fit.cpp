#include "foundation/column_weighted_fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/pentadiagonal_lu.h"

namespace {

const int kRefused = -1;
const int kRestart = 4;
const int kMaxIterations = 40;
const int kRowBlock = 16;  // rows (frequencies) per block of the stencil product and banded solves

const double kFourth[5] = {1.0, -4.0, 6.0, -4.0, 1.0};
const double kSecond[3] = {-1.0, 2.0, -1.0};

inline int Clamp(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

double Pi() { return std::acos(-1.0); }

// Eigenvalue k of the clamped second difference on n points.
double Eigenvalue(int k, int n) { return 2.0 - 2.0 * std::cos(Pi() * k / n); }

// The five bands of D4 + 2 l L + l^2 I + diag(w) along a line of n points, clamped ends.
void FrequencyBands(int n, double l, const double* w, double* bands) {
    std::fill(bands, bands + 5 * static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double* row = bands + 5 * static_cast<size_t>(i);
        for (int u = -2; u <= 2; ++u) row[Clamp(i + u, n) - i + 2] += kFourth[u + 2];
        for (int u = -1; u <= 1; ++u) row[Clamp(i + u, n) - i + 2] += 2.0 * l * kSecond[u + 1];
        row[2] += l * l + w[i];
    }
}

}  // namespace

bool ColumnWeightedFit::FactorFrequencies() {
    const int W = width_, H = height_;
    std::vector<char> factored(static_cast<size_t>(H), 0);
#pragma omp parallel
    {
        std::vector<double> bands(5 * static_cast<size_t>(W));
#pragma omp for schedule(dynamic, 1)
        for (int k0 = 0; k0 < H; k0 += kRowBlock)
            for (int k = k0; k < std::min(H, k0 + kRowBlock); ++k) {
                FrequencyBands(W, Eigenvalue(k, H), weights_.data(), bands.data());
                factored[static_cast<size_t>(k)] = pentadiagonal_lu::Factor(
                    bands.data(), W, &factors_[static_cast<size_t>(k) * W * pentadiagonal_lu::kFactorStride],
                    &pivots_[static_cast<size_t>(k) * W]);
            }
    }
    return std::find(factored.begin(), factored.end(), 0) == factored.end();
}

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
    // S_even and S_odd row-major, kUnitColumns columns at a time; each column is summed over k in
    // order by one thread. Mirror-symmetric weights make every M_k^-1 centrosymmetric, so then
    // only the left half of the columns is solved and the right half mirrored.
    const int c = pentadiagonal_lu::kUnitColumns;
    bool mirrored = true;
    for (int x = 0; x < W / 2; ++x)
        mirrored = mirrored && weights_[static_cast<size_t>(x)] == weights_[static_cast<size_t>(W - 1 - x)];
    const int solvedColumns = mirrored ? (W + 1) / 2 : W;
    const int blocks = (solvedColumns + c - 1) / c;
    std::vector<double> even(static_cast<size_t>(W) * W, 0.0), odd(static_cast<size_t>(W) * W, 0.0);
#pragma omp parallel
    {
        std::vector<double> x(static_cast<size_t>(W) * c);
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) {
            const int j0 = b * c, count = std::min(c, W - j0);
            for (int k = 1; k < H; ++k)
                pentadiagonal_lu::AddUnitColumns(
                    &factors_[static_cast<size_t>(k) * W * pentadiagonal_lu::kFactorStride],
                    &pivots_[static_cast<size_t>(k) * W], W, j0, count, coefficients[static_cast<size_t>(k)], x.data(),
                    ((k % 2 == 0) ? even.data() : odd.data()) + j0, W);
        }
    }
    if (mirrored)
        for (std::vector<double>* s : {&even, &odd})
            for (int i = 0; i < W; ++i)
                for (int j = solvedColumns; j < W; ++j)
                    (*s)[static_cast<size_t>(i) * W + j] = (*s)[static_cast<size_t>(W - 1 - i) * W + (W - 1 - j)];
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
    if (capacity_ != n) {
        capacity_ = 0;
        factors_.reset(new double[n * pentadiagonal_lu::kFactorStride]);
        pivots_.reset(new int[n]);
        spectrum_.reset(new double[n]);
        solution_.reset(new double[n]);
        corrected_.reset(new double[n]);
        capacity_ = n;
    }
    rowSum_.resize(static_cast<size_t>(width));
    rowDifference_.resize(static_cast<size_t>(width));
    if (!FactorFrequencies() || !FactorBoundarySystems() || !transform_.Init(width, height, spectrum_.get()))
        return kRefused;
    gmres_.Reserve(static_cast<int>(n), kRestart);
    prepared_ = true;
    return 0;
}

void ColumnWeightedFit::ApplySystem(const double* in, double* out) const {
    const int W = width_, H = height_;
    const double* w = weights_.data();
#pragma omp parallel for schedule(dynamic, 1)
    for (int y0 = 0; y0 < H; y0 += kRowBlock)
        for (int y = y0; y < std::min(H, y0 + kRowBlock); ++y) {
            const double* r[5];
            for (int v = 0; v < 5; ++v) r[v] = in + static_cast<size_t>(Clamp(y + v - 2, H)) * W;
            const double *m2 = r[0], *m1 = r[1], *c = r[2], *p1 = r[3], *p2 = r[4];
            double* o = out + static_cast<size_t>(y) * W;
            auto clamped = [&](int x) {
                const int a = Clamp(x - 2, W), b = Clamp(x - 1, W), d = Clamp(x + 1, W), e = Clamp(x + 2, W);
                return 20.0 * c[x] - 8.0 * (c[b] + c[d] + m1[x] + p1[x]) + 2.0 * (m1[b] + m1[d] + p1[b] + p1[d]) +
                       (c[a] + c[e] + m2[x] + p2[x]) + w[x] * c[x];
            };
            for (int x = 0; x < 2; ++x) o[x] = clamped(x);
            for (int x = 2; x < W - 2; ++x)
                o[x] = 20.0 * c[x] - 8.0 * (c[x - 1] + c[x + 1] + m1[x] + p1[x]) +
                       2.0 * (m1[x - 1] + m1[x + 1] + p1[x - 1] + p1[x + 1]) + (c[x - 2] + c[x + 2] + m2[x] + p2[x]) +
                       w[x] * c[x];
            for (int x = std::max(2, W - 2); x < W; ++x) o[x] = clamped(x);
        }
}

void ColumnWeightedFit::SolveSpectrum() {
    const int W = width_, H = height_;
    double* s = spectrum_.get();
    const int blocks = transform_.BlockCount();
#pragma omp parallel
    {
#pragma omp for schedule(dynamic, 1)
        for (int k0 = 0; k0 < H; k0 += kRowBlock)
            for (int k = k0; k < std::min(H, k0 + kRowBlock); ++k)
                pentadiagonal_lu::Solve(&factors_[static_cast<size_t>(k) * W * pentadiagonal_lu::kFactorStride],
                                        &pivots_[static_cast<size_t>(k) * W], W, s + static_cast<size_t>(k) * W);
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) transform_.InverseBlock(b, s);
    }
}

void ColumnWeightedFit::ApplyInverse(const double* in, double* out) {
    const int W = width_, H = height_;
    const size_t n = static_cast<size_t>(W) * H;
    // z = M^-1 in.
    std::memcpy(spectrum_.get(), in, n * sizeof(double));
    transform_.Forward(spectrum_.get());
    SolveSpectrum();
    std::memcpy(corrected_.get(), spectrum_.get(), n * sizeof(double));
    const double* z = corrected_.get();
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
        double* row = spectrum_.get() + static_cast<size_t>(k) * W;
        for (int x = 0; x < W; ++x) row[x] = scale * pq[static_cast<size_t>(x)];
    }
    SolveSpectrum();
    const double* t = spectrum_.get();
    for (size_t i = 0; i < n; ++i) out[i] = z[i] - t[i];
}

int ColumnWeightedFit::Solve(const double* b, double* x) {
    if (!prepared_ || !b || !x) return kRefused;
    const size_t n = static_cast<size_t>(width_) * height_;
    std::fill(solution_.get(), solution_.get() + n, 0.0);
    sparse_iterative::Gmres::Settings settings;
    settings.restart = kRestart;
    settings.relativeTolerance = kRelativeTolerance;
    settings.maxIterations = kMaxIterations;
    const sparse_iterative::Gmres::Result r =
        gmres_.Solve([this](const double* in, double* out) { ApplySystem(in, out); },
                     [this](const double* in, double* out) { ApplyInverse(in, out); }, b, solution_.get(), settings);
    lastIterations_ = r.iterations;
    if (!r.converged) return kRefused;
    std::copy(solution_.get(), solution_.get() + n, x);
    return 0;
}
