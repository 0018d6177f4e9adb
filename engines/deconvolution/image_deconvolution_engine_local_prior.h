// The frequency-domain deconvolution engine with a local prior: inside a smooth-region map the
// gradients of the result are pulled towards those of the observed plane (weight localWeight),
// which suppresses ringing in flat areas. Everything else is the base engine's scheme; only the
// per-pixel gradient step differs: with R = localWeight / beta and m the map value,
//   u = g + R m o,  w = max((u - 1/beta) / (1 + R m), 0) for u >= 0,
//                   w = min((u + 1/beta) / (1 + R m), 0) otherwise,
// the exact minimiser of |w| + (beta/2)(w - g)^2 + (localWeight m / 2)(w - o)^2.
//
// SetInput computes the observed gradients and recomputes the map from the new plane with the
// stored parameters (window, threshold, disk; margins of three kernel sizes), so a map given by
// SetSmoothRegionMap lasts until the next SetInput. The parameters start at zero, which gives
// an empty map and no local prior, until SetLocalPriorParameters or ComputeSmoothRegionMap.
#pragma once

#include <cstddef>

#include "engines/deconvolution/image_deconvolution_engine.h"

class CImageDeconvolutionEngineLocalPrior : public CImageDeconvolutionEngine {
public:
    CImageDeconvolutionEngineLocalPrior();
    ~CImageDeconvolutionEngineLocalPrior() override;

    // Base SetInput, then (for a non-null plane) observed gradients and a new map.
    int SetInput(const double* plane) override;
    // As SetInput, with the map copied from the caller instead of computed: a map that SetInput
    // made earlier for the same plane, kernel size and parameters, so the result is the same
    // and the map's cost is paid once for a plane deconvolved several times. -1 for a null
    // plane or map.
    int SetInputWithSmoothRegionMap(const double* plane, const double* map);
    // Copies a width * height map (any values) and the weight; -1 for a null map.
    int SetSmoothRegionMap(const double* map, double localWeight) override;
    // Stores the parameters and computes the map from the current plane; without a plane the
    // map is all zero and the result -1.
    int ComputeSmoothRegionMap(double localWeight, int windowWidth, int windowHeight, double varianceThreshold,
                               int structuringSize) override;
    // Stores the parameters for the next SetInput; computes nothing.
    int SetLocalPriorParameters(double localWeight, int windowWidth, int windowHeight, double varianceThreshold,
                                int structuringSize) override;

    // The gradient step of one component, odd in u: computed on |u| with the sign restored.
    static inline double LocalPriorStep(double g, double o, double m, double weight, double beta) {
        const double rm = weight / beta * m;
        const double u = g + rm * o;
        const double sign = u >= 0.0 ? 1.0 : -1.0;
        const double magnitude = sign * u;
        const double s = (magnitude - 1.0 / beta) / (1.0 + rm);
        const double positive = s > 0.0 ? s : 0.0;
        return sign * positive;
    }

    double* smoothMap;
    double localWeight;
    double* observedGradX;
    double* observedGradY;
    int windowWidth;
    int windowHeight;
    double varianceThreshold;
    int structuringSize;

protected:
    void ShrinkGradientRow(std::size_t first, int n, double beta, double* gx, double* gy) override;
    bool AllocateMap();

private:
    // Base SetInput and, for a non-null plane, the observed gradients.
    int SetPlaneAndGradients(const double* plane);
};
