/*
 * Applies a natural-image prior to rows of gradients in place of the base engine's shrinkage. The
 * parameters are stored once, with an offset derived from them, and every row update passes them
 * to a per-value step. A local term joins in when the smooth map and both observed gradients are
 * present. The parameters start at zero, so they have to be set before a deconvolution that relies
 * on them.
 */
#include "engines/image_deconvolution_engine_natural_prior.h"


CImageDeconvolutionEngineNaturalPrior::CImageDeconvolutionEngineNaturalPrior()
    : priorA(0.0), priorSlope(0.0), priorThreshold(0.0), priorOffset(0.0) {}

int CImageDeconvolutionEngineNaturalPrior::SetNaturalPriorParameters(double a, double threshold, double slope) {
    priorA = a;
    priorThreshold = threshold;
    priorSlope = slope;
    // b = k t - a t^2, which makes a t^2 + b equal to k t at the threshold. With a = 2, t = 0.5
    // and k = 3 the offset is 1, and both sides are 1.5.
    priorOffset = threshold * slope - threshold * (a * threshold);
    return 0;
}

namespace {

// One component of a row: w[i] = step(w[i], o[i], v = map[i] * r); no map means v = 0, o = 0.
void NaturalRow(double* __restrict w, const double* __restrict o, const double* __restrict map, int n, double r,
                double beta, double a, double k, double t, double b) {
    // Tested once per row rather than once per value.
    if (map && o) {
        for (int i = 0; i < n; ++i)
            w[i] = CImageDeconvolutionEngineNaturalPrior::NaturalPriorStep(w[i], o[i], map[i] * r, beta, a, k, t, b);
    } else {
        for (int i = 0; i < n; ++i)
            w[i] = CImageDeconvolutionEngineNaturalPrior::NaturalPriorStep(w[i], 0.0, 0.0, beta, a, k, t, b);
    }
}

}  // namespace

void CImageDeconvolutionEngineNaturalPrior::ShrinkGradientRow(std::size_t first, int n, double beta, double* gx,
                                                              double* gy) {
    const double r = localWeight / beta;
    // All three planes are needed; if one is missing, both components drop the local term
    // together.
    const bool local = smoothMap && observedGradX && observedGradY;
    // The map and the observed gradients are whole planes and need the offset first, while gx and
    // gy already point at the row.
    const double* m = local ? smoothMap + first : nullptr;
    NaturalRow(gx, local ? observedGradX + first : nullptr, m, n, r, beta, priorA, priorSlope, priorThreshold,
               priorOffset);
    NaturalRow(gy, local ? observedGradY + first : nullptr, m, n, r, beta, priorA, priorSlope, priorThreshold,
               priorOffset);
}
