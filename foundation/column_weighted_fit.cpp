#include "foundation/column_weighted_fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/pentadiagonal_lu.h"
#include "platform/dense_numerics/blas_threads.h"

extern "C" {
#include <cblas.h>
}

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
    std::vector<double> even(static_cast<size_t>(W) * W, 0.0), odd(static_cast<size_t>(W) * W, 0.0);
    const bool constant = std::all_of(weights_.begin(), weights_.end(), [&](double v) { return v == weights_[0]; });
    if (constant) SumConstantWeightInverses(coefficients, &even, &odd);
    else SumInversesByColumns(coefficients, &even, &odd);
    auto factor = [&](std::vector<double>& s, dense_numerics::DenseLu* lu) {
        for (size_t i = 0; i < s.size(); ++i) s[i] *= 2.0;
        for (int i = 0; i < W; ++i) s[static_cast<size_t>(i) * W + i] += 1.0;
        return lu->Factor(W, s.data());
    };
    return factor(even, &evenSystem_) && factor(odd, &oddSystem_);
}

// S_even and S_odd row-major, kUnitColumns columns at a time from the factorised frequencies; each
// column is summed over k in order by one thread.
void ColumnWeightedFit::SumInversesByColumns(const std::vector<double>& coefficients, std::vector<double>* even,
                                             std::vector<double>* odd) const {
    const int W = width_, H = height_;
    // S_even and S_odd row-major, kUnitColumns columns at a time; each column is summed over k in
    // order by one thread. Mirror-symmetric weights make every M_k^-1 centrosymmetric, so then
    // only the left half of the columns is solved and the right half mirrored.
    const int c = pentadiagonal_lu::kUnitColumns;
    bool mirrored = true;
    for (int x = 0; x < W / 2; ++x)
        mirrored = mirrored && weights_[static_cast<size_t>(x)] == weights_[static_cast<size_t>(W - 1 - x)];
    const int solvedColumns = mirrored ? (W + 1) / 2 : W;
    const int blocks = (solvedColumns + c - 1) / c;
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
                    ((k % 2 == 0) ? even->data() : odd->data()) + j0, W);
        }
    }
    if (mirrored)
        for (std::vector<double>* s : {even, odd})
            for (int i = 0; i < W; ++i)
                for (int j = solvedColumns; j < W; ++j)
                    (*s)[static_cast<size_t>(i) * W + j] = (*s)[static_cast<size_t>(W - 1 - i) * W + (W - 1 - j)];
}

