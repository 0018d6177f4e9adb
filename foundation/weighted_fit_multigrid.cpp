/*
 * Solves approximately, by multigrid V-cycles, a system over a plane: a clamped fourth-order
 * smoothness operator plus a diagonal of weights, bordered by one unknown whose column is the
 * scaled weights and whose row is the plane's mean. Prepare comes first and builds the levels,
 * their smoothing coefficients and the coarsest factorisation. Cycle then runs CycleAt down and up
 * the levels, while Apply multiplies by the same system with scaled rows. Apply, ScaleRows and
 * Cycle hold work-sharing loops over shared work arrays, so all threads of a team must call them
 * together and in the same order.
 */
#include "foundation/weighted_fit_multigrid.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "foundation/clamped_bilaplacian.h"

namespace {

// B = X0 (x) Y0 + 2 X1 (x) Y1 + X2 (x) Y2 with X = (D4x, Lx, I) and Y = (I, Ly, D4y).
const double kCoefficients[3] = {1.0, 2.0, 1.0};
// Levels smaller than this run on one thread: their work is worth less than a team's barriers.
constexpr size_t kSerialPixels = size_t{1} << 14;
// Each step costs one product with the level's operator; the norm of the last completed step is
// the estimate.
constexpr int kPowerSteps = 15;
// Room each row buffer of the per-thread scratch leaves for a coarse operator's band, and the
// band the unrolled product handles (the cubic transfer's Galerkin bands stop at 5).
constexpr int kPadding = 32;
constexpr int kMaxBand = 5;

// Whether this thread runs a small level's work alone (inside a single construct): its loops are
// then plain loops. Thread-local, so that no other thread of the team reads it while it changes.
thread_local bool tSerial = false;

// Runs body on one thread of the team (the others wait for it), or at once when this thread
// already runs a small level alone.
template <class Body>
void Once(Body body) {
    // A single construct may not sit inside another, and the rest of the team would not arrive at
    // it, so the thread running a small level calls the body directly.
    if (tSerial) {
        body();
        return;
    }
#pragma omp single
    // The construct ends in a barrier, so what the body wrote can be read by every thread after
    // Once returns.
    body();
}

// Stores each row of the two line operators as five taps, tap d at 5 * i + d + 2.
void LineTables(int n, std::vector<double>* second, std::vector<double>* fourth) {
    second->assign(5 * static_cast<size_t>(n), 0.0);
    fourth->assign(second->size(), 0.0);
    for (int i = 0; i < n; ++i)
        for (int d = -2; d <= 2; ++d) {
            // Taps off the line keep the 0 from assign, so sums over all five slots stay right:
            // for i = 0 slots 0 and 1 are zero.
            if (i + d < 0 || i + d >= n) continue;
            (*second)[5 * static_cast<size_t>(i) + d + 2] = ClampedSecondDifference(i, i + d, n);
            (*fourth)[5 * static_cast<size_t>(i) + d + 2] = ClampedFourthDifference(i, i + d, n);
        }
}

// Maps offsets -1..1 to planes 0..8: (-1, -1) is 0, the centre is 4 and (1, 1) is 8. Offsets
// outside that range would name another entry's plane.
inline int StencilPlane(int dx, int dy) { return (dy + 1) * 3 + dx + 1; }

}  // namespace

// One grid of the hierarchy with its operator, transfers and work arrays. The plane, level 0,
// leaves stencil, u, e and z empty: its weights and bordering column are weights_ and border_, its
// bordering row is 1 / pixels_ throughout, and the caller supplies its iterate.
struct WeightedFitMultigrid::Level {
    int width = 0, height = 0;
    size_t pixels = 0;
    double spacingX = 1.0, spacingY = 1.0;  // in points of the plane
    // Set below kSerialPixels. Coarser levels never have more pixels, so once a level is serial
    // all below it are too.
    bool serial = false;
    LineOperator x[3], y[3];      // the smoothness term's factors (the plane's are the base ones)
    std::vector<double> stencil;  // coarse: the weights' 3 x 3 stencil, plane StencilPlane(dx, dy)
    std::vector<double> u, e;     // coarse: the bordering column and row
    WorkArray<double> invDiag;    // 1 / the diagonal of A
    // Per smoothing step, the share of the previous step that is repeated and the factor on the
    // scaled residual.
    double alpha[kSmoothingSteps] = {}, beta[kSmoothingSteps] = {};
    LineInterpolation px, py;  // to the next coarser level
    // Right-hand side, correction, second buffer for alternating iterates, last smoothing step,
    // and residual, in that order.
    WorkArray<double> rhs, z, spare, d, t;
    // Summing rows first and then the rows in order keeps the total independent of the number of
    // threads.
    std::vector<double> partial;  // one sum per row
    double rho = 0.0;             // the constraint's right-hand side in the cycle
};

WeightedFitMultigrid::WeightedFitMultigrid() = default;
WeightedFitMultigrid::~WeightedFitMultigrid() = default;

double WeightedFitMultigrid::BytesNeeded(int width, int height) {
    // The plane: weights, bordering column, inverse diagonal, four work planes; each coarse
    // level: nine stencil planes, bordering row and column, inverse diagonal, five work planes.
    double values = 7.0 * width * height;
    // Doubles, so that sizes far beyond int still give a usable estimate.
    double w = width, h = height;
    // Follows the loop in Prepare without building anything. A side of 5 becomes 3, then 2, and is
    // then kept, while the other side may go on halving.
    while (w * h > kCoarsestPixels && (w >= 3 || h >= 3)) {
        if (w >= 3) w = std::floor((w + 1) / 2);
        if (h >= 3) h = std::floor((h + 1) / 2);
        values += 17.0 * w * h;
    }
    values += (w * h + 1) * (w * h + 1) * 2.0;  // the coarsest dense system and its factors
    // Scratch is counted for the largest team, six padded rows a thread, as Prepare allocates it.
    const double threads = omp_get_max_threads();
    return 8.0 * (values + threads * 6.0 * (width + kPadding));
}

