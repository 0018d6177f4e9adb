/*
 * Deconvolves one picture repeatedly with a growing blur strength and saves one picture per step.
 * The input and output buffers are allocated once and serve all steps; each step starts again from
 * the unchanged input, so no result feeds the next. The first failure ends the sweep, and the
 * pictures of earlier steps stay on disk.
 */
#include "spatially_varying/lens_distortion_tester.h"

#include <cstdio>
#include <cstring>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "spatially_varying/lens_distortion.h"

int CLensDistortionTester::RunStrengthSweep() {
    int width = 0, height = 0, channels = 0;
    MallocArray<double> input(CMySimpleImageIO::LoadImagePlanes(kInputName, &width, &height, &channels));
    if (!input) {
        std::printf("Cannot open file %s\n", kInputName);
        return kSweepUnreadable;
    }
    std::printf("Image loaded [%d x %d x %d].\n", width, height, channels);
    const size_t count = static_cast<size_t>(width) * height * channels;
    MallocArray<double> output = AllocateMallocArray<double>(count);
    if (!output) {
        std::printf("Not enough memory for the output of %s.\n", kInputName);
        return kSweepFailed;
    }
    std::memset(output.get(), 0, count * sizeof(double));
    for (int i = 1; i <= kSweepSteps; ++i) {
        // Runs from 0.25 at i = 1 to 1.7 at i = 30.
        const double strength = 0.05 * i + 0.2;
        std::printf("Testing weight %1.4f...\n", strength);
        if (CLensDistortion::DeconvolveSparse(input.get(), output.get(), width, height, channels, strength) != 0) {
            std::printf("The deconvolution at strength %1.4f failed.\n", strength);
            return kSweepFailed;
        }
        // 64 characters suffice: step 1 gives "lens/lensTest_001.png", 21 characters and the
        // terminator.
        char name[64];
        std::snprintf(name, sizeof name, kOutputPattern, i);
        if (CMySimpleImageIO::SaveImagePlanesA(output.get(), width, height, channels, name) != 0) {
            std::printf("Cannot save %s\n", name);
            return kSweepFailed;
        }
    }
    return kSweepOk;
}
