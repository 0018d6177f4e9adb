/*
 * Smooths each channel of a planar picture by a surface fit under one constant weight. Denoise
 * checks the sizes, prepares a local fit object once and then runs it over the channels in order,
 * passing on any error code of the fit unchanged.
 */
#include "engines/noise/my_noise_remover_surface_fitting.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/weighted_surface_fit.h"

CMyNoiseRemoverSurfaceFitting::~CMyNoiseRemoverSurfaceFitting() = default;

int CMyNoiseRemoverSurfaceFitting::Denoise(const double* input, double* output, int width, int height, int channels,
                                           double weight) {
    if (!input || !output || width < 1 || height < 1 || channels < 1) {
        std::printf("Surface-fitting denoiser refused: a null image or a size below 1.\n");
        return -1;
    }
    // The product is taken in long long before it is compared: 50000 x 50000 gives 2500000000,
    // above INT_MAX, and is refused.
    if (static_cast<long long>(width) * height > INT_MAX) {
        std::printf("Surface-fitting denoiser refused: a %d x %d plane is too large.\n", width, height);
        return -1;
    }
    WeightedSurfaceFit fit;
    try {
        // The weight map is freed at the end of the try block, before the first Fit, so Prepare
        // must be finished with it when it returns.
        const std::vector<double> weights(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), weight);
        if (const int prepared = fit.Prepare(weights.data(), width, height)) return prepared;
    } catch (const std::bad_alloc&) {
        std::printf("Surface-fitting denoiser failed: out of memory.\n");
        return -4;
    }
    const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (int c = 0; c < channels; ++c)
        if (const int fitted = fit.Fit(input + c * plane, output + c * plane)) return fitted;
    return 0;
}