// Calls body(y) for each row of the level, shared out over the current team. Outside a parallel
// region the loop runs on the calling thread.
template <class Body>
void WeightedFitMultigrid::ForRows(const Level& level, Body body) {
    if (tSerial) {
        for (int y = 0; y < level.height; ++y) body(y);
        return;
    }
#pragma omp for schedule(static)
    // The closing barrier lets the next loop read rows that other threads wrote. Each thread of
    // the team must reach this loop, or the team hangs.
    for (int y = 0; y < level.height; ++y) body(y);
}

// Gives the calling thread its own slice, six rows of width_ + kPadding values. The thread number
// must be below the threads_ that Prepare sized the buffer for, so a later team may not be larger.
double* WeightedFitMultigrid::Scratch() {
    return scratch_.data() + static_cast<size_t>(omp_get_thread_num()) * scratchStride_;
}

// Reads what the last ForRows left in partial. Any thread may call it after that loop's barrier,
// and all get the same bits, which lets them branch on the sum together.
double WeightedFitMultigrid::SumPartials(const Level& level) {
    double sum = 0.0;
    for (double v : level.partial) sum += v;
    return sum;
}

// Rebuilds everything from the weights and returns whether the coarsest system could be factored.
// The weights and line tables are filled first because the levels are computed from them. It opens
// its own parallel regions, so it is called by one thread.
bool WeightedFitMultigrid::Prepare(const double* weights, int width, int height, double rhsScale) {
    levels_.clear();
    width_ = width;
    height_ = height;
    pixels_ = static_cast<size_t>(width) * height;
    rhsScale_ = rhsScale;
    threads_ = std::max(1, omp_get_max_threads());
    scratchStride_ = 6 * (static_cast<size_t>(width) + kPadding);
    scratch_.assign(static_cast<size_t>(threads_) * scratchStride_, 0.0);
    weights_.Resize(pixels_);
    border_.Resize(pixels_);
    for (size_t i = 0; i < pixels_; ++i) {
        // Weights under the threshold vanish from the matrix diagonal, while the bordering column
        // below keeps the caller's value.
        weights_[i] = weights[i] < kNegligibleWeight ? 0.0 : weights[i];
        border_[i] = rhsScale * weights[i];
    }
    LineTables(width, &secondX_, &fourthX_);
    LineTables(height, &secondY_, &fourthY_);

    levels_.emplace_back(new Level);
    // The levels are held by pointer, so this reference stays valid while more are appended.
    Level& plane = *levels_[0];
    plane.width = width;
    plane.height = height;
    plane.pixels = pixels_;
    plane.serial = pixels_ < kSerialPixels;
    // Index k pairs x[k] with y[k] as one Kronecker term: fourth differences along x with the
    // identity along y, then the mixed term, then the reverse.
    plane.x[0] = LineOperator::Make(LineOperator::Kind::kClampedFourth, width);
    plane.x[1] = LineOperator::Make(LineOperator::Kind::kClampedSecond, width);
    plane.x[2] = LineOperator::Make(LineOperator::Kind::kIdentity, width);
    plane.y[0] = LineOperator::Make(LineOperator::Kind::kIdentity, height);
    plane.y[1] = LineOperator::Make(LineOperator::Kind::kClampedSecond, height);
    plane.y[2] = LineOperator::Make(LineOperator::Kind::kClampedFourth, height);
    plane.invDiag.Resize(pixels_);
    // The largest eigenvalue of D^-1 A is below the largest ratio of a row's magnitudes to its
    // diagonal, (S + w) / (D + w), which no weight makes larger than S / D.
    double largest = 1.0;
    // Fills the inverse diagonal for every pixel and, on the way, finds the largest ratio of row
    // magnitudes to diagonal. Starting from 1 keeps the bound positive when no row has a diagonal.
    for (int y = 0; y < height; ++y) {
        const bool edgeRow = y < 3 || y >= height - 3;
        for (int x = 0; x < width; ++x) {
            const double* sx = &secondX_[5 * static_cast<size_t>(x)];
            const double* sy = &secondY_[5 * static_cast<size_t>(y)];
            const double diagonal = fourthX_[5 * static_cast<size_t>(x) + 2] + 2.0 * sx[2] * sy[2] +
                                    fourthY_[5 * static_cast<size_t>(y) + 2];
            const size_t i = static_cast<size_t>(y) * width + x;
            // A pinned pixel's entry carries a minus sign (see Smooth): one array read for both.
            plane.invDiag[i] = (weights_[i] > kPinnedWeight ? -1.0 : 1.0) / (diagonal + weights_[i]);
            // Away from the edges x = 3 stands for its row: magnitudes 20 + 4 * 8 + 4 * 2 + 4 = 64
            // over a diagonal of 20 give 3.2. The skip must follow the invDiag line, which each
            // pixel needs.
            if (!edgeRow && x >= 3 && x < width - 3 && x != 3) continue;  // interior rows repeat
            double magnitudes = 0.0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    double entry = 2.0 * sx[dx + 2] * sy[dy + 2];
                    if (dy == 0) entry += fourthX_[5 * static_cast<size_t>(x) + dx + 2];
                    if (dx == 0) entry += fourthY_[5 * static_cast<size_t>(y) + dy + 2];
                    magnitudes += std::fabs(entry);
                }
            if (diagonal > 0.0) largest = std::max(largest, magnitudes / diagonal);
        }
    }
    plane.rhs.Resize(pixels_);
    plane.spare.Resize(pixels_);
    plane.d.Resize(pixels_);
    plane.t.Resize(pixels_);
    plane.partial.assign(static_cast<size_t>(height), 0.0);
    // Sets the Chebyshev recurrence for eigenvalues from lambda / kSmoothingRange to lambda; the
    // range must exceed 1, or delta is zero. With lambda 4 and a range of 4, theta = 2.5, delta =
    // 1.5 and rho = 0.6, so beta[0] = 0.4, and the next step has alpha = 0.22 and beta = 0.49.
    // Eigenvalues well above lambda would be amplified, so lambda must not be too low.
    auto chebyshev = [](Level& level, double lambda) {
        const double hi = lambda, lo = lambda / kSmoothingRange;
        const double theta = 0.5 * (hi + lo), delta = 0.5 * (hi - lo), sigma = theta / delta;
        double rho = 1.0 / sigma;
        level.alpha[0] = 0.0;
        level.beta[0] = 1.0 / theta;
        for (int k = 1; k < kSmoothingSteps; ++k) {
            const double next = 1.0 / (2.0 * sigma - rho);
            level.alpha[k] = next * rho;
            level.beta[k] = 2.0 * next / delta;
            rho = next;
        }
    };
    chebyshev(plane, largest);

    // Ends when the level is small enough for a dense solve or neither side can be halved. A small
    // plane gets no coarser level and is solved directly.
    while (levels_.back()->pixels > static_cast<size_t>(kCoarsestPixels) &&
           (levels_.back()->width >= 3 || levels_.back()->height >= 3)) {
        levels_.emplace_back(new Level);
        Level& fine = *levels_[levels_.size() - 2];
        Level& coarse = *levels_.back();
        BuildCoarser(fine, coarse);
        // The estimate multiplies by the coarse operator, so BuildCoarser has to be finished with
        // it.
        chebyshev(coarse, LargestEigenvalue(coarse));
    }
    return FactorCoarsest();
}

