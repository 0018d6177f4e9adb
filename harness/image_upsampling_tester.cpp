/*
 * Runs super-resolution experiments on fixed pictures and saves what they produce. Three of them
 * share one runner, which loads planes, allocates a result of twice the width and height, times a
 * callback and saves. The other three differ in shape: one works on picture objects at factor 4,
 * one splits a picture into four half-size ones, and one merges four frames into a double-size
 * picture. Planar data is kept as one buffer with the channels included in the count, and the
 * buffers belong to the test that made them.
 */
#include "harness/image_upsampling_tester.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "engines/super_resolution/polyphase_upsampling.h"
#include "engines/super_resolution/sr_image_engine.h"
#include "engines/super_resolution/upsample_image.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"

namespace {

// A picture as one block of doubles that it owns. Count covers all channels and widens each factor
// first, so the product is formed in size_t.
struct PlanarImage {
    MallocArray<double> data;
    int width = 0;
    int height = 0;
    int channels = 1;
    std::size_t Count() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
    }
};

bool LoadPlanes(const char* name, PlanarImage* image) {
    // Set to 1 before the call, so an object that is used again does not carry over an old channel
    // count.
    image->channels = 1;
    image->data.reset(CMySimpleImageIO::LoadImagePlanes(name, &image->width, &image->height, &image->channels));
    if (image->data) return true;
    std::printf("Cannot open file %s\n", name);
    return false;
}

// Colour images as colour pictures, others as grey pictures; the saves report their failures.
bool SavePlanes(const double* planes, int width, int height, int channels, const char* name) {
    // The grey save is given no channel count, so for a picture without exactly three channels it
    // is told of a single width x height plane.
    if (channels == 3) return CMySimpleImageIO::SaveImagePlanesA(planes, width, height, 3, name) == kImageSaveOk;
    return CMySimpleImageIO::SaveGrayImageA(planes, width, height, name, kGraySavePlain) == kImageSaveOk;
}

// The planar experiments: load, enlarge 2x with the operation (timed), save.
int RunPlanarDoubling(const char* inputName, const char* outputName,
                      const std::function<int(const PlanarImage&, double*)>& enlarge) {
    PlanarImage input;
    if (!LoadPlanes(inputName, &input)) return CImageUpsamplingTester::kUpsamplingInputMissing;
    // Twice the width and twice the height make four times the samples: 100 x 50 x 3 is 15,000
    // values in and 60,000 out. The callbacks must therefore enlarge by exactly 2.
    MallocArray<double> result = AllocateMallocArray<double>(4 * input.Count());
    if (!result) {
        std::printf("Not enough memory to enlarge %s.\n", inputName);
        return CImageUpsamplingTester::kUpsamplingFailed;
    }
    console::ElapsedTimer timer;
    const int status = enlarge(input, result.get());
    // The time is printed before the status is looked at, so a failed enlargement also reports its
    // seconds.
    std::printf("time cost : %f\n", timer.Seconds());
    if (status < 0) {
        std::printf("Cannot enlarge %s.\n", inputName);
        return CImageUpsamplingTester::kUpsamplingFailed;
    }
    if (!SavePlanes(result.get(), 2 * input.width, 2 * input.height, input.channels, outputName))
        return CImageUpsamplingTester::kUpsamplingFailed;
    return CImageUpsamplingTester::kUpsamplingOk;
}

}  // namespace

int CImageUpsamplingTester::RunSRImageEngineTest() {
    const char* inputName = "watch/watch_nn1.png";
    const char* referenceName = "watch/watch_ref.png";
    const char* outputName = "watch/outputImage1.png";
    imaging::Picture input, reference, output;
    // The pairs hold pointers to the local pictures, so loading fills input and reference
    // themselves. The loop ends at the first picture that cannot be read.
    for (auto [picture, name] : {std::pair{&input, inputName}, std::pair{&reference, referenceName}})
        if (!picture->Load(name, kImageFilePng)) {
            std::printf("Cannot open file %s\n", name);
            return kUpsamplingInputMissing;
        }
    // The factor 4 here must agree with the 4 given to Initialize below: an input of 120 x 80
    // needs an output of 480 x 320.
    if (!output.Create24(4 * input.Width(), 4 * input.Height())) {
        std::printf("Cannot make a picture four times the size of %s.\n", inputName);
        return kUpsamplingFailed;
    }
    auto engine = std::make_unique<CSRImageEngine>();
    if (engine->Initialize(input.Width(), input.Height(), 4, 1.7, 0.0002) < 0) {
        std::printf("Cannot set up the enlargement of %s.\n", inputName);
        return kUpsamplingFailed;
    }
    // No message is added here, unlike the other failures of this test, because the engine reports
    // its own.
    if (engine->UpsampleImage(&input, &output, 'C', &reference, 1) < 0) return kUpsamplingFailed;
    if (!output.Save(outputName, kImageFilePng)) {
        std::printf("Cannot save %s\n", outputName);
        return kUpsamplingFailed;
    }
    return kUpsamplingOk;
}

