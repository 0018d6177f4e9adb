/*
 * Smooths a planar image one channel at a time: each round fills a fresh record with that
 * channel's planes of input, guide and output and runs the fast cross bilateral filter on it,
 * stopping at the first failure.
 */
#include "engines/deconvolution/bilateral_filtering_agent.h"

#include <cstddef>

#include "foundation/my_bilateral_filtering.h"

int CBilateralFilteringAgent::Filter(const double* input, const double* guide, double* output, int width, int height,
                                     int channels, double spare1, double sigmaSpatial, double spare2,
                                     double sigmaRange) {
    if (!input || !guide || !output || width < 1 || height < 1 || channels < 1) return -1;
    const size_t plane = static_cast<size_t>(width) * height;
    for (int c = 0; c < channels; ++c) {
        BilateralFilterParams p{};
        p.input = input + c * plane;
        p.guide = guide + c * plane;
        p.output = output + c * plane;
        p.width = width;
        p.height = height;
        p.unitScale = 1.0;
        p.sigmaSpatial = sigmaSpatial;
        p.sigmaRange = sigmaRange;
        p.spare1 = spare1;
        p.spare2 = spare2;
        // Channels before the failing one have already been through the filter by then.
        if (int failed = CMyBilateralFiltering::FilterCrossFast(&p)) return failed;
    }
    return 0;
}