// Forms the coarse operator as transpose(P) * A * P. The smoothness factors and the bordering row
// use the cubic transfer, the weights and the bordering column the linear one.
void WeightedFitMultigrid::BuildCoarser(Level& fine, Level& coarse) {
    const bool fromPlane = &fine == levels_[0].get();
    using Kind = LineInterpolation::Kind;
    // Kept in the fine level because Restrict and Prolong use these same weights in each cycle;
    // the linear pair serves this function alone.
    fine.px = LineInterpolation::Coarsening(fine.width, fine.spacingX, width_ - 0.5, Kind::kCubic);
    fine.py = LineInterpolation::Coarsening(fine.height, fine.spacingY, height_ - 0.5, Kind::kCubic);
    const LineInterpolation lx = LineInterpolation::Coarsening(fine.width, fine.spacingX, width_ - 0.5, Kind::kLinear);
    const LineInterpolation ly =
        LineInterpolation::Coarsening(fine.height, fine.spacingY, height_ - 0.5, Kind::kLinear);
    const int W = fine.width, Wc = fine.px.CoarseCount(), Hc = fine.py.CoarseCount();
    coarse.width = Wc;
    coarse.height = Hc;
    coarse.pixels = static_cast<size_t>(Wc) * Hc;
    coarse.serial = coarse.pixels < kSerialPixels;
    // A direction too short to coarsen keeps its spacing, so the two spacings can differ on deep
    // levels.
    coarse.spacingX = fine.px.Coarsens() ? 2.0 * fine.spacingX : fine.spacingX;
    coarse.spacingY = fine.py.Coarsens() ? 2.0 * fine.spacingY : fine.spacingY;
    for (int k = 0; k < 3; ++k) {
        // The product of a Kronecker term with a separable transfer is again a Kronecker term, so
        // each line factor is coarsened by itself and the smoothness part needs only narrow bands,
        // not a stencil per point.
        coarse.x[k] = fine.x[k].Galerkin(fine.px);
        coarse.y[k] = fine.y[k].Galerkin(fine.py);
    }
    const size_t n = coarse.pixels;
    coarse.stencil.assign(9 * n, 0.0);
    coarse.u.assign(n, 0.0);
    coarse.e.assign(n, 0.0);
    // With a positive scale this cap equals the scale times the capped weight, so column and
    // diagonal stay in proportion when a pinned pixel is limited.
    const double cap = rhsScale_ * kPinnedWeight;  // infinite for tiny weights: nothing capped
    const double planeShare = 1.0 / static_cast<double>(pixels_);
    for (int fy = 0; fy < fine.height; ++fy)
        for (int fx = 0; fx < W; ++fx) {
            const size_t i = static_cast<size_t>(fy) * W + fx;
            // The bordering row by the cubic transfer, the column and the weights by the linear one.
            for (int a = 0; a < fine.py.Count(fy); ++a)
                for (int b = 0; b < fine.px.Count(fx); ++b)
                    coarse.e[static_cast<size_t>(fine.py.Column(fy, a)) * Wc + fine.px.Column(fx, b)] +=
                        fine.py.Weight(fy, a) * fine.px.Weight(fx, b) * (fromPlane ? planeShare : fine.e[i]);
            const double border = fromPlane ? std::min(border_[i], cap) : fine.u[i];
            for (int a = 0; a < ly.Count(fy); ++a)
                for (int b = 0; b < lx.Count(fx); ++b)
                    coarse.u[static_cast<size_t>(ly.Column(fy, a)) * Wc + lx.Column(fx, b)] +=
                        ly.Weight(fy, a) * lx.Weight(fx, b) * border;
            // Visits the entries of the fine weight matrix in row i. From the plane only the
            // diagonal exists; from a coarser level all nine may.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    double v;
                    if (fromPlane) v = dx == 0 && dy == 0 ? std::min(weights_[i], kPinnedWeight) : 0.0;
                    else v = fine.stencil[StencilPlane(dx, dy) * fine.pixels + i];
                    // Also guards the lookups below: entries pointing off the grid are never
                    // written and stay zero, so kx and ky are valid from here on.
                    if (v == 0.0) continue;
                    const int kx = fx + dx, ky = fy + dy;
                    for (int a = 0; a < ly.Count(fy); ++a)
                        for (int b = 0; b < lx.Count(fx); ++b) {
                            const int row = ly.Column(fy, a), column = lx.Column(fx, b);
                            // Row weight times entry; the inner loops multiply in the column
                            // weights. A fine point halfway between two coarse points, with line
                            // weights 1/2 and 1/2 and v = 8, adds 2 to both diagonals and 2 to
                            // each coupling between them, 8 in all.
                            const double left = ly.Weight(fy, a) * lx.Weight(fx, b) * v;
                            for (int a2 = 0; a2 < ly.Count(ky); ++a2)
                                for (int b2 = 0; b2 < lx.Count(kx); ++b2) {
                                    // Both differences must lie in -1..1, the span StencilPlane
                                    // can name; a wider transfer for the weights would break that.
                                    const int ddy = ly.Column(ky, a2) - row, ddx = lx.Column(kx, b2) - column;
                                    coarse
                                        .stencil[StencilPlane(ddx, ddy) * n + static_cast<size_t>(row) * Wc + column] +=
                                        left * ly.Weight(ky, a2) * lx.Weight(kx, b2);
                                }
                        }
                }
        }
    coarse.invDiag.Resize(n);
    for (int y = 0; y < Hc; ++y)
        for (int x = 0; x < Wc; ++x) {
            double diagonal = 0.0;
            for (int k = 0; k < 3; ++k)
                diagonal += kCoefficients[k] * coarse.x[k].Entry(x, 0) * coarse.y[k].Entry(y, 0);
            const size_t i = static_cast<size_t>(y) * Wc + x;
            // Positive throughout: the minus sign that marks pinned pixels exists on the plane
            // alone.
            coarse.invDiag[i] = 1.0 / (diagonal + coarse.stencil[StencilPlane(0, 0) * n + i]);
        }
    coarse.rhs.Resize(n);
    coarse.z.Resize(n);
    coarse.spare.Resize(n);
    coarse.d.Resize(n);
    coarse.t.Resize(n);
    coarse.partial.assign(static_cast<size_t>(Hc), 0.0);
}

