/*
 * Solves a weighted fourth-order smoothing system on a plane by cutting the plane at the rows
 * where the weights change. Plan finds the separator rows and the bands between them. Prepare sets
 * up a solver for each band and eliminates the bands from the separator equations, which leaves
 * one dense matrix per fold part. Solve hands Direct to the refinement as its solver; Direct
 * solves the bands alone, then the separators, then corrects the bands. Prepare has to succeed
 * first, and since Direct overwrites member work arrays, one object can run only one solve at a
 * time.
 */
#include "foundation/banded_weighted_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "foundation/clamped_bilaplacian.h"

namespace {

const int kRefused = -1;

// Where the separators and the bands of a weight map lie.
struct Layout {
    std::vector<int> separatorRows;
    std::vector<std::pair<int, int>> bands;  // first plane row, row count
    bool mirrored = true;
};

// Fills the layout and returns false when the map is too small, has separators but too low a mean
// weight, or would need too large a dense matrix. PlannedCost and Prepare both go through it, so
// they accept and refuse by the same layout rules.
bool Plan(const double* weights, int width, int height, Layout* layout) {
    if (!weights || width < 3 || height < 3) return false;
    const int W = width, H = height;
    auto row = [&](int y) { return weights + static_cast<size_t>(y) * W; };
    std::vector<char> separator(static_cast<size_t>(H), 0);
    // Both rows at a change become separators, because a stencil reaching two rows would still
    // couple the bands across a single one. For rows A A A B B C C C, rows 2 to 5 are separators,
    // the bands are rows 0-1 and 6-7, and the B run has no band of its own.
    for (int y = 1; y < H; ++y)
        if (!std::equal(row(y), row(y) + W, row(y - 1)))
            separator[static_cast<size_t>(y - 1)] = separator[static_cast<size_t>(y)] = 1;
    *layout = Layout{};
    for (int y = 0; y < H; ++y) {
        if (separator[static_cast<size_t>(y)]) {
            layout->separatorRows.push_back(y);
            continue;
        }
        // A band opens at row 0 or directly after a separator; every further row is counted into
        // the band opened last.
        if (y == 0 || separator[static_cast<size_t>(y - 1)]) layout->bands.emplace_back(y, 0);
        ++layout->bands.back().second;
    }
    if (!layout->separatorRows.empty()) {
        double sum = 0.0;
        for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) sum += weights[i];
        // The negated comparison also refuses a sum that is NaN. A map without separators skips
        // this test, since its constant level is solved apart.
        if (!(sum >= BandedWeightedFit::kMinimumMeanWeight * W * H)) return false;
    }
    for (int y = 0; y < H && layout->mirrored; ++y)
        for (int x = 0; x < W / 2 && layout->mirrored; ++x) layout->mirrored = row(y)[x] == row(y)[W - 1 - x];
    // The larger fold part decides the matrix order. With 4 separators and width 101 a mirrored
    // map needs 4 * 51 = 204 unknowns, an unmirrored one 404.
    const long long largestHalf = layout->mirrored ? (W + 1) / 2 : W;
    return static_cast<long long>(layout->separatorRows.size()) * largestHalf <= BandedWeightedFit::kMaxSchurOrder;
}

// Entry (i, j) of alpha I + beta Lx (+ D4x + diag(w) when w is given) on a line of width points.
double CouplingEntry(int width, double alpha, double beta, const double* w, int i, int j) {
    double v = beta * ClampedSecondDifference(i, j, width) + (i == j ? alpha : 0.0);
    // A null w stands for a coupling between two different rows, where neither the fourth
    // difference along x nor the weights take part.
    if (w) v += ClampedFourthDifference(i, j, width) + (i == j ? w[i] : 0.0);
    return v;
}

// The nonzero entries of a block matrix, as (row, column, value).
struct Entry {
    int row, column;
    double value;
};

}  // namespace

