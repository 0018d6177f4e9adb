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

// The eigenvalues and orthonormal eigenvectors of T on n rows (row-major, column k the vector of
// values[k]). Inside, any v_j = cos(t j + phase) is an eigenvector with eigenvalue 2 - 2 cos t;
// a clamped end ([1 -1]) asks v to be even about the half row beyond it, a cut end ([2 -1]) asks
// v to vanish one row beyond it. So
//     both clamped: v_j = cos(t (j + 1/2)),  t = pi k / n (the cosine transform's basis);
//     clamped top:  v_j = cos(t (j + 1/2)),  t = pi (k + 1/2) / (n + 1/2) (the foot likewise,
//                   counting j from the foot);
//     both cut:     v_j = sin(t (j + 1)),    t = pi (k + 1) / (n + 1).
// The closed forms keep the basis orthogonal to rounding and exactly mirror-symmetric where T is.
void Eigenbasis(int n, bool clampedTop, bool clampedFoot, double* values, double* vectors) {
    const double pi = std::acos(-1.0);
    for (int k = 0; k < n; ++k) {
        double t;
        if (clampedTop && clampedFoot) t = pi * k / n;
        else if (clampedTop || clampedFoot) t = pi * (k + 0.5) / (n + 0.5);
        else t = pi * (k + 1) / (n + 1.0);
        values[k] = 4.0 * std::sin(0.5 * t) * std::sin(0.5 * t);  // 2 - 2 cos t without cancellation
        double norm = 0.0;
        for (int j = 0; j < n; ++j) {
            const int i = clampedFoot && !clampedTop ? n - 1 - j : j;
            const double v = (clampedTop || clampedFoot) ? std::cos(t * (i + 0.5)) : std::sin(t * (i + 1));
            vectors[static_cast<size_t>(j) * n + k] = v;
            norm += v * v;
        }
        const double scale = 1.0 / std::sqrt(norm);
        for (int j = 0; j < n; ++j) vectors[static_cast<size_t>(j) * n + k] *= scale;
    }
}

}  // namespace

void RowBandSystem::SolveFrequencies(double* spectrum) const {
    const int n = rows_;
#pragma omp parallel for schedule(dynamic, 1)
    for (int k0 = 0; k0 < n; k0 += kFrequencyBlock)
        frequencies_.SolveRows(k0, std::min(kFrequencyBlock, n - k0), spectrum);
}

