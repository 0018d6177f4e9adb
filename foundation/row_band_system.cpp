#include "foundation/row_band_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "foundation/clamped_bilaplacian.h"
#include "platform/dense_numerics/matrix_product.h"

namespace {

const int kFrequencyBlock = 16;

// The eigenvectors of T on n rows. Inside, any v_j = cos(t j + phase) is an eigenvector with
// eigenvalue 2 - 2 cos t; a clamped end ([1 -1]) asks v to be even about the half row beyond it,
// a cut end ([2 -1]) asks v to vanish one row beyond it. So
//     both clamped: v_j = cos(t (j + 1/2)),  t = pi k / n (the cosine transform's basis);
//     clamped top:  v_j = cos(t (j + 1/2)),  t = pi (k + 1/2) / (n + 1/2) (the foot likewise,
//                   counting j from the foot);
//     both cut:     v_j = sin(t (j + 1)),    t = pi (k + 1) / (n + 1).
// The closed forms keep the basis orthogonal to rounding and exactly mirror-symmetric where T is.
struct BandShape {
    int n;
    bool clampedTop, clampedFoot;

    double Angle(int k) const {
        const double pi = std::acos(-1.0);
        if (clampedTop && clampedFoot) return pi * k / n;
        if (clampedTop || clampedFoot) return pi * (k + 0.5) / (n + 0.5);
        return pi * (k + 1) / (n + 1.0);
    }
    // 2 - 2 cos t without cancellation.
    double Eigenvalue(int k) const {
        const double half = std::sin(0.5 * Angle(k));
        return 4.0 * half * half;
    }
    // The unnormalised v_j of frequency k.
    double Value(int j, int k) const {
        const double t = Angle(k);
        if (!clampedTop && !clampedFoot) return std::sin(t * (j + 1));
        return std::cos(t * ((clampedFoot && !clampedTop ? n - 1 - j : j) + 0.5));
    }
    // 1 / ||v|| of frequency k (closed form for the cosine transform's basis).
    double Normaliser(int k) const {
        if (clampedTop && clampedFoot) return std::sqrt((k == 0 ? 1.0 : 2.0) / n);
        double norm = 0.0;
        for (int j = 0; j < n; ++j) norm += Value(j, k) * Value(j, k);
        return 1.0 / std::sqrt(norm);
    }
};

}  // namespace

void RowBandSystem::SolveFrequencies(double* spectrum) const {
    const int n = rows_, first = frequencies_.Deflated() ? 1 : 0;
#pragma omp parallel for schedule(dynamic, 1) if (static_cast <long>(n) * width_ >= kParallelValues)
    for (int k0 = 0; k0 < n; k0 += kFrequencyBlock) {
        const int from = std::max(k0, first);
        frequencies_.SolveRows(from, std::min(k0 + kFrequencyBlock, n) - from, spectrum);
    }
}

