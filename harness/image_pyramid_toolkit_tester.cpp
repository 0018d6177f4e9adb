/*
 * Enlarges or shrinks a picture in two independent ways, so that the two saved files can be
 * compared. One table-like record per experiment names the input, the factor, the toolkit routine
 * and the matching layer mode, and a single runner does the rest. The runner copies the pixels
 * into planes before anything is resized, because the layer works on the picture in place. The
 * order of the two halves is part of the record and decides which file already exists when a later
 * step fails.
 */
#include "harness/image_pyramid_toolkit_tester.h"

#include <cstdio>
#include <cstring>

#include "foundation/malloc_array.h"
#include "foundation/my_image_pyramid_toolkit.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "platform/imaging/kit_resample.h"

namespace {

constexpr const char kToolkitOutputName[] = "testimage2save3.jpg";
constexpr const char kLayerOutputName[] = "testimage2save4.jpg";

// Describes one experiment. The resize routine must return 0 on success, and the same factor fixes
// the target size and is passed on to the toolkit.
struct ResampleExperiment {
    const char* inputName;
    double factor;
    int (*resize)(ResampleParams*);
    int layerMode;
    bool layerFirst;  // the layer's picture is resampled and saved before the toolkit runs
};

// The picture resampled in place by the layer and saved; false after one message.
bool SaveLayerResampling(imaging::Picture* picture, int width, int height, const ResampleExperiment& e) {
    // This changes the picture object itself, so its old size and pixels are gone afterwards. The
    // runner therefore reads the sizes, the channel count and the planes before calling here.
    if (!imaging::ResamplePicture(picture, width, height, e.layerMode)) {
        std::printf("Cannot resample %s to %d x %d.\n", e.inputName, width, height);
        return false;
    }
    if (!picture->Save(kLayerOutputName, imaging::kFormatJpeg)) {
        std::printf("Cannot write image %s\n", kLayerOutputName);
        return false;
    }
    return true;
}

int RunResampleExperiment(const ResampleExperiment& e) {
    imaging::Picture picture;
    if (!LoadKitPicture(e.inputName, &picture)) return CImagePyramidToolkitTester::kPyramidUnreadable;
    const int width = picture.Width(), height = picture.Height();
    const int channels = KitChannelCount(picture);
    // The cast drops the fraction: a width of 101 at factor 0.5 gives 50.5 and so 50.
    const int destWidth = static_cast<int>(static_cast<unsigned>(width) * e.factor);
    const int destHeight = static_cast<int>(static_cast<unsigned>(height) * e.factor);
    // A side of 1 pixel at factor 0.5 gives 0.5, cut to 0, and is refused here before any buffer
    // is sized.
    if (destWidth < 1 || destHeight < 1) {
        std::printf("Cannot resample %s of %d x %d by %g: the result would be %d x %d.\n", e.inputName, width, height,
                    e.factor, destWidth, destHeight);
        return CImagePyramidToolkitTester::kPyramidFailed;
    }

    // Three planes whatever the channel count: all three are resized.
    const size_t sourcePlane = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t destPlane = static_cast<size_t>(destWidth) * static_cast<size_t>(destHeight);
    MallocArray<double> source = KitPicturePlanes(picture, 3);
    MallocArray<double> dest = AllocateMallocArray<double>(3 * destPlane);
    if (!source || !dest) {
        std::printf("Not enough memory to resample %s to %d x %d.\n", e.inputName, destWidth, destHeight);
        return CImagePyramidToolkitTester::kPyramidFailed;
    }
    std::memset(dest.get(), 0, sizeof(double) * 3 * destPlane);

    // The toolkit still sees the full-size picture after this step, since it reads the source
    // planes and not the picture.
    if (e.layerFirst && !SaveLayerResampling(&picture, destWidth, destHeight, e))
        return CImagePyramidToolkitTester::kPyramidFailed;
    for (int c = 0; c < 3; ++c) {
        ResampleParams params;
        std::memset(&params, 0, sizeof(params));
        // The planes lie one after another, so plane c starts c whole planes into the buffer. For
        // a 4 x 3 picture at factor 2 the source planes are 12 values apart and the destination
        // planes 8 x 6 = 48.
        params.src = source.get() + c * sourcePlane;
        params.srcWidth = width;
        params.srcHeight = height;
        params.dst = dest.get() + c * destPlane;
        params.dstWidth = destWidth;
        params.dstHeight = destHeight;
        params.factor = e.factor;
        // A failure on one plane ends the run before the toolkit's file is written, so no partly
        // resized picture is saved.
        if (e.resize(&params) != 0) {
            std::printf("Cannot resize plane %d of %s to %d x %d.\n", c, e.inputName, destWidth, destHeight);
            return CImagePyramidToolkitTester::kPyramidFailed;
        }
    }
    // For a grey picture channels is 1, so just the first of the three resized planes is saved.
    if (CMySimpleImageIO::SaveImagePlanesA(dest.get(), destWidth, destHeight, channels, kToolkitOutputName) != 0)
        return CImagePyramidToolkitTester::kPyramidFailed;
    if (!e.layerFirst && !SaveLayerResampling(&picture, destWidth, destHeight, e))
        return CImagePyramidToolkitTester::kPyramidFailed;
    return CImagePyramidToolkitTester::kPyramidOk;
}

}  // namespace

int CImagePyramidToolkitTester::RunBicubicUpsampleTest() {
    return RunResampleExperiment(
        {"0000.png", 2.0, &CMyImagePyramidToolkit::ResizeBicubic, imaging::kResampleBicubic, false});
}

int CImagePyramidToolkitTester::RunBilinearUpsampleTest() {
    return RunResampleExperiment(
        {"D20_1354.png", 2.0, &CMyImagePyramidToolkit::ResizeBilinear, imaging::kResampleBilinear, false});
}

int CImagePyramidToolkitTester::RunBoxDownsampleTest() {
    return RunResampleExperiment(
        {"D20_1354.png", 0.5, &CMyImagePyramidToolkit::DownsampleBox, imaging::kResampleBilinear, true});
}
