/*
 * Tests the surface filler by blanking the inside of a picture's red plane and letting the filler
 * rebuild it from the border. The mask, the cleared source and the rectangle in the parameters all
 * derive from kFrame and must describe the same border. The mask is saved before the fit and the
 * result after it, so the mask image remains for inspection even when the fit fails.
 */
#include "harness/forward_filtering_surface_fitter_tester.h"

#include <cstdio>
#include <cstring>

#include "foundation/forward_filtering_surface_fitter.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "platform/console/elapsed_timer.h"

namespace {

constexpr const char kInputName[] = "D20_1354.png";

}  // namespace

int CTWForwardFilteringSurfaceFitterTester::RunMaskedFillTest() {
    imaging::Picture picture;
    if (!LoadKitPicture(kInputName, &picture)) return kMaskedFillUnreadable;
    const int width = picture.Width(), height = picture.Height();
    if (width < kMinimumSize || height < kMinimumSize) {
        std::printf("The picture %s is %d x %d; the fill needs at least %d x %d pixels.\n", kInputName, width, height,
                    kMinimumSize, kMinimumSize);
        return kMaskedFillTooSmall;
    }
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Three planes are requested but only the first, red, is used: source[at] below stays within
    // the first width * height values.
    MallocArray<double> source = KitPicturePlanes(picture, 3);
    MallocArray<double> mask = AllocateMallocArray<double>(plane);
    MallocArray<double> output = AllocateMallocArray<double>(plane);
    if (!source || !mask || !output) {
        std::printf("Not enough memory for the planes of %s.\n", kInputName);
        return kMaskedFillFailed;
    }

    // The frame is known; the interior of the red plane is cleared and left to the filler.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            // Marks kFrame pixels on each side. With a frame of 4 and a width of 100, columns 0 to
            // 3 and 96 to 99 are known.
            const bool frame = y < kFrame || x < kFrame || y > height - kFrame - 1 || x > width - kFrame - 1;
            mask[at] = frame ? 1.0 : 0.0;
            if (!frame) source[at] = 0.0;
        }
    if (CMySimpleImageIO::SaveGrayImageA(mask.get(), width, height, "wMask.png", kGraySavePlain) != 0)
        return kMaskedFillFailed;

    SurfaceFitParams params;
    // Fields that are not assigned below reach the filler as zero.
    std::memset(&params, 0, sizeof(params));
    // The parameters only borrow these buffers; the holders above keep ownership and outlive the
    // call.
    params.src = source.get();
    params.dst = output.get();
    params.weights = mask.get();
    params.width = width;
    params.height = height;
    params.stageCount = -1;
    params.totalPasses = 15;
    // The rectangle's edges lie on the innermost known pixels, not on the first cleared ones: with
    // a frame of 4 and a width of 100, x0 is 3 and x1 is 96, while columns 4 to 95 were cleared.
    params.x0 = kFrame - 1;
    params.x1 = width - kFrame;
    params.y0 = kFrame - 1;
    params.y1 = height - kFrame;

    console::ElapsedTimer timer;
    if (CTWForwardFilteringSurfaceFitter::FitRectPoisson(&params) != 0) return kMaskedFillFailed;  // it said why
    std::printf("%f\n", timer.Seconds());
    if (CMySimpleImageIO::SaveGrayImageA(output.get(), width, height, "surfaceFitOut.png", kGraySavePlain) != 0)
        return kMaskedFillFailed;
    return kMaskedFillOk;
}
