// What the super-resolution benchmarks share: a textured colour picture (as planes and as a
// picture of the imaging layer), a guard that silences the engines' per-call console lines, the
// mean time of a call, and the numerical work of one round of the resampled-luminance engines.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/support/quiet_stdout.h"
#include "engines/super_resolution/sr_resampled_luma_engine.h"
#include "platform/imaging/picture.h"

// Three planes of width x height in [0, 1] with edges, stripes and smooth shading.
inline std::vector<double> TexturedColourPlanes(int width, int height) {
    std::vector<double> v(static_cast<size_t>(width) * height * 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                v[(static_cast<size_t>(c) * height + y) * width + x] = 0.5 + 0.2 * std::sin(0.11 * x + 0.05 * y + c) +
                                                                       0.15 * std::cos(0.07 * x * std::sin(0.013 * y)) +
                                                                       ((x / 37 + y / 29 + c) % 2 ? 0.1 : -0.1);
    return v;
}

inline imaging::Picture TexturedColourPicture(int width, int height) {
    const std::vector<double> planes = TexturedColourPlanes(width, height);
    const size_t n = static_cast<size_t>(width) * height;
    imaging::Picture picture;
    picture.Create24(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            auto byte = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 1 ? 255 : v * 255); };
            picture.SetPixel(x, y, {byte(planes[i]), byte(planes[n + i]), byte(planes[2 * n + i])});
        }
    return picture;
}

// Mean seconds of one call of run over a few calls.
template <class Run>
double MeanSeconds(Run run, int calls = 5) {
    run();  // warm the caches and the plan
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Mean seconds of the numerical work of one round of a resampled-luminance engine on its
// current estimate: the deconvolution at weight (input transform and inner iterations) and the
// re-blur by the blur model. Leaves the estimate changed.
inline double LumaRoundSeconds(CSRResampledLumaEngine& engine, double weight) {
    return MeanSeconds(
        [&] {
            engine.deconvolver->SetInput(engine.estimate);
            engine.deconvolver->Deconvolve(weight);
            engine.sharpener->Blur(engine.deconvolver->GetResult(), engine.estimate);
        },
        3);
}
