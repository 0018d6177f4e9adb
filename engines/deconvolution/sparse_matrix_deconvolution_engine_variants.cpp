// The fixed-schedule deconvolution of the sparse-matrix engine and its two further solvers.
#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/continuation_schedule.h"
#include "foundation/image_differences.h"
#include "foundation/kernel_convolution.h"
#include "foundation/soft_shrinkage.h"

namespace {

// Compared with beta itself, so the stage at exactly 5000 would still run and the schedule's
// betaMax does not shorten the loop.
const double kFixedScheduleEnd = 5000.0;  // last beta of the fixed schedule, whatever the weight
const int kFixedScheduleCgSteps = 100;
// Lower bound for the halving search. From a step of 1, the 39th halving leaves about 1.8e-12 and
// goes on, the 40th leaves about 9.1e-13 and ends the search.
const double kSmallestStep = 1e-12;
// Tested on the gradient before each step, so a start that is already stationary is returned as it
// stands and the ratio of squared gradients further down has no zero divisor.
const double kGradientFloor = 1e-8;

using DifferenceOp = int (*)(const double* in, double* out, int width, int height);

// Gives a difference routine without a status the DifferenceOp signature. The status is always 0,
// so the checks in the shared solver cannot stop on these operators.
template <void (*Op)(const double*, double*, unsigned, int)>
int LoopDifference(const double* in, double* out, int width, int height) {
    Op(in, out, static_cast<unsigned>(width), height);
    return 0;
}

double Dot(const double* a, const double* b, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

// All that separates the two public solvers; the loop in SolveTvQuadraticCgWithRules is common.
// The two curvature forms give the same n when bx and by are the adjoints of dx and dy, apart from
// rounding. A new operator set has to keep that pairing, since the gradient applies bx and by to
// wx and wy as well.
struct CDeconvolutionEngine_Simple_GeneralSparseMatrix::CgVariantRules {
    DifferenceOp dx, bx, dy, by;  // forward and backward differences along x and y
    bool curvatureFromNorms;      // n = |Dx d|^2 + |Dy d|^2, otherwise d.(Bx Dx d + By Dy d)
    bool curvatureWeighted;       // step -gd / (2 (kk + r n)), otherwise -gd / (2 (kk + n))
    bool safeguarded;             // halve the step until the trial's measure does not rise
};

// Uses the step that leaves r out of the curvature. With r above 1 that step is longer than the
// minimiser along d, which is why this rule set also turns the safeguard on.
int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SolveTvQuadraticCgFilters(const double* b, const CsrMatrix* K,
                                                                               const double* wx, const double* wy,
                                                                               double r, int maxIter, const double* x0,
                                                                               double* x) {
    static const CgVariantRules rules = {ConvolveForwardDiffX,
                                         ConvolveBackwardDiffX,
                                         ConvolveForwardDiffY,
                                         ConvolveBackwardDiffYFft,
                                         false,
                                         false,
                                         true};
    return SolveTvQuadraticCgWithRules(rules, b, K, wx, wy, r, maxIter, x0, x);
}

// Weights the curvature by r, so each step is the minimiser of the quadratic along d, and it is
// taken without trial points or energy evaluations.
int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SolveTvQuadraticCgVariant(const double* b, const CsrMatrix* K,
                                                                               const double* wx, const double* wy,
                                                                               double r, int maxIter, const double* x0,
                                                                               double* x) {
    static const CgVariantRules rules = {LoopDifference<ComputeForwardDiffX>,
                                         LoopDifference<ComputeBackwardDiffX>,
                                         LoopDifference<ComputeForwardDiffY>,
                                         LoopDifference<ComputeBackwardDiffY>,
                                         true,
                                         true,
                                         false};
    return SolveTvQuadraticCgWithRules(rules, b, K, wx, wy, r, maxIter, x0, x);
}

int CDeconvolutionEngine_Simple_GeneralSparseMatrix::SolveTvQuadraticCgWithRules(const CgVariantRules& rules,
                                                                                 const double* b, const CsrMatrix* K,
                                                                                 const double* wx, const double* wy,
                                                                                 double r, int maxIter,
                                                                                 const double* x0, double* x) {
    // Product and TransposedProduct take no matrix argument and work on the engine's own one, so K
    // is accepted only when it is that same pointer; an equal copy is refused. x0 is left out of
    // the test because null is a valid value for it.
    if (!MatrixUsable() || K != matrix || !b || !wx || !wy || !x) return -1;
    const size_t n = static_cast<size_t>(width) * height;
    const int w = width, h = height;
    // Twelve planes of n doubles in one block, for example 60000 doubles for a 100 x 50 picture.
    // The block is a member, so two solves on one engine must not overlap in time, and the
    // pointers below hold only until the next resize.
    enum { kKtb, kC, kG, kD, kGNew, kKd, kKx, kKtKx, kT1, kT2, kT3, kTrial, kPlaneCount };
    variantPlanes_.resize(kPlaneCount * n);
    auto plane = [&](int i) { return variantPlanes_.data() + i * n; };
    double *ktb = plane(kKtb), *c = plane(kC), *g = plane(kG), *d = plane(kD), *gNew = plane(kGNew);
    double *kd = plane(kKd), *kx = plane(kKx), *ktkx = plane(kKtKx), *t1 = plane(kT1), *t2 = plane(kT2);
    double *t3 = plane(kT3), *trial = plane(kTrial);

    // t2 + t3 = Bx(Dx v) + By(Dy v).
    auto secondDifferences = [&](const double* v) {
        // t1 is scratch for both directions: bx has to consume it before dy overwrites it. The two
        // results stay apart in t2 and t3 and are added by the reader.
        int status = rules.dx(v, t1, w, h);
        if (status == 0) status = rules.bx(t1, t2, w, h);
        if (status == 0) status = rules.dy(v, t1, w, h);
        if (status == 0) status = rules.by(t1, t3, w, h);
        return status;
    };
    // out = 2 K^T K v - 2 K^T b + r (2 (Bx Dx v + By Dy v) - 2 c), c = Bx wx + By wy.
    auto gradient = [&](const double* v, double* out) {
        // Overwrites kx, ktkx, t1, t2 and t3. The energy and curvature helpers reuse some of the
        // same planes, so nothing may be carried in them from one helper call to the next.
        Product(v, kx);
        TransposedProduct(kx, ktkx);
        if (const int status = secondDifferences(v)) return status;
        for (size_t i = 0; i < n; ++i) out[i] = 2.0 * ktkx[i] - 2.0 * ktb[i] + r * (2.0 * (t2[i] + t3[i]) - 2.0 * c[i]);
        return 0;
    };
    // |Kv - b| + r (|Dx v - wx| + |Dy v - wy|), the safeguard's measure of a trial point.
    auto energy = [&](const double* v, double* value) {
        Product(v, kx);
        const double data = ComputeL2Distance(kx, b, static_cast<unsigned>(n));
        if (const int status = rules.dx(v, t1, w, h)) return status;
        const double alongX = ComputeL2Distance(t1, wx, static_cast<unsigned>(n));
        if (const int status = rules.dy(v, t1, w, h)) return status;
        const double alongY = ComputeL2Distance(t1, wy, static_cast<unsigned>(n));
        *value = data + r * (alongX + alongY);
        return 0;
    };
    auto curvature = [&](const double* v, double* value) {
        // The sum of squares cannot come out negative and needs two operator calls instead of
        // four; t1 can be reused because the first dot product is taken before dy runs.
        if (rules.curvatureFromNorms) {
            if (const int status = rules.dx(v, t1, w, h)) return status;
            const double alongX = Dot(t1, t1, n);
            if (const int status = rules.dy(v, t1, w, h)) return status;
            *value = alongX + Dot(t1, t1, n);
            return 0;
        }
        if (const int status = secondDifferences(v)) return status;
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) sum += v[i] * (t2[i] + t3[i]);
        *value = sum;
        return 0;
    };

    // K^T b and c depend only on b, wx and wy, which stay fixed during a solve, so they are
    // computed once and reused by every gradient.
    TransposedProduct(b, ktb);
    if (const int status = rules.bx(wx, c, w, h)) return status;
    if (const int status = rules.by(wy, t1, w, h)) return status;
    for (size_t i = 0; i < n; ++i) c[i] += t1[i];

    double* xk = x;
    // Without x0 the solve starts from the observed plane b. x0 may be the same buffer as x; the
    // copy is then skipped, as memcpy must not be given overlapping ranges.
    const double* start = x0 ? x0 : b;
    if (start != xk) std::memcpy(xk, start, sizeof(double) * n);
    if (const int status = gradient(xk, g)) return status;
    // The first direction is plain steepest descent; later ones mix in the previous direction.
    for (size_t i = 0; i < n; ++i) d[i] = -g[i];

    // The safeguard measures trials against the starting point, so no accepted step raises the
    // measure (a first step accepted against a mere upper bound lets the estimate run away when
    // the step, which leaves r out of the curvature, overshoots).
    double best = 0.0;
    if (rules.safeguarded) {
        if (const int status = energy(xk, &best)) return status;
    }
    for (int k = 0; k < maxIter; ++k) {
        // With maxIter 0, or with a gradient already below the floor, x is left equal to the start
        // and the result is still 0.
        if (ComputeL2Norm(g, static_cast<unsigned>(n)) < kGradientFloor) break;
        Product(d, kd);
        const double gd = Dot(g, d, n);
        const double kk = Dot(kd, kd, n);
        double bend = 0.0;
        if (const int status = curvature(d, &bend)) return status;
        // Setting the derivative along d to zero, gd + 2 alpha (kk + r n) = 0, gives the weighted
        // form. With gd = -32, kk = 3, n = 1 and r = 5 the weighted step is 32 / 16 = 2 and the
        // unweighted one 32 / 8 = 4.
        double alpha = -gd / (2.0 * (kk + (rules.curvatureWeighted ? r * bend : bend)));
        if (!std::isfinite(alpha)) break;  // a flat model along d: no step has a value

        bool lastStep = false;
        if (rules.safeguarded) {
            for (;;) {
                // Each trial is built from the unchanged xk, so a refused trial leaves no trace in
                // the estimate.
                for (size_t i = 0; i < n; ++i) trial[i] = xk[i] + alpha * d[i];
                double value = 0.0;
                if (const int status = energy(trial, &value)) return status;
                if (value <= best) {
                    best = value;
                    break;
                }
                alpha *= 0.5;
                // The negated comparison also ends the search for a negative step, at its first
                // refusal. At this point trial still holds the point of the step before this
                // halving, and that point is what gets copied.
                if (!(alpha >= kSmallestStep)) {  // take the last trial and end after this step
                    lastStep = true;
                    break;
                }
            }
            std::memcpy(xk, trial, sizeof(double) * n);
        } else {
            for (size_t i = 0; i < n; ++i) xk[i] += alpha * d[i];
        }

        if (const int status = gradient(xk, gNew)) return status;
        // Fletcher-Reeves ratio: squared norms of 1 after and 4 before the step keep a quarter of
        // the old direction. It needs both gradients, so the swap has to come after it and after
        // the update of d.
        const double beta = Dot(gNew, gNew, n) / Dot(g, g, n);
        for (size_t i = 0; i < n; ++i) d[i] = beta * d[i] - gNew[i];
        // Exchanges the two plane pointers, not their contents; the old gradient's plane receives
        // the next one.
        std::swap(g, gNew);
        if (lastStep) break;
    }
    return 0;
}

// Alternates two steps at each beta: shrink the gradients of x into wx and wy, then solve the
// quadratic for x with them fixed. The output plane is written only at the end, so an early error
// return leaves it untouched.
int CDeconvolutionEngine_Simple_GeneralSparseMatrix::DeconvolveFixedSchedule(double weight) {
    if (!MatrixUsable()) return -1;
    // A start of 0 or a factor of 1 or less would keep beta from passing the end value. The
    // negated form refuses NaN too.
    if (!(beta0 > 0.0) || !(betaFactor > 1.0)) return -2;
    const size_t n = static_cast<size_t>(width) * height;
    const ContinuationSchedule schedule = ContinuationSchedule::FromWeight(weight, betaMaxCap);
    betaMax = schedule.betaMax;
    // Integer division: 50 iterations give 25 passes per stage, while 0 or 1 give none and the
    // output is then a copy of the input.
    const int passes = iterations / 2;

    std::vector<double> x(input, input + n), xPrevious(n), wx(n), wy(n);
    // With beta0 1 and factor 2 the stages are 1, 2, 4 up to 4096, thirteen in all. A beta0 above
    // 5000 runs no stage and returns the input.
    for (double beta = beta0; beta <= kFixedScheduleEnd; beta *= betaFactor) {
        const double r = schedule.Coupling(beta);
        std::printf("beta - %f, gamma - %f\n", beta, r);
        const double stopLevel = schedule.StageTolerance(beta, tolerance);
        // The exact threshold for |w| + beta/2 (w - g)^2: beta 20 gives 0.05. It falls as beta
        // grows, so later stages keep smaller gradients.
        const double threshold = 1.0 / beta;
        for (int pass = 0; pass < passes; ++pass) {
            if (const int status = ConvolveForwardDiffX(x.data(), wx.data(), width, height)) return status;
            if (const int status = ConvolveForwardDiffY(x.data(), wy.data(), width, height)) return status;
            SoftShrink(wx.data(), n, threshold);
            SoftShrink(wy.data(), n, threshold);
            // The copy serves as the solver's starting point and as the reference for the relative
            // change below.
            xPrevious = x;
            if (const int status = SolveTvQuadraticCgFilters(input, matrix, wx.data(), wy.data(), r,
                                                             kFixedScheduleCgSteps, xPrevious.data(), x.data()))
                return status;
            // Ends this stage only; the next beta continues from the same x.
            if (RelativeChange(x.data(), xPrevious.data(), n) < stopLevel) break;
        }
    }
    std::memcpy(output, x.data(), sizeof(double) * n);
    return 0;
}