// With one weight w everywhere the x systems are diagonal in the cosine basis along x too, but for
// their clamped ends: M_k = N_k + Px Lx, N_k = (Lx + l_k)^2 + w with eigenvalues (m_j + l_k)^2 + w
// (m_j those of Lx), Px Lx = U V^T with U = [e_0 e_{W-1}], V = Lx U. By Woodbury,
//     M_k^-1 = N_k^-1 - G K^-1 H^T,   G = N_k^-1 U = [g, J g],   H = Lx G,   K = I + H^T U,
// J the mirror; K is [[1+a, b], [b, 1+a]] (a = (Lx g)(0), b = (Lx g)(W-1)), diagonal in the sum and
// difference of the two columns. So
//     S = Q diag(sum_k c_k / ((m_j + l_k)^2 + w)) Q^T
//         - sum_k c_k/2 (g+ h+^T / (1 + a + b) + g- h-^T / (1 + a - b)),   g+- = g +- J g, h+- = Lx g+-,
// one cosine transform per frequency and per column and a matrix product instead of a banded solve
// per frequency and column.
void ColumnWeightedFit::SumConstantWeightInverses(const std::vector<double>& coefficients, std::vector<double>* even,
                                                  std::vector<double>* odd) const {
    const int W = width_, H = height_;
    const double w = weights_[0];
    std::vector<double> m(static_cast<size_t>(W)), squareNorm(static_cast<size_t>(W));
    std::vector<double> cosine(4 * static_cast<size_t>(W));  // cos(pi i / 2W)
    for (int j = 0; j < W; ++j) {
        m[static_cast<size_t>(j)] = Eigenvalue(j, W);
        squareNorm[static_cast<size_t>(j)] = (j == 0 ? 1.0 : 2.0) / W;  // alpha_j^2 of the orthonormal basis
    }
    for (size_t i = 0; i < cosine.size(); ++i) cosine[i] = std::cos(Pi() * static_cast<double>(i) / (2.0 * W));
    std::vector<double> lambda(static_cast<size_t>(H));
    for (int k = 0; k < H; ++k) lambda[static_cast<size_t>(k)] = Eigenvalue(k, H);
    // cos(pi j (x + 1/2) / W) = cos(pi j (2x + 1) / 2W)
    auto basis = [&](int j, int x) { return cosine[(static_cast<size_t>(j) * (2 * x + 1)) % cosine.size()]; };
    // The cosine transform along columns, inverse and divided by 2W: coefficient j of
    // f(x) = sum_j gamma_j cos(pi j (x + 1/2) / W) goes in as gamma_j W (2 gamma_0 W for j = 0).
    auto toTransform = [&](int j, double gamma) { return gamma * W * (j == 0 ? 2.0 : 1.0); };

    // g = N_k^-1 e_0 for every k >= 1, column k - 1 of a W-row plane: gamma_j = alpha_j^2 q_j(0) / nu.
    const int K = H - 1;
    std::vector<double> g(static_cast<size_t>(W) * K);
    for (int k = 1; k < H; ++k) {
        const double l = lambda[static_cast<size_t>(k)];
        for (int j = 0; j < W; ++j) {
            const double nu = (m[static_cast<size_t>(j)] + l) * (m[static_cast<size_t>(j)] + l) + w;
            const double gamma = squareNorm[static_cast<size_t>(j)] * basis(j, 0) / nu;
            g[static_cast<size_t>(j) * K + (k - 1)] = toTransform(j, gamma);
        }
    }
    fft::ColumnCosineTransform transform;
    if (!transform.Init(K, W, g.data())) throw std::bad_alloc();
    transform.Inverse(g.data());

    // The rank-one terms, two columns per frequency, in the parity's factors A and B (W rows).
    const int evenCount = (H - 1) / 2, oddCount = H / 2;  // k = 2, 4, ... and k = 1, 3, ...
    std::vector<double> a[2] = {std::vector<double>(static_cast<size_t>(W) * 2 * evenCount),
                                std::vector<double>(static_cast<size_t>(W) * 2 * oddCount)};
    std::vector<double> b[2] = {std::vector<double>(a[0].size()), std::vector<double>(a[1].size())};
    std::vector<double> gk(static_cast<size_t>(W)), sum(gk.size()), difference(gk.size());
    std::vector<double> lsum(gk.size()), ldifference(gk.size());
    auto secondDifference = [&](const std::vector<double>& v, std::vector<double>* out) {
        (*out)[0] = v[0] - v[1];
        for (int x = 1; x < W - 1; ++x)
            (*out)[static_cast<size_t>(x)] =
                2.0 * v[static_cast<size_t>(x)] - v[static_cast<size_t>(x - 1)] - v[static_cast<size_t>(x + 1)];
        (*out)[static_cast<size_t>(W - 1)] = v[static_cast<size_t>(W - 1)] - v[static_cast<size_t>(W - 2)];
    };
    for (int k = 1; k < H; ++k) {
        for (int x = 0; x < W; ++x) gk[static_cast<size_t>(x)] = g[static_cast<size_t>(x) * K + (k - 1)];
        for (int x = 0; x < W; ++x) {
            sum[static_cast<size_t>(x)] = gk[static_cast<size_t>(x)] + gk[static_cast<size_t>(W - 1 - x)];
            difference[static_cast<size_t>(x)] = gk[static_cast<size_t>(x)] - gk[static_cast<size_t>(W - 1 - x)];
        }
        secondDifference(sum, &lsum);
        secondDifference(difference, &ldifference);
        const double lg0 = gk[0] - gk[1], lgLast = gk[static_cast<size_t>(W - 1)] - gk[static_cast<size_t>(W - 2)];
        const double ck = coefficients[static_cast<size_t>(k)];
        const double plus = 0.5 * ck / (1.0 + lg0 + lgLast), minus = 0.5 * ck / (1.0 + lg0 - lgLast);
        const int parity = k % 2, columns = parity == 0 ? 2 * evenCount : 2 * oddCount;
        const int column = 2 * ((k - 1) / 2);  // k = 2, 4, ... and k = 1, 3, ... each count from 0
        for (int x = 0; x < W; ++x) {
            double* ar = &a[parity][static_cast<size_t>(x) * columns + column];
            double* br = &b[parity][static_cast<size_t>(x) * columns + column];
            ar[0] = plus * sum[static_cast<size_t>(x)];
            ar[1] = minus * difference[static_cast<size_t>(x)];
            br[0] = lsum[static_cast<size_t>(x)];
            br[1] = ldifference[static_cast<size_t>(x)];
        }
    }

    // Q diag(sigma) Q^T: column x' of the W x W plane holds alpha_j^2 sigma_j q_j(x') / alpha_j
    // scaled for the transform along the columns.
    std::vector<double>* sums[2] = {even, odd};
    fft::ColumnCosineTransform square;
    for (int parity = 0; parity < 2; ++parity) {
        std::vector<double>& s = *sums[parity];
        for (int j = 0; j < W; ++j) {
            double sigma = 0.0;
            for (int k = parity == 0 ? 2 : 1; k < H; k += 2) {
                const double l = lambda[static_cast<size_t>(k)];
                sigma += coefficients[static_cast<size_t>(k)] /
                         ((m[static_cast<size_t>(j)] + l) * (m[static_cast<size_t>(j)] + l) + w);
            }
            const double gamma = squareNorm[static_cast<size_t>(j)] * sigma;
            for (int x = 0; x < W; ++x) s[static_cast<size_t>(j) * W + x] = toTransform(j, gamma * basis(j, x));
        }
        if (!square.Ready() && !square.Init(W, W, s.data())) throw std::bad_alloc();
        square.Inverse(s.data());
        const int columns = parity == 0 ? 2 * evenCount : 2 * oddCount;
        if (columns == 0) continue;
        const dense_numerics::SingleThreadedBlas oneThread;
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, W, W, columns, -1.0, a[parity].data(), columns,
                    b[parity].data(), columns, 1.0, s.data(), W);
    }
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
