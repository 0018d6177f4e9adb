/*
 * Brings planar images into a shape that a circular deconvolution can handle, then cuts the wanted
 * window back out. Both functions share one parameter struct but use it differently: padding
 * allocates target and fills in its sizes, while cropping relies on a target buffer and sizes the
 * caller has already set. For a round trip, the deconvolved planes become the source of the crop
 * and the original size its target size. Padding changes the struct only on success, so a failure
 * leaves the caller nothing to free.
 */
#include "engines/deconvolution/deconvolution_servant.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/deconv_edge_padder.h"
#include "foundation/malloc_array.h"

int CDeconvolutionServant::PadForDeconvolution(DeconvPadParams* p) {
    if (!p || !p->source || p->sourceWidth < 1 || p->sourceHeight < 1 || p->channels < 1) return -1;
    const int w = p->sourceWidth, h = p->sourceHeight;
    // Adds one to odd sizes only: 5 x 4 becomes 6 x 4.
    const int evenW = w + (w & 1), evenH = h + (h & 1);
    const size_t evenPlane = static_cast<size_t>(evenW) * evenH, sourcePlane = static_cast<size_t>(w) * h;
    MallocArray<double> even = AllocateMallocArray<double>(evenPlane * p->channels);
    if (!even) {
        std::printf("Not enough memory to pad a %d x %d image.\n", w, h);
        return -4;
    }
    for (int c = 0; c < p->channels; ++c) {
        const double* src = p->source + c * sourcePlane;
        double* dst = even.get() + c * evenPlane;
        for (int y = 0; y < evenH; ++y) {
            // For an odd height the extra row y == h reads row h - 1 again; without the clamp it
            // would read past the channel.
            const double* row = src + static_cast<size_t>(y < h ? y : h - 1) * w;
            double* out = dst + static_cast<size_t>(y) * evenW;
            std::memcpy(out, row, sizeof(double) * w);
            if (evenW > w) out[w] = row[w - 1];
        }
    }
    if (!p->edgePadding) {
        p->target = even.release();
        p->targetWidth = evenW;
        p->targetHeight = evenH;
        return 0;
    }

    if (p->kernelWidth < 1 || p->kernelHeight < 1) return -1;
    // Two kernel sizes on either side make four: an even width of 640 with a kernel 15 wide gives
    // 700. The sums are 64-bit, and the limit below keeps the later casts to int exact.
    const int64_t paddedW = static_cast<int64_t>(evenW) + 4 * static_cast<int64_t>(p->kernelWidth);
    const int64_t paddedH = static_cast<int64_t>(evenH) + 4 * static_cast<int64_t>(p->kernelHeight);
    if (paddedW * paddedH > INT32_MAX) {
        std::printf("Cannot pad a %d x %d image for a %d x %d kernel: too large.\n", w, h, p->kernelWidth,
                    p->kernelHeight);
        return -1;
    }
    const size_t paddedPlane = static_cast<size_t>(paddedW * paddedH);
    MallocArray<double> padded = AllocateMallocArray<double>(paddedPlane * p->channels);
    if (!padded) {
        std::printf("Not enough memory to pad a %d x %d image.\n", w, h);
        return -4;
    }
    // The channels are padded one after another: the padder keeps the strip fits of this geometry,
    // so the first channel prepares them and the others only solve (the fits spread their own work
    // over the threads).
    for (int c = 0; c < p->channels; ++c) {
        EdgePadParams pad{};
        pad.src = even.get() + c * evenPlane;
        pad.width = evenW;
        pad.height = evenH;
        pad.padX = 2 * p->kernelWidth;
        pad.padY = 2 * p->kernelHeight;
        pad.overlapX = p->kernelWidth;
        pad.overlapY = p->kernelHeight;
        // The padder reports its own failures; it runs out of memory quietly only by throwing.
        int status = 0;
        try {
            status = CMyDeconvEdgePadder::PadSmooth(&pad);
        } catch (const std::bad_alloc&) {
            std::printf("Not enough memory to pad a %d x %d image.\n", w, h);
            return -4;
        }
        // Owning pad.dst before the status is tested frees it on the failure path too.
        MallocArray<double> channel(pad.dst);
        if (status != 0) return status;
        std::memcpy(padded.get() + c * paddedPlane, channel.get(), sizeof(double) * paddedPlane);
    }
    p->target = padded.release();
    p->targetWidth = static_cast<int>(paddedW);
    p->targetHeight = static_cast<int>(paddedH);
    return 0;
}

int CDeconvolutionServant::CropDeconvolved(DeconvPadParams* p) {
    if (!p || !p->source || !p->target || p->targetWidth < 1 || p->targetHeight < 1 ||
        p->targetWidth > p->sourceWidth || p->targetHeight > p->sourceHeight || p->channels < 1)
        return -1;
    // Halving finds the border again: width 5 with kernel width 3 was padded to 6 + 12 = 18, and
    // (18 - 5) / 2 = 6 skips exactly the 2 * 3 border columns. The odd column left over falls on
    // the right, where the repeated one lies.
    const int x0 = (p->sourceWidth - p->targetWidth) / 2, y0 = (p->sourceHeight - p->targetHeight) / 2;
    const size_t sourcePlane = static_cast<size_t>(p->sourceWidth) * p->sourceHeight;
    const size_t targetPlane = static_cast<size_t>(p->targetWidth) * p->targetHeight;
    for (int c = 0; c < p->channels; ++c)
        for (int y = 0; y < p->targetHeight; ++y)
            std::memcpy(p->target + c * targetPlane + static_cast<size_t>(y) * p->targetWidth,
                        p->source + c * sourcePlane + static_cast<size_t>(y0 + y) * p->sourceWidth + x0,
                        sizeof(double) * p->targetWidth);
    return 0;
}