double BandedWeightedFit::PlannedCost(const double* weights, int width, int height) {
    Layout layout;
    if (!Plan(weights, width, height, &layout)) return -1.0;
    const double w = width, halves = layout.mirrored ? 2.0 : 1.0;
    // Per band: the inverse sums, and the dense basis products of a band that is not the whole plane.
    double cost = 0.0;
    for (const auto& band : layout.bands)
        cost += 10.0 * band.second * w * w + (band.second < height ? 6.0 * band.second * band.second * w : 0.0);
    // The order of one fold part. With 4 separators and width 100, a mirrored map has order 200
    // and two factorisations of about 5.3e6 flops each, against about 4.3e7 for the single one of
    // order 400.
    const double order = static_cast<double>(layout.separatorRows.size()) * w / halves;
    return cost + halves * (2.0 / 3.0) * order * order * order;
}

bool BandedWeightedFit::OneBand(const double* weights, int width, int height) {
    if (!weights || width < 3 || height < 3) return false;
    for (int y = 1; y < height; ++y)
        if (!std::equal(weights, weights + width, weights + static_cast<size_t>(y) * width)) return false;
    return true;
}

void BandedWeightedFit::AddCoupling(int to, int from, const double* in, double scale, double* out) const {
    const double alpha = scale * ClampedFourthDifference(to, from, height_);
    const double beta = 2.0 * scale * ClampedSecondDifference(to, from, height_);
    // Rows more than two apart have both factors 0 and leave here, so Direct can loop over every
    // pair of interface row and separator without testing distances.
    if (alpha == 0.0 && beta == 0.0) return;
    const int W = width_;
    // The end points have one neighbour only, so the second difference has 1 instead of 2 on its
    // diagonal and still gives 0 for a constant row. The width of at least 3 that Plan demands
    // keeps in[1] and in[W - 2] inside the row.
    out[0] += alpha * in[0] + beta * (in[0] - in[1]);
    for (int i = 1; i < W - 1; ++i) out[i] += alpha * in[i] + beta * (2.0 * in[i] - in[i - 1] - in[i + 1]);
    out[W - 1] += alpha * in[W - 1] + beta * (in[W - 1] - in[W - 2]);
}