// A Gershgorin bound (by the triangle inequality over the Kronecker terms), or 1.1 times a
// power-iteration estimate where that is lower.
double WeightedFitMultigrid::LargestEigenvalue(Level& level) {
    // Overwrites the level's z, spare and partial, which hold nothing of value before the first
    // cycle.
    const int W = level.width, H = level.height;
    const size_t n = level.pixels;
    double bound = 0.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double magnitudes = 0.0;
            // The absolute row sum of a Kronecker product is the product of the factors' row sums,
            // so no two-dimensional row has to be formed.
            for (int k = 0; k < 3; ++k)
                magnitudes += kCoefficients[k] * level.x[k].AbsoluteRowSum(x) * level.y[k].AbsoluteRowSum(y);
            const size_t i = static_cast<size_t>(y) * W + x;
            for (int s = 0; s < 9; ++s) magnitudes += std::fabs(level.stencil[s * n + i]);
            bound = std::max(bound, magnitudes * level.invDiag[i]);
        }
    // Power iteration on D^-1 A from a fixed start rich in every frequency: each pixel's value a
    // hash of its index, so that no row repeats another whatever the width (a start constant along
    // y misses the highest modes in y, and the estimate then falls far short).
    double* v = level.z.data();
    double* w = level.spare.data();
    // The start depends on the index alone, so repeated runs give the same estimate. The unsigned
    // products wrap by design.
    for (size_t i = 0; i < n; ++i) {
        uint64_t z = static_cast<uint64_t>(i) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The upper 53 bits fit a double exactly and scale to [0, 1), which is then shifted to
        // [-0.5, 0.5).
        v[i] = static_cast<double>(z >> 11) * 0x1p-53 - 0.5;
    }
    double estimate = 0.0;
#pragma omp parallel num_threads(threads_) if (!level.serial)
    // Every thread runs this loop in full; ForRows divides the rows, and its barriers keep the
    // team on the same step.
    for (int step = 0; step < kPowerSteps; ++step) {
        ForRows(level, [&](int y) {
            double* out = Scratch();
            ApplyRow(level, v, y, out, out + width_ + kPadding);
            double sum = 0.0;
            for (int x = 0; x < W; ++x) {
                const size_t i = static_cast<size_t>(y) * W + x;
                w[i] = out[x] * level.invDiag[i];
                sum += w[i] * w[i];
            }
            level.partial[static_cast<size_t>(y)] = sum;
        });
        const double norm = std::sqrt(SumPartials(level));
        // All threads hold the same norm, so they leave together. The negated test also stops on
        // NaN, and the estimate of the step before stands.
        if (!(norm > 0.0)) break;
        ForRows(level, [&](int y) {
            for (int x = 0; x < W; ++x) v[static_cast<size_t>(y) * W + x] = w[static_cast<size_t>(y) * W + x] / norm;
        });
        // From the second step on, v has norm 1.
#pragma omp single
        estimate = step > 0 ? norm : 0.0;
    }
    // An unfinished power iteration can fall short of the true value, hence the tenth on top.
    // Without an estimate the bound is used.
    return estimate > 0.0 ? std::min(bound, 1.1 * estimate) : bound;
}

