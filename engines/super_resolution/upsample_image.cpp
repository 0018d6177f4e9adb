/*
 * Enlarges planar images of doubles by setting up a CSRImageEngine3 and running it once per call.
 * Two entry points give the engine the image as it is and drop the engine on return. The third
 * surrounds every channel with a smooth margin, enlarges the larger image and copies out the
 * centre, so that the borders of the enlarged plane fall outside the result. In that padded path
 * output is written by the last loop alone, and a failure on the way leaves it untouched.
 */
#include "engines/super_resolution/upsample_image.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/deconv_edge_padder.h"
#include "foundation/malloc_array.h"

namespace {

// A new engine set up for the sizes, or null with *status its failure.
std::unique_ptr<CSRImageEngine3> NewEngine(int width, int height, int channels, int factor, double sigma, double blend,
                                           int* status) {
    // The nothrow form turns a failed allocation into a status, which the callers return when they
    // get a null pointer.
    std::unique_ptr<CSRImageEngine3> engine(new (std::nothrow) CSRImageEngine3);
    if (!engine) {
        *status = kProjectionNoMemory;
        return nullptr;
    }
    *status = engine->InitializeDeconvolution(width, height, channels, factor, sigma, blend);
    if (*status < 0) return nullptr;
    return engine;
}

}  // namespace

int UpsampleImage(const double* input, double* output, int width, int height, int channels, int factor, double sigma,
                  double blend) {
    if (!input || !output) return kProjectionNotReady;
    int status = 0;
    std::unique_ptr<CSRImageEngine3> engine = NewEngine(width, height, channels, factor, sigma, blend, &status);
    if (!engine) return status;
    return engine->Upsample(input, output);
}

int UpsampleImageWithPasses(const double* input, double* output, int width, int height, int channels, int factor,
                            double sigma, int passes, double blend) {
    if (!input || !output) return kProjectionNotReady;
    int status = 0;
    std::unique_ptr<CSRImageEngine3> engine = NewEngine(width, height, channels, factor, sigma, blend, &status);
    if (!engine) return status;
    return engine->UpsampleWithDeconvolution(input, output, passes);
}

int UpsampleImageWithPadding(const double* input, double* output, int width, int height, int channels, int factor,
                             double sigma, int passes, double blend, CSRImageEngine3* engine) {
    if (!input || !output || width < 1 || height < 1 || channels < 1 || factor < 1) return kProjectionNotReady;
    // Written as a negated comparison so that a NaN is refused too. The upper bound keeps the
    // margin well inside an int: sigma 1e6 gives 4 * 3000000 = 12000000.
    if (!(sigma > 0.0) || !std::isfinite(sigma) || sigma > 1e6) return kProjectionNotReady;
    // Sigma 1.2 gives ceil(3.6) = 4 and so a margin of 16 pixels on each side.
    const int margin = 4 * static_cast<int>(std::ceil(3.0 * sigma));
    const std::size_t plane = static_cast<std::size_t>(width) * height;

    // Pad every channel; the padded planes are gathered channel after channel.
    MallocArray<double> padded;
    int paddedWidth = 0, paddedHeight = 0;
    for (int c = 0; c < channels; ++c) {
        EdgePadParams pad;
        CMyDeconvEdgePadder::ClearParams(&pad);
        pad.src = input + c * plane;
        pad.width = width;
        pad.height = height;
        pad.padX = pad.padY = margin;
        pad.overlapX = pad.overlapY = margin;
        const int status = CMyDeconvEdgePadder::PadSmooth(&pad);
        // Takes over the padder's array before the status is tested, so it is released on the
        // failure return as well as at the end of each turn of the loop.
        MallocArray<double> channel(pad.dst);
        if (status < 0) return status;
        // The padded size is read from the first result, so the gathering buffer can only be
        // allocated here; the later channels are padded with the same settings.
        if (c == 0) {
            paddedWidth = pad.outWidth;
            paddedHeight = pad.outHeight;
            padded = AllocateMallocArray<double>(static_cast<std::size_t>(paddedWidth) * paddedHeight * channels);
            if (!padded) return kProjectionNoMemory;
        }
        const std::size_t paddedPlane = static_cast<std::size_t>(paddedWidth) * paddedHeight;
        std::memcpy(padded.get() + c * paddedPlane, channel.get(), paddedPlane * sizeof(double));
    }

    // Holds an engine made here until the function returns. A caller's engine is reached through
    // the raw pointer only and is not deleted.
    std::unique_ptr<CSRImageEngine3> own;
    int status = 0;
    if (!engine) {
        own = NewEngine(paddedWidth, paddedHeight, channels, factor, sigma, blend, &status);
        if (!own) return status;
        engine = own.get();
    } else if (!engine->firstDeconvolver || engine->width != paddedWidth || engine->height != paddedHeight ||
               engine->channels != channels || engine->factor != factor) {
        status = engine->InitializeDeconvolution(paddedWidth, paddedHeight, channels, factor, sigma, blend);
        if (status < 0) return status;
    }

    const int bigWidth = factor * paddedWidth;
    const std::size_t bigPlane = static_cast<std::size_t>(bigWidth) * (static_cast<std::size_t>(factor) * paddedHeight);
    MallocArray<double> enlarged = AllocateMallocArray<double>(bigPlane * channels);
    if (!enlarged) return kProjectionNoMemory;
    status = engine->UpsampleWithDeconvolution(padded.get(), enlarged.get(), passes);
    if (status < 0) return status;

    const int outWidth = factor * width;
    const int outHeight = factor * height;
    const std::size_t outPlane = static_cast<std::size_t>(outWidth) * outHeight;
    // The margin is enlarged along with the picture: with margin 16 and factor 2, output pixel (0,
    // 0) comes from row 32, column 32 of the enlarged plane.
    const std::size_t offset = static_cast<std::size_t>(factor) * margin;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < outHeight; ++y)
            std::memcpy(output + c * outPlane + static_cast<std::size_t>(y) * outWidth,
                        enlarged.get() + c * bigPlane + (offset + y) * bigWidth + offset, outWidth * sizeof(double));
    return kProjectionOk;
}
