// The surface-fitting denoiser: every channel plane replaced by its weighted smooth fit
// (foundation/weighted_surface_fit.h) under one constant weight at every pixel. The fit solves
// (B + weight I) x = weight * data with the bi-Laplacian B: a small weight smooths strongly, a
// large one stays close to the input. The weight map is the same for every channel, so the
// system is factorised once and solved once per channel.
//
// Denoise: input and output hold channels planes of width x height doubles; output may equal
// input. Results: 0; -1 (one message) for null images, a size or channel count below 1, or a
// weight that is negative or not finite; -2 for a weight of 0 (no data term, the surface is not
// determined) or a failed solve; -4 when memory is short. On failure output is left as it was
// for the channels not yet fitted.
#pragma once

class CMyNoiseRemoverSurfaceFitting {
public:
    virtual ~CMyNoiseRemoverSurfaceFitting();

    static int Denoise(const double* input, double* output, int width, int height, int channels, double weight);
};