int CImageUpsamplingTester::RunSRImageEngine3Test() {
    return RunPlanarDoubling(
        "velmora/fishExample1/0020.png", "velmora/fishExample1/0020_out_2.png", [](const PlanarImage& in, double* out) {
            // The engine is made inside the callback, so its construction and set-up count towards
            // the printed time. The qualified call below picks the base class's Initialize even if
            // the derived class has one of its own.
            auto engine = std::make_unique<CSRImageEngine3>();
            // The base set-up of the experiment, then the deconvolution set-up its passes need.
            int status = engine->CSRImageEngine2::Initialize(in.width, in.height, in.channels, 2, 1.3);
            if (status == 0) status = engine->InitializeDeconvolution(in.width, in.height, in.channels, 2, 1.3, 0.5);
            if (status == 0) status = engine->Upsample(in.data.get(), out);
            return status;
        });
}

int CImageUpsamplingTester::RunPhaseSplitTest() {
    PlanarImage input;
    if (!LoadPlanes("velmora/inFrameOrig3.png", &input)) return kUpsamplingInputMissing;
    // The four phases together hold as many samples as the input, so one buffer of the input's
    // size takes them all.
    MallocArray<double> phases = AllocateMallocArray<double>(input.Count());
    if (!phases) return kUpsamplingFailed;
    if (BlurAndSplitPhases(input.data.get(), phases.get(), input.width, input.height, input.channels) < 0)
        return kUpsamplingFailed;
    // For even sides a quarter of the samples is exactly one half-size picture: 640 x 480 x 3 is
    // 921,600 values, and 230,400 is 320 x 240 x 3. The phases are read at multiples of this step.
    const std::size_t phase = input.Count() / 4;
    for (int i = 1; i <= 4; ++i) {
        char name[64];
        // The number is padded to two digits, so i = 1 gives "velmora/inFrame01_3.png", well
        // within the 64 characters.
        std::snprintf(name, sizeof name, "velmora/inFrame%02d_3.png", i);
        if (!SavePlanes(phases.get() + (i - 1) * phase, input.width / 2, input.height / 2, input.channels, name))
            return kUpsamplingFailed;
    }
    return kUpsamplingOk;
}

int CImageUpsamplingTester::RunErrorMapBlendingTest() {
    const char* names[4] = {"velmora/inFrame01_4.png", "velmora/inFrame02_4.png", "velmora/inFrame03_4.png",
                            "velmora/inFrame04_3.png"};
    PlanarImage frames[4];
    for (int k = 0; k < 4; ++k) {
        if (!LoadPlanes(names[k], &frames[k])) return kUpsamplingInputMissing;
        // All frames must match the first one, because the copy below uses its count for every
        // frame and the blending gets a single set of sizes.
        if (frames[k].width != frames[0].width || frames[k].height != frames[0].height ||
            frames[k].channels != frames[0].channels) {
            std::printf("%s is %d x %d x %d, unlike %s (%d x %d x %d).\n", names[k], frames[k].width, frames[k].height,
                        frames[k].channels, names[0], frames[0].width, frames[0].height, frames[0].channels);
            return kUpsamplingInputMissing;
        }
    }
    const PlanarImage& shape = frames[0];
    const std::size_t count = shape.Count();
    // The three buffers have the same length for different reasons: stacked and weights hold four
    // frames of count values, while result holds one picture of twice the width and height.
    MallocArray<double> stacked = AllocateMallocArray<double>(4 * count);
    MallocArray<double> weights = AllocateMallocArray<double>(4 * count);
    MallocArray<double> result = AllocateMallocArray<double>(4 * count);
    if (!stacked || !weights || !result) return kUpsamplingFailed;
    for (int k = 0; k < 4; ++k)
        for (std::size_t i = 0; i < count; ++i) {
            stacked[k * count + i] = frames[k].data[i];
            // There is one weight per sample, laid out like the stacked frames. With count = 100,
            // entries 0 to 299 are 0 and entries 300 to 399, the fourth frame, are 1.
            weights[k * count + i] = k == 3 ? 1.0 : 0.0;
        }
    if (UpsampleWithErrorMapBlending(stacked.get(), weights.get(), result.get(), shape.width, shape.height,
                                     shape.channels, 0.0, 1.08) < 0)
        return kUpsamplingFailed;
    if (!SavePlanes(result.get(), 2 * shape.width, 2 * shape.height, shape.channels, "velmora/outFrame09.png"))
        return kUpsamplingFailed;
    return kUpsamplingOk;
}

int CImageUpsamplingTester::RunUpsampleImageTest() {
    // The scale 2 must stay in step with the runner, which allocates and saves for a doubled
    // picture. A larger scale would need a larger result buffer.
    return RunPlanarDoubling("tl.png", "tl_x2_1.4_0.7_1.05.png", [](const PlanarImage& in, double* out) {
        return UpsampleImage(in.data.get(), out, in.width, in.height, in.channels, 2, 1.4, 0.7);
    });
}

int CImageUpsamplingTester::RunPaddedUpsampleTest() {
    // The same rule holds for the scale here: whatever padding is used inside, the runner saves 2
    // * width by 2 * height values per channel.
    return RunPlanarDoubling("0023.png", "0023_x2_1.28_0.5_1.05.png", [](const PlanarImage& in, double* out) {
        return UpsampleImageWithPadding(in.data.get(), out, in.width, in.height, in.channels, 2, 1.28, 20, 0.5,
                                        nullptr);
    });
}