int BandedWeightedFit::Prepare(const double* weights, int width, int height, double rhsScale) {
    // Cleared before anything else, so that a refusal or a thrown allocation further down leaves
    // an object whose Solve refuses.
    prepared_ = false;
    rhsScale_ = rhsScale;
    Layout layout;
    if (!Plan(weights, width, height, &layout)) return kRefused;
    const size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(weights[i]) || weights[i] < 0.0) return kRefused;
    const int W = width, H = height;
    width_ = W;
    height_ = H;
    // One copy of each run of identical rows, every row pointing at its run's copy.
    size_t profiles = 0;
    // The runs are counted before they are copied so that weights_ gets its final size once.
    // rowWeights_ holds pointers into it, and growing it during the copy would leave the earlier
    // pointers dangling.
    for (int y = 0; y < H; ++y)
        if (y == 0 || !std::equal(weights + static_cast<size_t>(y) * W, weights + static_cast<size_t>(y + 1) * W,
                                  weights + static_cast<size_t>(y - 1) * W))
            ++profiles;
    weights_.resize(profiles * W);
    rowWeights_.resize(static_cast<size_t>(H));
    for (int y = 0, kept = -1; y < H; ++y) {
        const double* row = weights + static_cast<size_t>(y) * W;
        if (y == 0 || !std::equal(row, row + W, row - W))
            std::copy(row, row + W, weights_.data() + static_cast<size_t>(++kept) * W);
        rowWeights_[static_cast<size_t>(y)] = weights_.data() + static_cast<size_t>(kept) * W;
    }
    separatorRows_ = layout.separatorRows;
    fold_.Init(W, layout.mirrored);
    const int S = static_cast<int>(separatorRows_.size());
    // True for rows that the stencil ties to a separator. With separators 4 and 5 and a band
    // starting at row 6, plane rows 6 and 7 qualify and row 8 does not; they are stored as band
    // rows 0 and 1.
    auto near = [&](int y) {
        for (int s : separatorRows_)
            if (std::abs(s - y) <= 2) return true;
        return false;
    };
    // The band solvers of an earlier Prepare are kept for their work arrays.
    bands_.resize(layout.bands.size());
    for (size_t i = 0; i < bands_.size(); ++i) {
        Band& band = bands_[i];
        band.y0 = layout.bands[i].first;
        band.rows = layout.bands[i].second;
        band.interfaceRows.clear();
        for (int j = 0; j < band.rows; ++j)
            if (near(band.y0 + j)) band.interfaceRows.push_back(j);
        if (!band.system) band.system.reset(new RowBandSystem);
        // The first row's weights stand for the whole band, because no weight changes between two
        // rows of a band.
        if (!band.system->Prepare(rowWeights_[static_cast<size_t>(band.y0)], W, band.y0, band.rows, H, fold_,
                                  band.interfaceRows, rhsScale))
            return kRefused;
        band.spectrum.Resize(static_cast<size_t>(band.rows) * W);
        band.update.Resize(band.interfaceRows.empty() ? 0 : band.spectrum.size());
        band.interface.Resize(band.interfaceRows.size() * W);
    }

    // The Schur complement of every fold part.
    const int parts = fold_.Parts();
    schur_.resize(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) {
        const int h = fold_.Size(p);
        const size_t order = static_cast<size_t>(S) * h;
        // Folds the banded alpha I + beta Lx (+ D4x + diag(w)) and hands each nonzero to `add` at
        // (row0, col0): column j of the whole block lands on folded column j or w-1-j (sign -1 in
        // the odd part); the middle column of an odd width is taken once, and not at all in the
        // odd part, whose vectors vanish there.
        auto foldedBlock = [&](double alpha, double beta, const double* w, size_t row0, size_t col0, auto&& add) {
            const double sign = p == 0 ? 1.0 : -1.0;
            for (int i = 0; i < h; ++i) {
                // Row i touches columns i-2 to i+2 at most, so five slots are enough, and folding
                // can only merge some of them. With width 6 and h = 3, row 2 reaches columns 0 to
                // 4; column 3 lands on 2 and column 4 on 1, added in the even part and subtracted
                // in the odd one.
                double values[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
                int columns[5] = {-1, -1, -1, -1, -1};
                int used = 0;
                for (int j = std::max(0, i - 2); j <= std::min(W - 1, i + 2); ++j) {
                    const double v = CouplingEntry(W, alpha, beta, w, i, j);
                    if (v == 0.0 || (fold_.Mirrored() && p == 1 && 2 * j == W - 1)) continue;  // odd: 0 there
                    int column = j;
                    double scaled = v;
                    if (fold_.Mirrored() && j >= h) {
                        column = W - 1 - j;
                        scaled = sign * v;
                    }
                    int slot = 0;
                    while (slot < used && columns[slot] != column) ++slot;
                    if (slot == used) {
                        columns[used] = column;
                        values[used++] = 0.0;
                    }
                    values[slot] += scaled;
                }
                for (int slot = 0; slot < used; ++slot)
                    if (values[slot] != 0.0) add(row0 + i, col0 + columns[slot], values[slot]);
            }
        };
        std::vector<double>& schur = schurMatrix_;
        schur.assign(order * order, 0.0);
        // Builds A_ss. The weights and the fourth difference along x belong to a row's own
        // equations, so they enter only the diagonal blocks, where a equals c.
        for (int a = 0; a < S; ++a)
            for (int c = 0; c < S; ++c) {
                const int ya = separatorRows_[static_cast<size_t>(a)], yc = separatorRows_[static_cast<size_t>(c)];
                if (std::abs(ya - yc) > 2) continue;
                foldedBlock(ClampedFourthDifference(ya, yc, H), 2.0 * ClampedSecondDifference(ya, yc, H),
                            a == c ? rowWeights_[static_cast<size_t>(ya)] : nullptr, static_cast<size_t>(a) * h,
                            static_cast<size_t>(c) * h,
                            [&](size_t r, size_t col, double v) { schur[r * order + col] += v; });
            }
        // Subtracts what each band passes on between the separators. Only the interface rows
        // count, since the other band rows are out of the stencil's reach of every separator.
        for (const Band& band : bands_) {
            const int J = static_cast<int>(band.interfaceRows.size());
            if (J == 0) continue;
            const size_t jOrder = static_cast<size_t>(J) * h;
            std::vector<Entry> bandToSeparator, separatorToBand;  // A_is and A_si
            for (int a = 0; a < J; ++a)
                for (int c = 0; c < S; ++c) {
                    // Interface rows are stored relative to their band and need y0 added before
                    // they can be compared with separator rows.
                    const int yj = band.y0 + band.interfaceRows[static_cast<size_t>(a)];
                    const int ys = separatorRows_[static_cast<size_t>(c)];
                    if (std::abs(yj - ys) > 2) continue;
                    foldedBlock(ClampedFourthDifference(yj, ys, H), 2.0 * ClampedSecondDifference(yj, ys, H), nullptr,
                                static_cast<size_t>(a) * h, static_cast<size_t>(c) * h,
                                [&](size_t r, size_t col, double v) {
                                    bandToSeparator.push_back({static_cast<int>(r), static_cast<int>(col), v});
                                });
                    foldedBlock(ClampedFourthDifference(ys, yj, H), 2.0 * ClampedSecondDifference(ys, yj, H), nullptr,
                                static_cast<size_t>(c) * h, static_cast<size_t>(a) * h,
                                [&](size_t r, size_t col, double v) {
                                    separatorToBand.push_back({static_cast<int>(r), static_cast<int>(col), v});
                                });
                }
            // F = G A_is (jOrder x order), then S -= A_si F.
            const std::vector<double>& g = band.system->Green(p);
            std::vector<double>& f = greenTimesCoupling_;
            f.assign(jOrder * order, 0.0);
            for (size_t r = 0; r < jOrder; ++r) {
                const double* gr = g.data() + r * jOrder;
                double* fr = f.data() + r * order;
                // An entry (row, column, v) adds v times column `row` of G to column `column` of
                // F. Working from the list of nonzeros keeps the cost to a few multiplications per
                // row and unknown instead of a full dense product.
                for (const Entry& e : bandToSeparator) fr[e.column] += gr[e.row] * e.value;
            }
            for (const Entry& e : separatorToBand) {
                double* sr = schur.data() + static_cast<size_t>(e.row) * order;
                const double* fr = f.data() + static_cast<size_t>(e.column) * order;
                for (size_t col = 0; col < order; ++col) sr[col] -= e.value * fr[col];
            }
        }
        if (!schur_[static_cast<size_t>(p)].Factor(static_cast<int>(order), schur.data())) return kRefused;
    }
    separatorRhs_.resize(static_cast<size_t>(S) * W);
    folded_.resize(static_cast<size_t>(S) * W);
    refinement_.Reserve(W, H);
    // Set last, after every factorisation and allocation has gone through.
    prepared_ = true;
    return 0;
}