bool RowBandSystem::Prepare(const double* weights, int width, int y0, int rows, int planeHeight, const MirrorFold& fold,
                            const std::vector<int>& interfaceRows, double rhsScale) {
    prepared_ = false;
    if (!weights || width < 1 || rows < 1 || y0 < 0 || y0 + rows > planeHeight || fold.Width() != width) return false;
    for (int j : interfaceRows)
        if (j < 0 || j >= rows) return false;
    const int n = rows, W = width, H = planeHeight;
    const size_t plane = static_cast<size_t>(n) * W;
    width_ = W;
    rows_ = n;
    fold_ = fold;
    const BandShape shape{n, y0 == 0, y0 + rows == planeHeight};
    cosine_ = shape.clampedTop && shape.clampedFoot && n >= 2;
    correction_.Resize(plane);

    // C's rows at the ends: D - T^2 over the band, T and D the clamped differences (integers, so
    // exact); the rows next to the ends must come out zero.
    auto t = [&](int a, int b) { return ClampedSecondDifference(y0 + a, y0 + b, H); };
    auto cRow = [&](int a) {
        std::vector<std::pair<int, double>> row;
        for (int b = std::max(0, a - 2); b <= std::min(n - 1, a + 2); ++b) {
            double square = 0.0;
            for (int m = std::max(0, a - 1); m <= std::min(n - 1, a + 1); ++m) square += t(a, m) * t(m, b);
            const double v = ClampedFourthDifference(y0 + a, y0 + b, H) - square;
            if (v != 0.0) row.emplace_back(b, v);
        }
        return row;
    };
    ends_.clear();
    std::vector<std::vector<std::pair<int, double>>> endRows;
    for (int a : {0, n - 1}) {
        if (!ends_.empty() && ends_.back() == a) break;
        std::vector<std::pair<int, double>> row = cRow(a);
        if (row.empty()) continue;
        ends_.push_back(a);
        endRows.push_back(row);
    }
    for (int a : {1, n - 2})
        if (a > 0 && a < n - 1 && !cRow(a).empty()) return false;  // not the structure described above

    // The basis: dense, or the cosine transform's scales; and the values of the rows needed below.
    const bool yMirror = shape.clampedTop == shape.clampedFoot;
    std::vector<double> eigenvalues(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) eigenvalues[static_cast<size_t>(k)] = shape.Eigenvalue(k);
    std::vector<double> normalisers(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) normalisers[static_cast<size_t>(k)] = shape.Normaliser(k);
    if (cosine_) {
        basis_.clear();
        scales_ = normalisers;
        work_.Resize(plane);
        if (!transform_.Init(W, n, work_.data())) return false;
    } else {
        basis_.resize(static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                basis_[static_cast<size_t>(j) * n + k] = normalisers[static_cast<size_t>(k)] * shape.Value(j, k);
    }
    keptRows_ = interfaceRows;
    for (size_t a = 0; a < ends_.size(); ++a) {
        keptRows_.push_back(ends_[a]);
        for (const auto& entry : endRows[a]) keptRows_.push_back(entry.first);
    }
    if (yMirror)
        for (size_t i = 0, count = keptRows_.size(); i < count; ++i) keptRows_.push_back(n - 1 - keptRows_[i]);
    std::sort(keptRows_.begin(), keptRows_.end());
    keptRows_.erase(std::unique(keptRows_.begin(), keptRows_.end()), keptRows_.end());
    keptValues_.resize(keptRows_.size() * n);
    for (size_t r = 0; r < keptRows_.size(); ++r)
        for (int k = 0; k < n; ++k)
            keptValues_[r * n + k] = cosine_ ? normalisers[static_cast<size_t>(k)] * shape.Value(keptRows_[r], k)
                                             : basis_[static_cast<size_t>(keptRows_[r]) * n + k];
    interfaceRows_ = interfaceRows;

    if (!frequencies_.Factor(weights, W, eigenvalues.data(), n, rhsScale)) return false;
    if (fold.Mirrored() && !frequencies_.Mirrored()) return false;
    const bool deflated = frequencies_.Deflated();
    // The constant along y (frequency 0, deflated) has V[j][0] the same on every row.
    levelScale_ = deflated ? normalisers[0] * shape.Value(0, 0) : 0.0;

    // Coefficient vectors over the frequencies: ids 0 .. n-1 are the basis rows V[j][.], id
    // n + a the functional of end a, (C's row a) V. A functional that is a unit row is that row.
    const int endCount = static_cast<int>(ends_.size());
    std::vector<int> functionalId(static_cast<size_t>(endCount));
    endFunctionals_.assign(static_cast<size_t>(endCount) * n, 0.0);
    for (int a = 0; a < endCount; ++a) {
        const auto& row = endRows[static_cast<size_t>(a)];
        functionalId[static_cast<size_t>(a)] =
            (!deflated && row.size() == 1 && row[0].second == 1.0) ? row[0].first : n + a;
        double* f = endFunctionals_.data() + static_cast<size_t>(a) * n;
        for (const auto& entry : row) {
            const double* v = RowValues(entry.first);
            for (int k = 0; k < n; ++k) f[k] += entry.second * v[k];
        }
        // C takes the constant to 0 (its rows sum to 0): exactly so, since frequency 0 is solved apart.
        if (deflated) f[0] = 0.0;
    }
    auto values = [&](int id) {
        return id < n ? RowValues(id) : endFunctionals_.data() + static_cast<size_t>(id - n) * n;
    };
    // The mirror of an id: row j and row n-1-j, the functionals of the two ends.
    auto mirror = [&](int id) {
        if (id < n) return n - 1 - id;
        const int a = id - n, other = endCount - 1 - a;
        return functionalId[static_cast<size_t>(other)];
    };
    // The sums wanted, each the product of two ids, numbered in order of first need. With the
    // mirror, a pair and its mirror image share one entry held as its sums over even and over odd
    // frequencies, and the pair with one member mirrored is their difference (the product
    // changes sign with odd k).
    struct Need {
        int index;
        double oddSign;  // block = sum[index] + oddSign sum[index + 1] with the mirror
    };
    std::map<std::pair<int, int>, int> sumIndex;
    std::vector<std::vector<double>> coefficients;
    auto key = [&](int p, int q) {
        std::pair<int, int> k(std::min(p, q), std::max(p, q));
        if (yMirror) k = std::min(k, std::make_pair(std::min(mirror(p), mirror(q)), std::max(mirror(p), mirror(q))));
        return k;
    };
    auto need = [&](int p, int q) {
        auto found = sumIndex.find(key(p, q));
        if (found != sumIndex.end()) return Need{found->second, 1.0};
        if (yMirror) {
            found = sumIndex.find(key(p, mirror(q)));
            if (found != sumIndex.end()) return Need{found->second, -1.0};
        }
        const std::pair<int, int> k = key(p, q);
        const double *u = values(k.first), *v = values(k.second);
        const int index = static_cast<int>(coefficients.size());
        for (int parity = 0; parity < (yMirror ? 2 : 1); ++parity) {
            std::vector<double> product(static_cast<size_t>(n), 0.0);
            for (int f = 0; f < n; ++f)
                if (!yMirror || f % 2 == parity) product[static_cast<size_t>(f)] = u[f] * v[f];
            coefficients.push_back(std::move(product));
        }
        sumIndex[k] = index;
        return Need{index, 1.0};
    };
    const int J = static_cast<int>(interfaceRows.size());
    std::vector<Need> capacitanceSum, greenSum, leftSum, rightSum;
    for (int a = 0; a < endCount; ++a)
        for (int b = 0; b < endCount; ++b)
            capacitanceSum.push_back(need(functionalId[static_cast<size_t>(a)], ends_[static_cast<size_t>(b)]));
    for (int a = 0; a < J; ++a)
        for (int b = 0; b < J; ++b)
            greenSum.push_back(need(interfaceRows[static_cast<size_t>(a)], interfaceRows[static_cast<size_t>(b)]));
    for (int a = 0; a < J; ++a)
        for (int e = 0; e < endCount; ++e)
            leftSum.push_back(need(interfaceRows[static_cast<size_t>(a)], ends_[static_cast<size_t>(e)]));
    for (int e = 0; e < endCount; ++e)
        for (int a = 0; a < J; ++a)
            rightSum.push_back(need(functionalId[static_cast<size_t>(e)], interfaceRows[static_cast<size_t>(a)]));
    std::vector<std::vector<double>>& sums = sums_;
    frequencies_.InverseSums(fold, coefficients, &sums);

    const int parts = fold.Parts();
    capacitance_.resize(static_cast<size_t>(parts));
    green_.resize(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) {
        const int h = fold.Size(p);
        const size_t hh = static_cast<size_t>(h) * h;
        const double* s = sums[static_cast<size_t>(p)].data();
        block_.resize(hh);
        auto block = [&](const Need& wanted) {
            const double* even = s + static_cast<size_t>(wanted.index) * hh;
            if (!yMirror) return even;
            const double* odd = even + hh;
            for (size_t i = 0; i < hh; ++i) block_[i] = even[i] + wanted.oddSign * odd[i];
            return static_cast<const double*>(block_.data());
        };
        // Block matrix of sums: rows blockRows x h, columns blockCols x h.
        auto assemble = [&](const std::vector<Need>& wanted, int blockRows, int blockCols, bool transpose,
                            std::vector<double>* out) {
            const size_t cols = static_cast<size_t>(blockCols) * h;
            out->assign(static_cast<size_t>(blockRows) * h * cols, 0.0);
            for (int a = 0; a < blockRows; ++a)
                for (int b = 0; b < blockCols; ++b) {
                    const double* m = block(wanted[static_cast<size_t>(a) * blockCols + b]);
                    for (int i = 0; i < h; ++i)
                        for (int j = 0; j < h; ++j) {
                            const double v = m[static_cast<size_t>(i) * h + j];
                            if (transpose)
                                (*out)[(static_cast<size_t>(b) * h + j) * (static_cast<size_t>(blockRows) * h) +
                                       static_cast<size_t>(a) * h + i] = v;
                            else (*out)[(static_cast<size_t>(a) * h + i) * cols + static_cast<size_t>(b) * h + j] = v;
                        }
                }
        };
        std::vector<double>& k = capacitanceMatrix_;
        assemble(capacitanceSum, endCount, endCount, false, &k);
        for (int i = 0; i < endCount * h; ++i) k[static_cast<size_t>(i) * (endCount * h) + i] += 1.0;
        if (!capacitance_[static_cast<size_t>(p)].Factor(endCount * h, k.data())) return false;
        if (J == 0) continue;
        // G = G0 - X K^-1 Y, X = [S(row j, end b)], Y = [S(functional a, row j)].
        std::vector<double>& g = green_[static_cast<size_t>(p)];
        std::vector<double>&x = left_, &yT = rightT_, &zT = solvedT_;
        zT.resize(static_cast<size_t>(J) * h * endCount * h);
        assemble(greenSum, J, J, false, &g);
        assemble(leftSum, J, endCount, false, &x);
        assemble(rightSum, endCount, J, true, &yT);
        if (!capacitance_[static_cast<size_t>(p)].SolveMany(J * h, yT.data(), zT.data())) return false;
        dense_numerics::Multiply(J * h, J * h, endCount * h, -1.0, x.data(), false, zT.data(), true, 1.0, g.data());
    }
    functionals_.resize(static_cast<size_t>(endCount) * W);
    folded_.resize(static_cast<size_t>(endCount) * W);
    prepared_ = true;
    return true;
}

const double* RowBandSystem::RowValues(int j) const {
    const size_t r = static_cast<size_t>(std::lower_bound(keptRows_.begin(), keptRows_.end(), j) - keptRows_.begin());
    return keptValues_.data() + r * rows_;
}

// The transform gives X_k = 2 sum_j x_j cos(pi k (j + 1/2) / n), and its inverse takes X_k to
// (X_0 + 2 sum_k X_k cos(...)) / 2n: scaled by frequency to and from the orthonormal basis.
void RowBandSystem::Forward(const double* b, double* spectrum) {
    const int n = rows_, W = width_;
    if (!cosine_) {
        dense_numerics::Multiply(n, W, n, 1.0, basis_.data(), true, b, false, 0.0, spectrum);
        return;
    }
    std::copy(b, b + static_cast<size_t>(n) * W, work_.begin());
    transform_.Forward(work_.data());
    for (int k = 0; k < n; ++k) {
        const double scale = 0.5 * scales_[static_cast<size_t>(k)];
        const double* in = work_.data() + static_cast<size_t>(k) * W;
        double* out = spectrum + static_cast<size_t>(k) * W;
        for (int i = 0; i < W; ++i) out[i] = scale * in[i];
    }
}

void RowBandSystem::ForwardInterfaceRows(const double* values, double* spectrum) const {
    const int n = rows_, W = width_;
    for (int k = 0; k < n; ++k) {
        double* out = spectrum + static_cast<size_t>(k) * W;
        std::fill(out, out + W, 0.0);
        for (size_t a = 0; a < interfaceRows_.size(); ++a) {
            const double scale = RowValues(interfaceRows_[a])[k];
            const double* in = values + a * W;
            for (int i = 0; i < W; ++i) out[i] += scale * in[i];
        }
    }
}

void RowBandSystem::InterfaceRowsOf(const double* spectrum, double* values) const {
    const int n = rows_, W = width_;
    for (size_t a = 0; a < interfaceRows_.size(); ++a) {
        double* out = values + a * W;
        std::fill(out, out + W, 0.0);
        const double* v = RowValues(interfaceRows_[a]);
        for (int k = 0; k < n; ++k) {
            const double* in = spectrum + static_cast<size_t>(k) * W;
            for (int i = 0; i < W; ++i) out[i] += v[k] * in[i];
        }
    }
}

void RowBandSystem::Inverse(const double* spectrum, double* x) {
    const int n = rows_, W = width_;
    if (!cosine_) {
        dense_numerics::Multiply(n, W, n, 1.0, basis_.data(), false, spectrum, false, 0.0, x);
        return;
    }
    for (int k = 0; k < n; ++k) {
        const double scale = scales_[static_cast<size_t>(k)] * n * (k == 0 ? 2.0 : 1.0);
        const double* in = spectrum + static_cast<size_t>(k) * W;
        double* out = work_.data() + static_cast<size_t>(k) * W;
        for (int i = 0; i < W; ++i) out[i] = scale * in[i];
    }
    transform_.Inverse(work_.data());
    std::copy(work_.begin(), work_.end(), x);
}

// A^-1 = M^-1 - M^-1 U K^-1 C M^-1 in the spectral form: z = M^-1 s, the end functionals (C z)
// read from z with the functionals' spectra, solved with K per fold part, spread back over the
// frequencies by the end rows' basis values and solved with M again.
bool RowBandSystem::SolveSpectrum(double* spectrum, double* level) {
    if (!prepared_) return false;
    const int n = rows_, W = width_, endCount = static_cast<int>(ends_.size());
    const int first = frequencies_.Deflated() ? 1 : 0;  // row 0 of a deflated band waits for the correction
    SolveFrequencies(spectrum);
    std::fill(functionals_.begin(), functionals_.end(), 0.0);
    for (int a = 0; a < endCount; ++a) {
        const double* c = endFunctionals_.data() + static_cast<size_t>(a) * n;
        double* f = functionals_.data() + static_cast<size_t>(a) * W;
        for (int k = first; k < n; ++k) {
            const double* z = spectrum + static_cast<size_t>(k) * W;
            for (int i = 0; i < W; ++i) f[i] += c[k] * z[i];
        }
    }
    if (!fold_.SolveRows(capacitance_, endCount, functionals_.data(), folded_.data())) return false;
    for (int k = 0; k < n; ++k) {
        double* row = correction_.data() + static_cast<size_t>(k) * W;
        std::fill(row, row + W, 0.0);
        for (int e = 0; e < endCount; ++e) {
            const double scale = RowValues(ends_[static_cast<size_t>(e)])[k];
            const double* pe = functionals_.data() + static_cast<size_t>(e) * W;
            for (int i = 0; i < W; ++i) row[i] += scale * pe[i];
        }
    }
    SolveFrequencies(correction_.data());
    const size_t plane = static_cast<size_t>(n) * W;
    for (size_t i = 0; i < plane; ++i) spectrum[i] -= correction_[i];
    *level = 0.0;
    if (first == 1) {
        // Frequency 0 still holds its right-hand side less the correction's: solved now, its
        // constant part apart.
        double c = 0.0;
        frequencies_.SolveDeflated(spectrum, &c);
        *level = c * levelScale_;
        if (!std::isfinite(*level)) return false;
    }
    return true;
}