// Builds the coarsest level's bordered matrix densely, row-major and of order n + 1, and factors
// it. The last row and column belong to the bordering unknown, and their corner stays zero.
bool WeightedFitMultigrid::FactorCoarsest() {
    Level& level = *levels_.back();
    const size_t n = level.pixels, order = n + 1;
    const bool isPlane = levels_.size() == 1;
    std::vector<double> matrix(order * order, 0.0), unit(n, 0.0), column(static_cast<size_t>(level.width));
    // Applying the operator to the unit vector j yields column j, so the dense matrix agrees with
    // ApplyRow by construction.
    for (size_t j = 0; j < n; ++j) {
        unit[j] = 1.0;
        for (int y = 0; y < level.height; ++y) {
            // Runs outside a parallel region, so it takes the first thread's slice directly, past
            // its first row buffer.
            ApplyRow(level, unit.data(), y, column.data(), scratch_.data() + width_ + kPadding);
            for (int x = 0; x < level.width; ++x)
                matrix[(static_cast<size_t>(y) * level.width + x) * order + j] = column[static_cast<size_t>(x)];
        }
        unit[j] = 0.0;
    }
    for (size_t i = 0; i < n; ++i) {
        // When the plane is itself the coarsest level, its uncapped column and the mean row come
        // from the members instead of the level.
        matrix[i * order + n] = isPlane ? border_[i] : level.u[i];
        matrix[n * order + i] = isPlane ? 1.0 / static_cast<double>(pixels_) : level.e[i];
    }
    coarsestRhs_.assign(order, 0.0);
    return coarsest_.Factor(static_cast<int>(order), matrix.data());
}

// The smoothness term of a coarse level for row y, with both bands within kMaxBand: each input
// row is read once for the three sums (every tap of every term in registers), and the interior
// points take the three constant stencils along x in one pass; the ends take each row's own band.
void WeightedFitMultigrid::KroneckerRow(const Level& level, const double* v, int y, const double* zeros,
                                        double* const* sums, double* out) const {
    constexpr int kTaps = 2 * kMaxBand + 1;
    const int W = level.width, H = level.height;
    double cy[3][kTaps];
    const double* rows[kTaps];
    // Rows beyond the level point at the zero row and get zero coefficients, so the loop over x
    // has a fixed tap count and no bounds tests.
    for (int t = 0; t < kTaps; ++t) {
        const int dy = t - kMaxBand, row = y + dy;
        rows[t] = row >= 0 && row < H ? v + static_cast<size_t>(row) * W : zeros;
        for (int k = 0; k < 3; ++k) {
            const LineOperator& ly = level.y[k];
            cy[k][t] = std::abs(dy) <= ly.Radius() && row >= 0 && row < H ? kCoefficients[k] * ly.Entry(y, dy) : 0.0;
        }
    }
    double* s0 = sums[0];
    double* s1 = sums[1];
    double* s2 = sums[2];
    for (int x = 0; x < W; ++x) {
        double a0 = 0.0, a1 = 0.0, a2 = 0.0;
        for (int t = 0; t < kTaps; ++t) {
            const double value = rows[t][x];
            a0 += cy[0][t] * value;
            a1 += cy[1][t] * value;
            a2 += cy[2][t] * value;
        }
        s0[x] = a0;
        s1[x] = a1;
        s2[x] = a2;
    }
    double cx[3][kTaps];
    int begin = 0, end = W;
    for (int k = 0; k < 3; ++k) {
        const LineOperator& lx = level.x[k];
        // The constant stencils hold only where all three factors are in their interior, so the
        // ranges are intersected.
        begin = std::max(begin, lx.InteriorBegin());
        end = std::min(end, lx.InteriorEnd());
        for (int t = 0; t < kTaps; ++t) {
            const int d = t - kMaxBand;
            // The middle point supplies the interior stencil; it is used only for x from begin to
            // end.
            cx[k][t] = std::abs(d) <= lx.Radius() ? lx.Entry(W / 2, d) : 0.0;
        }
    }
    // On a short level the interiors may not meet: begin 6 and end 4 become 6 and 6, so each point
    // is still computed once, by edge.
    end = std::max(begin, end);
    auto edge = [&](int x) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const LineOperator& lx = level.x[k];
            // x + d can pass either end of the row; ApplyRow has put kMaxBand zeros on both sides
            // of each sums row.
            for (int d = -lx.Radius(); d <= lx.Radius(); ++d) sum += lx.Diagonal(d)[x] * sums[k][x + d];
        }
        out[x] = sum;
    };
    for (int x = 0; x < begin; ++x) edge(x);
    for (int x = begin; x < end; ++x) {
        double sum = 0.0;
        for (int t = 0; t < kTaps; ++t)
            sum += cx[0][t] * s0[x + t - kMaxBand] + cx[1][t] * s1[x + t - kMaxBand] + cx[2][t] * s2[x + t - kMaxBand];
        out[x] = sum;
    }
    for (int x = end; x < W; ++x) edge(x);
}

