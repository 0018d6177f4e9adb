/*
 * Minimises a quadratic term plus an absolute-value penalty on two linear transforms of x,
 * alternating between shrinking the transformed values and solving a linear system. An outer loop
 * doubles beta, which halves the shrink threshold, and a stage starts from the x the previous one
 * left. The iterate lives in a local vector and reaches the caller after the last stage, so a
 * failure leaves p->x unchanged.
 */
#include "foundation/l1_norm_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/continuation_schedule.h"
#include "foundation/dense_matrix_operations.h"
#include "foundation/soft_shrinkage.h"
#include "platform/dense_numerics/dense_lu.h"

namespace {

bool IsSquareOfOrder(const DenseMatrix* m, int n) { return m && m->data && m->rows == n && m->cols == n; }

int ReportSingular() {
    std::printf("Something's wrong in solving the linear system.\n");
    return -1;
}

}  // namespace

int CTWL1NormSolver::Solve(L1NormProblem* p) {
    if (!p || !p->normalMatrix || !p->rhs || !p->x) return -2;
    const int n = p->normalMatrix->cols;
    if (!IsSquareOfOrder(p->normalMatrix, n) || !IsSquareOfOrder(p->regularizerX, n) ||
        !IsSquareOfOrder(p->regularizerY, n))
        return -2;

    // The default is stored in the caller's record and is still there after the call.
    if (p->maxIterations < 0) p->maxIterations = 60;
    const ContinuationSchedule schedule = ContinuationSchedule::FromWeight(p->weight, 2097152.0);
    const double betaMax = schedule.betaMax;

    const size_t len = static_cast<size_t>(n), square = len * len;
    std::vector<double> s(square), syy(square), h(square);
    DenseMatrix sMatrix{s.data(), n, n}, syyMatrix{syy.data(), n, n};
    CTWDenseMatrix::ComputeNormalMatrix(p->regularizerX, &sMatrix);
    CTWDenseMatrix::ComputeNormalMatrix(p->regularizerY, &syyMatrix);
    // The sum goes back into s, which from here on covers both regularisers.
    DenseAddOp sum{&sMatrix, &syyMatrix, &sMatrix};
    CTWDenseMatrix::Add(&sum);

    std::vector<double> x(p->x, p->x + n), previous(len), zx(len), zy(len), tx(len), ty(len), v(len);
    // With betaMax below 4 no stage would run; x keeps its start value and the call succeeds.
    if (betaMax * 0.25 < 1.0) return 0;

    // 60 iterations give 10 rounds a stage; fewer than 6 give none, and x is returned as it came.
    const int rounds = p->maxIterations / 6;
    const double* normal = p->normalMatrix->data;
    dense_numerics::DenseLu lu;  // H = N + c S changes with beta only: one factorisation per stage
    // A betaMax of 16 gives the stages 1, 2 and 4.
    for (double beta = 1.0; beta <= betaMax * 0.25; beta *= 2.0) {
        if (rounds <= 0) break;
        const double c = schedule.Coupling(beta);
        const double tolerance = schedule.StageTolerance(beta, 6e-6);
        for (size_t i = 0; i < square; ++i) h[i] = normal[i] + c * s[i];
        if (!lu.Factor(n, h.data())) return ReportSingular();
        for (int round = 0; round < rounds; ++round) {
            DenseMatVecOp rx{p->regularizerX, MatrixOpAsStored, x.data(), zx.data()};
            DenseMatVecOp ry{p->regularizerY, MatrixOpAsStored, x.data(), zy.data()};
            CTWDenseMatrix::MultiplyVector(&rx);
            CTWDenseMatrix::MultiplyVector(&ry);
            // At beta 4 the threshold is 0.25: an entry of 1 becomes 0.75 and one of 0.1 becomes
            // 0.
            SoftShrink(zx.data(), len, 1.0 / beta);
            SoftShrink(zy.data(), len, 1.0 / beta);
            previous = x;

            DenseMatVecOp rxt{p->regularizerX, MatrixOpTransposed, zx.data(), tx.data()};
            DenseMatVecOp ryt{p->regularizerY, MatrixOpTransposed, zy.data(), ty.data()};
            CTWDenseMatrix::MultiplyVector(&rxt);
            CTWDenseMatrix::MultiplyVector(&ryt);
            for (size_t i = 0; i < len; ++i) v[i] = p->rhs[i] + c * (tx[i] + ty[i]);

            // A singular system leaves no meaningful iterate: stop and keep the start value.
            if (!lu.Solve(v.data(), x.data())) return ReportSingular();

            // Squared norms, as the solver has always compared them.
            const ChangeMeasure change = MeasureChange(x.data(), previous.data(), len);
            // Ends this stage only; the next beta continues from the current x.
            if (change.distanceSquared / change.normSquared < tolerance) break;
        }
    }
    std::copy(x.begin(), x.end(), p->x);
    return 0;
}
