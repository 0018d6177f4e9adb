/*
 * Runs two bilateral-filter experiments on one picture and saves the filtered planes. Both follow
 * the same path: the picture is loaded and split into planes, a parameter block is filled, the
 * filter is called under a timer, and the output buffer goes to the image writer. The parameter
 * block holds bare pointers into buffers owned by the test function, so those buffers must stay
 * alive until the save is done. Both tests use the same output name, so the file shows the last
 * successful run.
 */
#include "harness/image_filtering_tester.h"

#include <cstdio>
#include <cstring>

#include "foundation/malloc_array.h"
#include "foundation/my_bilateral_filtering.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "platform/console/elapsed_timer.h"

namespace {

constexpr const char kInputName[] = "D20_1354.png";
constexpr const char kOutputName[] = "bilateralResult.png";

// Loads the picture into planeCount planes with an output of the same size; prints one message
// and returns a failure code when that cannot be done.
int LoadPlanes(int planeCount, imaging::Picture* picture, MallocArray<double>* input, MallocArray<double>* output) {
    if (!LoadKitPicture(kInputName, picture)) return CImageFilteringTester::kFilteringUnreadable;
    // Each side is widened before multiplying, so the product is formed in size_t and not in int:
    // 1000 x 800 with 3 planes gives 2,400,000 doubles.
    const size_t count = static_cast<size_t>(picture->Width()) * static_cast<size_t>(picture->Height()) * planeCount;
    *input = KitPicturePlanes(*picture, planeCount);
    *output = AllocateMallocArray<double>(count);
    if (!*input || !*output) {
        std::printf("Not enough memory for the planes of %s.\n", kInputName);
        return CImageFilteringTester::kFilteringFailed;
    }
    return CImageFilteringTester::kFilteringOk;
}

// Runs the filter over params, printing the seconds of the call; false when it fails (the filter
// printed why).
bool TimedFilter(int (*filter)(BilateralFilterParams*), BilateralFilterParams* params) {
    console::ElapsedTimer timer;
    // The timer is read only after a successful call, so a failed filter prints no time.
    if (filter(params) != 0) return false;
    std::printf("%f\n", timer.Seconds());
    return true;
}

BilateralFilterParams FilterParams(const double* input, double* output, int width, int height, double sigmaSpatial) {
    BilateralFilterParams params;
    // Zeroing first gives a defined value to the fields not set here. The radius is one: the
    // colour test sets it afterwards, the fast test leaves it 0.
    std::memset(&params, 0, sizeof(params));
    params.input = input;
    // The guide is the input buffer itself, so the range weights come from the very picture being
    // smoothed.
    params.guide = input;
    params.output = output;
    params.width = width;
    params.height = height;
    params.unitScale = 1.0;
    params.sigmaSpatial = sigmaSpatial;
    // The planes hold values from 0 to 1, so 0.1 is a difference of about 25 grey levels out of
    // 255.
    params.sigmaRange = 0.1;
    return params;
}

}  // namespace

int CImageFilteringTester::RunColorBilateralTest() {
    imaging::Picture picture;
    MallocArray<double> input, output;
    const int loaded = LoadPlanes(3, &picture, &input, &output);
    if (loaded != kFilteringOk) return loaded;
    const int width = picture.Width(), height = picture.Height();
    BilateralFilterParams params = FilterParams(input.get(), output.get(), width, height, 3.0);
    params.radius = 5;
    if (!TimedFilter(&CMyBilateralFiltering::FilterColor, &params)) return kFilteringFailed;
    if (CMySimpleImageIO::SaveImagePlanesA(output.get(), width, height, 3, kOutputName) != 0) return kFilteringFailed;
    return kFilteringOk;
}

int CImageFilteringTester::RunFastBilateralTest() {
    imaging::Picture picture;
    MallocArray<double> input, output;
    const int loaded = LoadPlanes(1, &picture, &input, &output);
    if (loaded != kFilteringOk) return loaded;
    const int width = picture.Width(), height = picture.Height();
    BilateralFilterParams params = FilterParams(input.get(), output.get(), width, height, 16.0);
    if (!TimedFilter(&CMyBilateralFiltering::FilterCrossFast, &params)) return kFilteringFailed;
    if (CMySimpleImageIO::SaveGrayImageA(output.get(), width, height, kOutputName, kGraySavePlain) != 0)
        return kFilteringFailed;
    return kFilteringOk;
}