// Writes row y of A * v to out, without the bordering column. out must not overlap v, since
// neighbouring rows are still to be read. A coarse level needs 4 * W + 6 * kMaxBand values of
// scratch, which fits in the slice after one row buffer; the plane uses none.
void WeightedFitMultigrid::ApplyRow(const Level& level, const double* v, int y, double* out, double* scratch) const {
    const int W = level.width, H = level.height;
    if (&level != levels_[0].get()) {
        // The smoothness term: the row sums along y of each Kronecker term, then its band along x.
        int reachY = 0, reachX = 0;
        for (int k = 0; k < 3; ++k) {
            reachY = std::max(reachY, level.y[k].Radius());
            reachX = std::max(reachX, level.x[k].Radius());
        }
        const size_t stride = static_cast<size_t>(W) + 2 * kMaxBand;
        double* sums[3];
        for (int k = 0; k < 3; ++k) {
            // Each buffer starts kMaxBand values in, leaving room for the zeros that reads past
            // the row's ends find.
            sums[k] = scratch + k * stride + kMaxBand;
            std::fill(sums[k] - kMaxBand, sums[k], 0.0);
            std::fill(sums[k] + W, sums[k] + W + kMaxBand, 0.0);
        }
        const double* zeros = scratch + 3 * stride;  // a row of zeros beyond the plane's rows
        std::fill(scratch + 3 * stride, scratch + 3 * stride + W, 0.0);
        if (reachY <= kMaxBand && reachX <= kMaxBand) {
            KroneckerRow(level, v, y, zeros, sums, out);
        } else {
            for (int k = 0; k < 3; ++k) {
                std::fill(sums[k], sums[k] + W, 0.0);
                const LineOperator& ly = level.y[k];
                for (int dy = -ly.Radius(); dy <= ly.Radius(); ++dy) {
                    if (y + dy < 0 || y + dy >= H) continue;
                    const double c = kCoefficients[k] * ly.Entry(y, dy);
                    const double* row = v + static_cast<size_t>(y + dy) * W;
                    for (int x = 0; x < W; ++x) sums[k][x] += c * row[x];
                }
            }
            std::fill(out, out + W, 0.0);
            for (int k = 0; k < 3; ++k)
                for (int d = -level.x[k].Radius(); d <= level.x[k].Radius(); ++d) {
                    const double* band = level.x[k].Diagonal(d);
                    for (int x = 0; x < W; ++x) out[x] += band[x] * sums[k][x + d];
                }
        }
        // The weights' 3 x 3 stencil.
        const size_t n = level.pixels, row0 = static_cast<size_t>(y) * W;
        // Adds to out, so it has to follow the smoothness term, which assigns it.
        for (int dy = -1; dy <= 1; ++dy) {
            if (y + dy < 0 || y + dy >= H) continue;
            const double* row = v + static_cast<size_t>(y + dy) * W;
            const double* west = &level.stencil[StencilPlane(-1, dy) * n + row0];
            const double* middle = &level.stencil[StencilPlane(0, dy) * n + row0];
            const double* east = &level.stencil[StencilPlane(1, dy) * n + row0];
            // The first and last columns lack one neighbour, and a level one point wide has only
            // the middle tap.
            out[0] += middle[0] * row[0] + (W > 1 ? east[0] * row[1] : 0.0);
            for (int x = 1; x < W - 1; ++x) out[x] += west[x] * row[x - 1] + middle[x] * row[x] + east[x] * row[x + 1];
            if (W > 1) out[W - 1] += west[W - 1] * row[W - 2] + middle[W - 1] * row[W - 1];
        }
        return;
    }
    // The plane: the 13-point stencil, taps beyond the edges merged onto the edge pixels.
    const double* c = v + static_cast<size_t>(y) * W;
    const double* w = weights_.data() + static_cast<size_t>(y) * W;
    const double* sy = &secondY_[5 * static_cast<size_t>(y)];
    const double* fy = &fourthY_[5 * static_cast<size_t>(y)];
    // The stencil reaches two rows, so these rows take both directions from the tables and clip
    // the taps to the plane.
    if (y < 2 || y >= H - 2) {
        for (int x = 0; x < W; ++x) {
            const double* sx = &secondX_[5 * static_cast<size_t>(x)];
            const double* fx = &fourthX_[5 * static_cast<size_t>(x)];
            double value = w[x] * c[x];
            for (int dy = std::max(-2, -y); dy <= std::min(2, H - 1 - y); ++dy) {
                const double* row = c + static_cast<ptrdiff_t>(dy) * W;
                for (int dx = std::max(-2, -x); dx <= std::min(2, W - 1 - x); ++dx) {
                    double entry = 2.0 * sx[dx + 2] * sy[dy + 2];
                    if (dy == 0) entry += fx[dx + 2];
                    if (dx == 0) entry += fy[dy + 2];
                    value += entry * row[x + dx];
                }
            }
            out[x] = value;
        }
        return;
    }
    const double *m2 = c - 2 * static_cast<ptrdiff_t>(W), *m1 = c - W, *p1 = c + W,
                 *p2 = c + 2 * static_cast<ptrdiff_t>(W);
    // A pixel of the first or last two columns: only its row's taps merge.
    auto edgeColumn = [&](int x) {
        const double* sx = &secondX_[5 * static_cast<size_t>(x)];
        const double* fx = &fourthX_[5 * static_cast<size_t>(x)];
        // Here y is at least two rows from the edges, so the fourth difference along y is the
        // constant 1, -4, 6, -4, 1 and only the taps along x come from tables.
        double value = m2[x] - 4.0 * m1[x] + 6.0 * c[x] - 4.0 * p1[x] + p2[x] + w[x] * c[x];
        for (int dx = std::max(-2, -x); dx <= std::min(2, W - 1 - x); ++dx) {
            const int t = x + dx;
            value += fx[dx + 2] * c[t] + 2.0 * sx[dx + 2] * (2.0 * c[t] - m1[t] - p1[t]);
        }
        out[x] = value;
    };
    // With fewer than five columns each lies within two of an end, and the split below would
    // compute some twice.
    if (W < 5) {
        for (int x = 0; x < W; ++x) edgeColumn(x);
        return;
    }
    edgeColumn(0);
    edgeColumn(1);
    // The taps sum to 20 - 32 + 8 + 4 = 0, so a constant plane yields just its weight term.
    for (int x = 2; x < W - 2; ++x)
        out[x] = 20.0 * c[x] - 8.0 * (c[x - 1] + c[x + 1] + m1[x] + p1[x]) +
                 2.0 * (m1[x - 1] + m1[x + 1] + p1[x - 1] + p1[x + 1]) + (c[x - 2] + c[x + 2] + m2[x] + p2[x]) +
                 w[x] * c[x];
    edgeColumn(W - 2);
    edgeColumn(W - 1);
}