// With y_i = A_ii^-1 b_i (kept as spectra), S x_s = b_s - A_si y_i, then x_i = y_i - A_ii^-1 A_is x_s,
// where A_is x_s lies in the interface rows only; each band's solution is formed from its
// spectrum once at the end.
bool BandedWeightedFit::Direct(const double* b, double* x, double* level) {
    const int W = width_, S = static_cast<int>(separatorRows_.size());
    auto row = [&](const double* plane, int y) { return plane + static_cast<size_t>(y) * W; };
    // Only a band that is the whole plane has a level of its own (the bands between separators
    // are cut at an end, so none of them is deflated).
    *level = 0.0;
    for (Band& band : bands_) {
        band.system->Forward(row(b, band.y0), band.spectrum.data());
        double bandLevel = 0.0;
        if (!band.system->SolveSpectrum(band.spectrum.data(), &bandLevel)) return false;
        if (S == 0) *level = bandLevel;
        // Only the interface rows are turned back into values here, because the separator
        // equations read no other rows of y_i. The rest of the band stays a spectrum until the
        // end.
        band.system->InterfaceRowsOf(band.spectrum.data(), band.interface.data());
    }
    for (int c = 0; c < S; ++c) {
        const int ys = separatorRows_[static_cast<size_t>(c)];
        double* r = separatorRhs_.data() + static_cast<size_t>(c) * W;
        // Works on a copy, since b has to stay as it is for its caller; the loop below then takes
        // A_si y_i off with the scale -1.
        std::copy_n(row(b, ys), W, r);
        for (const Band& band : bands_)
            for (size_t a = 0; a < band.interfaceRows.size(); ++a)
                AddCoupling(ys, band.y0 + band.interfaceRows[a], band.interface.data() + a * W, -1.0, r);
    }
    // The solution replaces the right-hand side, so from here on separatorRhs_ holds x_s.
    if (!fold_.SolveRows(schur_, S, separatorRhs_.data(), folded_.data())) return false;
    for (Band& band : bands_) {
        const size_t J = band.interfaceRows.size();
        // The array held rows of y_i until now and is used again for A_is x_s. It has to be
        // cleared because AddCoupling adds to what is there.
        std::fill(band.interface.begin(), band.interface.end(), 0.0);
        for (size_t a = 0; a < J; ++a)
            for (int c = 0; c < S; ++c)
                AddCoupling(band.y0 + band.interfaceRows[a], separatorRows_[static_cast<size_t>(c)],
                            separatorRhs_.data() + static_cast<size_t>(c) * W, 1.0, band.interface.data() + a * W);
        // A band without interface rows is the whole plane: there are no separators, and the first
        // solve was already complete.
        if (J > 0) {
            band.system->ForwardInterfaceRows(band.interface.data(), band.update.data());
            double cutLevel = 0.0;
            if (!band.system->SolveSpectrum(band.update.data(), &cutLevel)) return false;
            // The transform is linear, so the correction can be subtracted between spectra, and
            // one Inverse per band is enough.
            for (size_t i = 0; i < band.spectrum.size(); ++i) band.spectrum[i] -= band.update[i];
        }
        // Every read of b lies before this first write to x, so Direct gives the same result when
        // the two are one array.
        band.system->Inverse(band.spectrum.data(), x + static_cast<size_t>(band.y0) * W);
    }
    for (int c = 0; c < S; ++c)
        std::copy_n(separatorRhs_.data() + static_cast<size_t>(c) * W, W,
                    x + static_cast<size_t>(separatorRows_[static_cast<size_t>(c)]) * W);
    return true;
}

int BandedWeightedFit::Solve(const double* b, double* x) {
    // Reset first, so a refused or failed solve reports 0 steps and not the count of an earlier
    // one.
    lastRefinements_ = 0;
    if (!prepared_ || !b || !x) return kRefused;
    // The refinement gets the row weights and the scale to form residuals on the exact stencil,
    // and calls Direct for the first solution and for corrections. A negative result means that
    // the tolerance was not reached or a direct solve failed.
    const int steps = refinement_.Solve(
        rowWeights_.data(), rhsScale_,
        [this](const double* in, double* rest, double* level) { return Direct(in, rest, level); }, b, x, kRefinements);
    if (steps < 0) return kRefused;
    lastRefinements_ = steps;
    return 0;
}