bool RowBandSystem::Prepare(const double* weights, int width, int y0, int rows, int planeHeight, const MirrorFold& fold,
                            const std::vector<int>& interfaceRows) {
    prepared_ = false;
    if (!weights || width < 1 || rows < 1 || y0 < 0 || y0 + rows > planeHeight || fold.Width() != width) return false;
    for (int j : interfaceRows)
        if (j < 0 || j >= rows) return false;
    const int n = rows, W = width;
    const size_t nn = static_cast<size_t>(n) * n;
    width_ = W;
    rows_ = n;
    fold_ = fold;

    // T, and C = D - T^2 (integers, so exact).
    std::vector<double> t(nn), c(nn);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            t[static_cast<size_t>(a) * n + b] = ClampedSecondDifference(y0 + a, y0 + b, planeHeight);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double square = 0.0;
            for (int m = std::max(0, a - 1); m <= std::min(n - 1, a + 1); ++m)
                square += t[static_cast<size_t>(a) * n + m] * t[static_cast<size_t>(m) * n + b];
            c[static_cast<size_t>(a) * n + b] = ClampedFourthDifference(y0 + a, y0 + b, planeHeight) - square;
        }
    ends_.clear();
    std::vector<SparseRow> endRows;
    for (int a = 0; a < n; ++a) {
        SparseRow row;
        for (int b = 0; b < n; ++b)
            if (c[static_cast<size_t>(a) * n + b] != 0.0) row.emplace_back(b, c[static_cast<size_t>(a) * n + b]);
        if (row.empty()) continue;
        if (a != 0 && a != n - 1) return false;  // not the structure described above
        ends_.push_back(a);
        endRows.push_back(row);
    }

    std::vector<double> eigenvalues(static_cast<size_t>(n));
    basis_.resize(nn);
    Eigenbasis(n, y0 == 0, y0 + rows == planeHeight, eigenvalues.data(), basis_.data());
    if (!frequencies_.Factor(weights, W, eigenvalues.data(), n)) return false;
    if (fold.Mirrored() && !frequencies_.Mirrored()) return false;

    // Coefficient vectors over the frequencies: ids 0 .. n-1 are the basis rows V[j][.], id
    // n + a the functional of end a, (C's row a) V. A functional that is a unit row is that row.
    const int endCount = static_cast<int>(ends_.size());
    std::vector<int> functionalId(static_cast<size_t>(endCount));
    std::vector<std::vector<double>> functional(static_cast<size_t>(endCount));
    for (int a = 0; a < endCount; ++a) {
        const SparseRow& row = endRows[static_cast<size_t>(a)];
        if (row.size() == 1 && row[0].second == 1.0) {
            functionalId[static_cast<size_t>(a)] = row[0].first;
            continue;
        }
        functionalId[static_cast<size_t>(a)] = n + a;
        std::vector<double>& f = functional[static_cast<size_t>(a)];
        f.assign(static_cast<size_t>(n), 0.0);
        for (const auto& entry : row)
            for (int k = 0; k < n; ++k)
                f[static_cast<size_t>(k)] += entry.second * basis_[static_cast<size_t>(entry.first) * n + k];
    }
    auto coefficient = [&](int id, int k) {
        return id < n ? basis_[static_cast<size_t>(id) * n + k]
                      : functional[static_cast<size_t>(id - n)][static_cast<size_t>(k)];
    };
    // The sums wanted, each the product of two ids, numbered in order of first need.
    std::map<std::pair<int, int>, int> sumIndex;
    std::vector<std::vector<double>> coefficients;
    auto need = [&](int first, int second) {
        const std::pair<int, int> key(std::min(first, second), std::max(first, second));
        const auto found = sumIndex.find(key);
        if (found != sumIndex.end()) return found->second;
        std::vector<double> product(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            product[static_cast<size_t>(k)] = coefficient(key.first, k) * coefficient(key.second, k);
        coefficients.push_back(std::move(product));
        return sumIndex[key] = static_cast<int>(coefficients.size()) - 1;
    };
    const int J = static_cast<int>(interfaceRows.size());
    std::vector<int> capacitanceSum(static_cast<size_t>(endCount) * endCount);
    std::vector<int> greenSum(static_cast<size_t>(J) * J), leftSum(static_cast<size_t>(J) * endCount),
        rightSum(static_cast<size_t>(endCount) * J);
    for (int a = 0; a < endCount; ++a)
        for (int b = 0; b < endCount; ++b)
            capacitanceSum[static_cast<size_t>(a) * endCount + b] =
                need(functionalId[static_cast<size_t>(a)], ends_[static_cast<size_t>(b)]);
    for (int a = 0; a < J; ++a) {
        const int row = interfaceRows[static_cast<size_t>(a)];
        for (int b = 0; b < J; ++b)
            greenSum[static_cast<size_t>(a) * J + b] = need(row, interfaceRows[static_cast<size_t>(b)]);
        for (int e = 0; e < endCount; ++e) {
            leftSum[static_cast<size_t>(a) * endCount + e] = need(row, ends_[static_cast<size_t>(e)]);
            rightSum[static_cast<size_t>(e) * J + a] = need(functionalId[static_cast<size_t>(e)], row);
        }
    }
    std::vector<std::vector<double>>& sums = sums_;
    frequencies_.InverseSums(fold, coefficients, &sums);

    const int parts = fold.Parts();
    capacitance_.resize(static_cast<size_t>(parts));
    green_.resize(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) {
        const int h = fold.Size(p);
        const size_t hh = static_cast<size_t>(h) * h;
        const double* s = sums[static_cast<size_t>(p)].data();
        auto block = [&](int index) { return s + static_cast<size_t>(index) * hh; };
        // Block matrix of sums: rows blockRows x h, columns blockCols x h.
        auto assemble = [&](const std::vector<int>& indices, int blockRows, int blockCols, bool transpose,
                            std::vector<double>* out) {
            const size_t cols = static_cast<size_t>(blockCols) * h;
            out->assign(static_cast<size_t>(blockRows) * h * cols, 0.0);
            for (int a = 0; a < blockRows; ++a)
                for (int b = 0; b < blockCols; ++b) {
                    const double* m = block(indices[static_cast<size_t>(a) * blockCols + b]);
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
    const size_t plane = static_cast<size_t>(n) * W;
    spectrum_.resize(plane);
    correction_.resize(plane);
    interfaceRows_ = interfaceRows;
    endFunctionals_.resize(static_cast<size_t>(endCount) * n);
    for (int a = 0; a < endCount; ++a)
        for (int k = 0; k < n; ++k)
            endFunctionals_[static_cast<size_t>(a) * n + k] = coefficient(functionalId[static_cast<size_t>(a)], k);
    functionals_.resize(static_cast<size_t>(endCount) * W);
    folded_.resize(static_cast<size_t>(endCount) * W);
    prepared_ = true;
    return true;
}

void RowBandSystem::Forward(const double* b, double* spectrum) const {
    dense_numerics::Multiply(rows_, width_, rows_, 1.0, basis_.data(), true, b, false, 0.0, spectrum);
}

void RowBandSystem::ForwardInterfaceRows(const double* values, double* spectrum) const {
    const int n = rows_, W = width_;
    for (int k = 0; k < n; ++k) {
        double* out = spectrum + static_cast<size_t>(k) * W;
        std::fill(out, out + W, 0.0);
        for (size_t a = 0; a < interfaceRows_.size(); ++a) {
            const double scale = basis_[static_cast<size_t>(interfaceRows_[a]) * n + k];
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
        const double* v = basis_.data() + static_cast<size_t>(interfaceRows_[a]) * n;
        for (int k = 0; k < n; ++k) {
            const double* in = spectrum + static_cast<size_t>(k) * W;
            for (int i = 0; i < W; ++i) out[i] += v[k] * in[i];
        }
    }
}

void RowBandSystem::Inverse(const double* spectrum, double* x) const {
    dense_numerics::Multiply(rows_, width_, rows_, 1.0, basis_.data(), false, spectrum, false, 0.0, x);
}

// A^-1 = M^-1 - M^-1 U K^-1 C M^-1 in the spectral form: z = M^-1 s, the end functionals (C z)
// read from z with the functionals' spectra, solved with K per fold part, spread back over the
// frequencies by the end rows' basis values and solved with M again.
bool RowBandSystem::SolveSpectrum(double* spectrum) {
    if (!prepared_) return false;
    const int n = rows_, W = width_, endCount = static_cast<int>(ends_.size());
    SolveFrequencies(spectrum);
    std::fill(functionals_.begin(), functionals_.end(), 0.0);
    for (int a = 0; a < endCount; ++a) {
        const double* c = endFunctionals_.data() + static_cast<size_t>(a) * n;
        double* f = functionals_.data() + static_cast<size_t>(a) * W;
        for (int k = 0; k < n; ++k) {
            const double* z = spectrum + static_cast<size_t>(k) * W;
            for (int i = 0; i < W; ++i) f[i] += c[k] * z[i];
        }
    }
    if (!fold_.SolveRows(capacitance_, endCount, functionals_.data(), folded_.data())) return false;
    for (int k = 0; k < n; ++k) {
        double* row = correction_.data() + static_cast<size_t>(k) * W;
        std::fill(row, row + W, 0.0);
        for (int e = 0; e < endCount; ++e) {
            const double scale = basis_[static_cast<size_t>(ends_[static_cast<size_t>(e)]) * n + k];
            const double* pe = functionals_.data() + static_cast<size_t>(e) * W;
            for (int i = 0; i < W; ++i) row[i] += scale * pe[i];
        }
    }
    SolveFrequencies(correction_.data());
    const size_t plane = static_cast<size_t>(n) * W;
    for (size_t i = 0; i < plane; ++i) spectrum[i] -= correction_[i];
    return true;
}

bool RowBandSystem::Solve(const double* b, double* x) {
    if (!prepared_ || !b || !x) return false;
    Forward(b, spectrum_.data());
    if (!SolveSpectrum(spectrum_.data())) return false;
    Inverse(spectrum_.data(), x);
    return true;
}