// Brings a right-hand side to the row scaling of Apply's output. The entry after the pixels, the
// mean constraint, is left unscaled. The magnitude is taken because pinned entries are negative.
void WeightedFitMultigrid::ScaleRows(double* r) {
    const Level& plane = *levels_[0];
    const int W = width_;
    ForRows(plane, [&](int y) {
        const size_t row0 = static_cast<size_t>(y) * W;
        for (int x = 0; x < W; ++x) r[row0 + x] *= std::fabs(plane.invDiag[row0 + x]);
    });
}

// v and out hold pixels_ + 1 values, the last being the bordering unknown and the mean row. They
// must be different arrays.
void WeightedFitMultigrid::Apply(const double* v, double* out) {
    Level& plane = *levels_[0];
    const int W = width_;
    const double level = v[pixels_];
    ForRows(plane, [&](int y) {
        const size_t row0 = static_cast<size_t>(y) * W;
        ApplyRow(plane, v, y, out + row0, Scratch());
        double sum = 0.0;
        for (int x = 0; x < W; ++x) {
            out[row0 + x] = (out[row0 + x] + level * border_[row0 + x]) * std::fabs(plane.invDiag[row0 + x]);
            sum += v[row0 + x];
        }
        plane.partial[static_cast<size_t>(y)] = sum;
    });
    // The sums are complete only after the row loop's barrier, and one thread writes the shared
    // last entry.
    Once([&] { out[pixels_] = SumPartials(plane) / static_cast<double>(pixels_); });
}

// Takes one Chebyshev step from zIn to zOut, with dc the fixed value of the bordering unknown. The
// two must differ, because other threads still read neighbouring rows of zIn. With zeroStart zIn
// is not read and may be null.
void WeightedFitMultigrid::Smooth(int index, int step, bool zeroStart, const double* b, double dc, const double* zIn,
                                  double* zOut) {
    Level& level = *levels_[static_cast<size_t>(index)];
    const int W = level.width;
    const double* u = index == 0 ? border_.data() : level.u.data();
    const double alpha = level.alpha[step], beta = level.beta[step];
    double* d = level.d.data();
    ForRows(level, [&](int y) {
        double* out = Scratch();
        const size_t row0 = static_cast<size_t>(y) * W;
        if (zeroStart) std::fill(out, out + W, 0.0);
        else ApplyRow(level, zIn, y, out, out + width_ + kPadding);
        // Before the coarse solve dc is 0 and the column has no part in the residual.
        if (dc != 0.0)
            for (int x = 0; x < W; ++x) out[x] += dc * u[row0 + x];
        const double* inv = level.invDiag.data() + row0;
        const double* in = zeroStart ? nullptr : zIn + row0;
        double* dr = d + row0;
        double* zr = zOut + row0;
        const double* br = b + row0;
        for (int x = 0; x < W; ++x) {
            const double t = br[x] - out[x];
            // A pinned pixel (a negative entry, the plane's only) takes a Jacobi step: its row is
            // its weight's, and the step solves it.
            const double scaled = t * std::fabs(inv[x]);
            // When alpha is 0 the old direction is not read, so what an earlier cycle left in d,
            // even a NaN, cannot enter.
            double step = beta * scaled + (alpha != 0.0 ? alpha * dr[x] : 0.0);
            step = inv[x] < 0.0 ? scaled : step;
            // Kept for the next smoothing step, which repeats a share of it.
            dr[x] = step;
            zr[x] = (in ? in[x] : 0.0) + step;
        }
    });
}

// Sets t = b - A * z and leaves the row sums of the bordering row times z in partial. It runs
// before the bordering unknown is known, so that column is absent. For the plane the sums lack the
// factor 1 / pixels_, which CycleAt applies.
void WeightedFitMultigrid::Residual(int index, const double* b, const double* z, double* t) {
    Level& level = *levels_[static_cast<size_t>(index)];
    const bool isPlane = index == 0;
    const int W = level.width;
    ForRows(level, [&](int y) {
        double* out = Scratch();
        const size_t row0 = static_cast<size_t>(y) * W;
        ApplyRow(level, z, y, out, out + width_ + kPadding);
        double sum = 0.0;
        for (int x = 0; x < W; ++x) {
            t[row0 + x] = b[row0 + x] - out[x];
            sum += (isPlane ? 1.0 : level.e[row0 + x]) * z[row0 + x];
        }
        level.partial[static_cast<size_t>(y)] = sum;
    });
}

