/*
 * Runs a command-line tool that fits a smooth surface to a picture under per-pixel weights and
 * saves the result. The arguments are checked first, then picture and mask are loaded, compared in
 * size and the mask scaled by the weight. Each channel is then fitted on its own, and the fitter
 * is prepared again only when the weight plane changes. A failure at any step ends the run with
 * -1.
 */
#include "engines/deconvolution/surface_fitting_agent.h"

#include <algorithm>
#include <cstdio>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/weighted_surface_fit.h"

int CSurfaceFittingAgent::RunSurfaceFittingTool(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kSurfaceFittingArguments, argc, argv)) return -1;
    int width = 0, height = 0, channels = 0;
    MallocArray<double> image(CMySimpleImageIO::LoadImagePlanes(argv[1], &width, &height, &channels));
    if (!image) {
        std::printf("Cannot open file %s\n", argv[1]);
        return -1;
    }
    int maskWidth = 0, maskHeight = 0, maskChannels = 0;
    MallocArray<double> mask(CMySimpleImageIO::LoadImagePlanes(argv[2], &maskWidth, &maskHeight, &maskChannels));
    if (!mask) {
        std::printf("Cannot open file %s\n", argv[2]);
        return -1;
    }
    // Only the sizes must agree. The channel counts may differ, which the choice of weight plane
    // below handles.
    if (maskWidth != width || maskHeight != height) {
        std::printf("The mask %s is %d x %d, but the picture %s is %d x %d.\n", argv[2], maskWidth, maskHeight, argv[1],
                    width, height);
        return -1;
    }
    const double weight = values.Number(4);
    const size_t plane = static_cast<size_t>(width) * height;
    // The mask is scaled in place before the fits, so the planes compared and prepared below
    // already hold the final weights.
    for (size_t i = 0; i < plane * maskChannels; ++i) mask[i] *= weight;
    MallocArray<double> output = AllocateMallocArray<double>(plane * channels);
    if (!output) return -1;
    // Each channel is the weighted fit under its weight plane; the planes of one weight map (a
    // one-channel mask, or a colour mask whose planes are equal) share one preparation.
    WeightedSurfaceFit fit;
    const double* prepared = nullptr;
    for (int c = 0; c < channels; ++c) {
        const double* weights = mask.get() + (maskChannels == channels ? c * plane : 0);
        // Only the plane prepared last is compared. A one-channel mask on a colour picture
        // prepares once for three fits; mask planes A, A, B prepare twice, and A, B, A three
        // times. The pointer test spares the element comparison when the plane is the same one.
        if (!prepared || (weights != prepared && !std::equal(weights, weights + plane, prepared))) {
            if (fit.Prepare(weights, width, height) != 0) return -1;  // the fitter says why
            prepared = weights;
        }
        if (fit.Fit(image.get() + c * plane, output.get() + c * plane) != 0) return -1;
    }
    // The saves print their own message when they fail.
    const int saved = channels == 3
                          ? CMySimpleImageIO::SaveImagePlanesA(output.get(), width, height, 3, argv[3])
                          : CMySimpleImageIO::SaveGrayImageA(output.get(), width, height, argv[3], kGraySavePlain);
    return saved < 0 ? -1 : 0;
}
