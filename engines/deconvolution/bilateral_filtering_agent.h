// Library entry point of edge-preserving smoothing: the cross bilateral filter (down-sampled
// grid) of every channel of a planar image, guided by the same channel of a guide image.
// spare1 and spare2 are carried into fields the filter does not read. 0, or the filter's failure.
#pragma once

class CBilateralFilteringAgent {
public:
    virtual ~CBilateralFilteringAgent() = default;

    static int Filter(const double* input, const double* guide, double* output, int width, int height, int channels,
                      double spare1, double sigmaSpatial, double spare2, double sigmaRange);
};
