#include "engines/deconvolution/image_deconvolution_engine_natural_prior.h"

#include <cmath>

CImageDeconvolutionEngineNaturalPrior::CImageDeconvolutionEngineNaturalPrior()
    : priorA(0.0), priorSlope(0.0), priorThreshold(0.0), priorOffset(0.0) {}

int CImageDeconvolutionEngineNaturalPrior::SetNaturalPriorParameters(double a, double threshold, double slope) {
    priorA = a;
    priorThreshold = threshold;
    priorSlope = slope;
    priorOffset = threshold * slope - threshold * (a * threshold);
    return 0;
}

namespace {

constexpr int kChunk = 64;

// One component of a row: w[i] = step(w[i], o[i], v = map[i] * r); no map means v = 0, o = 0.
//
// Shortcut: where v = 0 and |g| <= 0.9 T the linear candidate always wins. With v = 0 and
// a >= 0 the quadratic candidate is Q = T, whose energy is (T - |g|)^2 + k T / beta (a T^2 + b =
// k T), while the linear one has energy at most k |g| / beta <= 0.9 k T / beta; a T <= k keeps
// the rounding of a T^2 + b far below that 10 % gap. There the step is computed as the linear
// candidate alone, with the same operations, so the result is bit for bit the full step's.
// Compiled for AVX2 and for plain x86-64 (picked at load time); without FMA both give the same bits.
__attribute__((target_clones("avx2", "default"))) void NaturalRow(double* __restrict w, const double* __restrict o,
                                                                  const double* __restrict map, int n, double r,
                                                                  double beta, double a, double k, double t, double b) {
    const bool shortcut = a >= 0.0 && k > 0.0 && t > 0.0 && a * t <= k && std::isfinite(a) && std::isfinite(k) &&
                          std::isfinite(t) && std::isfinite(beta);
    const double bound = 0.9 * t;
    const double kb = k / beta;
    for (int start = 0; start < n; start += kChunk) {
        const int end = n - start < kChunk ? n : start + kChunk;
        bool fast = shortcut;
        if (fast) {
            // Integer counts vectorise where floating-point reductions would not; NaN counts as large.
            int outside = 0;
            for (int i = start; i < end; ++i) outside += (w[i] <= bound && w[i] >= -bound) ? 0 : 1;
            if (map)
                for (int i = start; i < end; ++i) outside += map[i] != 0.0 ? 1 : 0;
            fast = outside == 0;
        }
        if (fast) {
            for (int i = start; i < end; ++i) {
                const double sign = w[i] >= 0.0 ? 1.0 : -1.0;
                const double s = sign * w[i] - kb;
                const double positive = s > 0.0 ? s : 0.0;
                w[i] = sign * (positive < t ? positive : t);
            }
        } else if (map && o) {
            for (int i = start; i < end; ++i)
                w[i] =
                    CImageDeconvolutionEngineNaturalPrior::NaturalPriorStep(w[i], o[i], map[i] * r, beta, a, k, t, b);
        } else {
            for (int i = start; i < end; ++i)
                w[i] = CImageDeconvolutionEngineNaturalPrior::NaturalPriorStep(w[i], 0.0, 0.0, beta, a, k, t, b);
        }
    }
}

}  // namespace

void CImageDeconvolutionEngineNaturalPrior::ShrinkGradientRow(std::size_t first, int n, double beta, double* gx,
                                                              double* gy) {
    const double r = localWeight / beta;
    const bool local = smoothMap && observedGradX && observedGradY;
    const double* m = local ? smoothMap + first : nullptr;
    NaturalRow(gx, local ? observedGradX + first : nullptr, m, n, r, beta, priorA, priorSlope, priorThreshold,
               priorOffset);
    NaturalRow(gy, local ? observedGradY + first : nullptr, m, n, r, beta, priorA, priorSlope, priorThreshold,
               priorOffset);
}