// Applies the transpose of Prolong's transfer, first along y into a scratch row, then along x.
// Gathering by the transposed lists means each thread writes only its own coarse rows, with no
// clashes.
void WeightedFitMultigrid::Restrict(int index, const double* t, double* coarseRhs) {
    const Level& fine = *levels_[static_cast<size_t>(index)];
    const Level& coarse = *levels_[static_cast<size_t>(index) + 1];
    const int W = fine.width, Wc = coarse.width;
    // The coarse rows are shared out as the fine level shares its own.
    auto body = [&](int Y) {
        double* row = Scratch();
        std::fill(row, row + W, 0.0);
        for (int s = fine.py.TransposedBegin(Y); s < fine.py.TransposedBegin(Y + 1); ++s) {
            const double weight = fine.py.TransposedWeight(s);
            const double* in = t + static_cast<size_t>(fine.py.TransposedRow(s)) * W;
            for (int x = 0; x < W; ++x) row[x] += weight * in[x];
        }
        double* out = coarseRhs + static_cast<size_t>(Y) * Wc;
        for (int X = 0; X < Wc; ++X) {
            double sum = 0.0;
            for (int s = fine.px.TransposedBegin(X); s < fine.px.TransposedBegin(X + 1); ++s)
                sum += fine.px.TransposedWeight(s) * row[fine.px.TransposedRow(s)];
            out[X] = sum;
        }
    };
    ForRows(coarse, body);
}

// Adds the interpolated correction to z, so the smoothed iterate already there is kept.
void WeightedFitMultigrid::Prolong(int index, const double* coarseZ, double* z) {
    const Level& fine = *levels_[static_cast<size_t>(index)];
    const Level& coarse = *levels_[static_cast<size_t>(index) + 1];
    const int W = fine.width, Wc = coarse.width;
    ForRows(fine, [&](int y) {
        double* row = Scratch();
        std::fill(row, row + Wc, 0.0);
        for (int k = 0; k < fine.py.Count(y); ++k) {
            const double weight = fine.py.Weight(y, k);
            const double* in = coarseZ + static_cast<size_t>(fine.py.Column(y, k)) * Wc;
            for (int X = 0; X < Wc; ++X) row[X] += weight * in[X];
        }
        double* out = z + static_cast<size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
            double sum = 0.0;
            for (int k = 0; k < fine.px.Count(x); ++k) sum += fine.px.Weight(x, k) * row[fine.px.Column(x, k)];
            out[x] += sum;
        }
    });
}

// Runs one V-cycle from a zero start at this level and writes the result to zOut, whose old
// contents do not matter. level.rho must be set beforehand.
void WeightedFitMultigrid::CycleAt(int index, const double* b, double* zOut) {
    Level& level = *levels_[static_cast<size_t>(index)];
    const size_t n = level.pixels;
    if (static_cast<size_t>(index) + 1 == levels_.size()) {
        Once([&] {
            std::copy(b, b + n, coarsestRhs_.begin());
            coarsestRhs_[n] = level.rho;
            // If the solve fails, a zero correction is passed up and the cycle amounts to
            // smoothing alone.
            if (!coarsest_.Solve(coarsestRhs_.data(), coarsestRhs_.data()))
                std::fill(coarsestRhs_.begin(), coarsestRhs_.end(), 0.0);
            std::copy(coarsestRhs_.begin(), coarsestRhs_.begin() + static_cast<ptrdiff_t>(n), zOut);
            // The bordering unknown is not interpolated: this one value serves all finer levels on
            // the way up.
            dc_ = coarsestRhs_[n];
        });
        return;
    }
    // One thread takes the first small level and all below it while the others wait at the end of
    // the construct. The flag makes the loops inside run plainly, since work-sharing may not be
    // nested here.
    if (level.serial && !tSerial) {
#pragma omp single
        {
            tSerial = true;
            CycleAt(index, b, zOut);
            tSerial = false;
        }
        return;
    }
    Level& coarse = *levels_[static_cast<size_t>(index) + 1];
    const int K = kSmoothingSteps;
    // The iterate after the first smoothing is in `held`, so that the last lands in zOut.
    double* held = K % 2 == 1 ? level.spare.data() : zOut;
    double* other = held == zOut ? level.spare.data() : zOut;
    const double* previous = nullptr;
    for (int step = 0; step < K; ++step) {
        double* target = (K - 1 - step) % 2 == 0 ? held : other;
        Smooth(index, step, step == 0, b, 0.0, previous, target);
        previous = target;
    }
    Residual(index, b, held, level.t.data());
    Once([&] {
        const double ez = SumPartials(level);
        // The coarse level has to supply what the smoothed iterate still misses of the constraint;
        // a single number needs no restriction.
        coarse.rho = level.rho - (index == 0 ? ez / static_cast<double>(pixels_) : ez);
    });
    Restrict(index, level.t.data(), coarse.rhs.data());
    CycleAt(index + 1, coarse.rhs.data(), coarse.z.data());
    Prolong(index, coarse.z.data(), held);
    // Read after the recursion, whose barriers have published the value from the coarsest solve.
    const double dc = dc_;
    previous = held;
    // The same coefficients run again from the first, whose zero alpha discards the direction left
    // by the earlier smoothing.
    for (int step = 0; step < K; ++step) {
        double* target = (K - 1 - step) % 2 == 0 ? zOut : level.spare.data();
        if (target == previous) target = target == zOut ? level.spare.data() : zOut;
        Smooth(index, step, false, b, dc, previous, target);
        previous = target;
    }
}

// Takes a residual scaled as Apply and ScaleRows leave it, pixels_ + 1 values, and writes the
// correction in the same layout.
void WeightedFitMultigrid::Cycle(const double* r, double* z) {
    Level& plane = *levels_[0];
    const int W = width_;
    // The rows scaled back to the system's own.
    ForRows(plane, [&](int y) {
        const size_t row0 = static_cast<size_t>(y) * W;
        for (int x = 0; x < W; ++x) plane.rhs[row0 + x] = r[row0 + x] / std::fabs(plane.invDiag[row0 + x]);
    });
    // The constraint row was never scaled, so it is taken as it is, before CycleAt reads it.
    Once([&] { plane.rho = r[pixels_]; });
    CycleAt(0, plane.rhs.data(), z);
    Once([&] { z[pixels_] = dc_; });
}
