// The local-prior engine with a two-piece prior on the gradients in place of the absolute
// value: slope * |t| up to |t| = threshold, a * t^2 + offset beyond it (offset = threshold *
// slope - a * threshold^2 keeps it continuous). With the parameters the drivers pass (0.0001,
// 0.5, 1.0) large gradients (true edges) are hardly shrunk at all.
//
// The gradient step of one component, with v = m * localWeight / beta, u = g + v o, d = 1 + v:
// the linear candidate L = clamp((u -+ slope/beta) / d) to [0, threshold] (sign of u), the
// quadratic candidate Q = u / (2a + d) pushed out to at least threshold in magnitude, and the
// one of lower energy
//   E_lin  = (L - g)^2 + slope |L| / beta   + v (L - o)^2,
//   E_quad = (Q - g)^2 + (a Q^2 + offset) / beta + v (Q - o)^2,
// ties going to L. The prior parameters start at zero until SetNaturalPriorParameters.
#pragma once

#include <cstddef>

#include "engines/deconvolution/image_deconvolution_engine_local_prior.h"

class CImageDeconvolutionEngineNaturalPrior : public CImageDeconvolutionEngineLocalPrior {
public:
    CImageDeconvolutionEngineNaturalPrior();

    int SetNaturalPriorParameters(double a, double threshold, double slope) override;

    double priorA;
    double priorSlope;
    double priorThreshold;
    double priorOffset;

    // The gradient step of one component (gradient g, observed gradient o, v = map * localWeight
    // / beta), written with selects only so that the row loops vectorise.
    static inline double NaturalPriorStep(double g, double o, double v, double beta, double a, double k, double t,
                                          double b) {
        // Both candidates are odd in u: work with |u| and restore the sign of u at the end.
        const double u = g + v * o;
        const double d = 1.0 + v;
        const double sign = u >= 0.0 ? 1.0 : -1.0;
        const double magnitude = sign * u;
        const double s = (magnitude - k / beta) / d;
        const double positive = s > 0.0 ? s : 0.0;
        const double linearMagnitude = positive < t ? positive : t;
        const double q = magnitude / (2.0 * a + d);
        const double quadraticMagnitude = q > t ? q : t;
        const double linear = sign * linearMagnitude;
        const double quadratic = sign * quadraticMagnitude;
        const double el = linear - g, eo = linear - o;
        const double ql = quadratic - g, qo = quadratic - o;
        const double energyLinear = el * el + k * linearMagnitude / beta + v * (eo * eo);
        const double energyQuadratic = ql * ql + (a * (quadratic * quadratic) + b) / beta + v * (qo * qo);
        return energyLinear <= energyQuadratic ? linear : quadratic;
    }

protected:
    void ShrinkGradientRow(std::size_t first, int n, double beta, double* gx, double* gy) override;
};
