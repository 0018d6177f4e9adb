/*
 * Runs one plane of a picture through a table of difference filters and saves each result under
 * its own name. Every filter reads the same input and writes the same output buffer, so each
 * result is saved before the next filter runs, and the first failure ends the run, leaving the
 * files already saved in place.
 */
#include "harness/special_kernel_tester.h"

#include <cstdio>

#include "foundation/image_differences.h"
#include "foundation/kernel_convolution.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"

namespace {

constexpr const char kInputName[] = "testimage2s.png";

// Gives the foundation function the table's signature; no failure is reported from it, so the
// result is a constant 0.
int ForwardDiffX(const double* input, double* output, int width, int height) {
    ComputeForwardDiffX(input, output, static_cast<unsigned>(width), height);
    return 0;
}

int ForwardDiffY(const double* input, double* output, int width, int height) {
    ComputeForwardDiffY(input, output, static_cast<unsigned>(width), height);
    return 0;
}

// filter returns 0 on success; any other value stops the test.
struct DifferenceFilter {
    int (*filter)(const double* input, double* output, int width, int height);
    const char* outputName;
};

const DifferenceFilter kFilters[] = {
    {&ForwardDiffX, "testimage5save2_1.jpg"},
    {&ConvolveDiffXFft, "testimage5save2_2.jpg"},
    {&ForwardDiffY, "testimage5save2_3.jpg"},
    {&ConvolveDiffY, "testimage5save2_4.jpg"},
};

}  // namespace

int CSpecialKernelTester::RunDifferenceFilterTest() {
    imaging::Picture picture;
    if (!LoadKitPicture(kInputName, &picture)) return kDifferenceTestUnreadable;
    const int width = picture.Width(), height = picture.Height();
    MallocArray<double> input = KitPicturePlanes(picture, 1);
    // One plane is enough, as the filters keep the picture's size.
    MallocArray<double> output = AllocateMallocArray<double>(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!input || !output) {
        std::printf("Not enough memory for the planes of %s.\n", kInputName);
        return kDifferenceTestFailed;
    }
    for (const DifferenceFilter& f : kFilters) {
        if (f.filter(input.get(), output.get(), width, height) != 0) {
            std::printf("Cannot filter %s for %s.\n", kInputName, f.outputName);
            return kDifferenceTestFailed;
        }
        // The save prints its own message when it fails.
        if (CMySimpleImageIO::SaveGrayImageA(output.get(), width, height, f.outputName, kGraySavePlain) != 0)
            return kDifferenceTestFailed;
    }
    return kDifferenceTestOk;
}
