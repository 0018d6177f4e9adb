/*
 * Drives several noise removers on pictures held as channel planes laid end to end. The tool
 * checks its arguments, loads, fits and saves one picture. Two experiments share RunRemover and
 * differ in their sigmas and denoising call. The third makes its own blurred, noisy picture from a
 * clean one, restores it by direct deconvolution and then by an iterative remover, saving each
 * stage. Each step depends on the one before, so the first failure ends the run.
 */
#include "harness/noise_remover_tester.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/noise/my_noise_remover_surface_fitting.h"
#include "engines/noise/noise_generator.h"
#include "engines/noise/noise_remover.h"
#include "engines/noise/noise_remover_simple1.h"
#include "foundation/kernel_convolution.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "kernel_library/sample_kernel_library.h"
#include "platform/console/elapsed_timer.h"

namespace {

using Tester = CTWNoiseRemoverTester;

// A photograph of the working directory as planes, with its size and channel count.
struct Photograph {
    MallocArray<double> planes;
    int width = 0, height = 0, channels = 0;
    // Counts samples over all channels, not pixels: 640 x 480 with 3 channels gives 921600. The
    // cast comes first so that the whole product is formed in size_t.
    std::size_t Count() const { return static_cast<std::size_t>(width) * height * channels; }
};

// Reads the photograph (one message on failure): kExperimentOk, kExperimentInputMissing or,
// when memory is short, kExperimentFailed.
int ReadPhotograph(const char* name, Photograph* photo) {
    imaging::Picture picture;
    if (!LoadKitPicture(name, &picture)) return Tester::kExperimentInputMissing;
    photo->width = picture.Width();
    photo->height = picture.Height();
    photo->channels = KitChannelCount(picture);
    // The plane count equals the stored channel count, so Count() matches what was allocated.
    photo->planes = KitPicturePlanes(picture, photo->channels);
    if (photo->planes) return Tester::kExperimentOk;
    std::printf("Not enough memory for the planes of %s.\n", name);
    return Tester::kExperimentFailed;
}

// Prints the message itself, so callers only test for null and return.
MallocArray<double> NewImage(std::size_t count, const char* what) {
    MallocArray<double> image = AllocateMallocArray<double>(count);
    if (!image) std::printf("Not enough memory for %s.\n", what);
    return image;
}

// The save prints its own message when it fails.
bool Save(const double* image, const Photograph& photo, const char* name) {
    return CMySimpleImageIO::SaveImagePlanesA(image, photo.width, photo.height, photo.channels, name) == 0;
}

// The two experiments of CTWNoiseRemover: set-up with the sigmas, one denoising, the result
// saved as "dnOutFinal.png".
int RunRemover(double deconvSigma, double sharpenSigma, double sharpenAmount, bool bySampling) {
    Photograph photo;
    // kExperimentOk is 0, so any non-zero code is a failure and is returned as it is.
    if (const int read = ReadPhotograph(Tester::kNoisyPhotograph, &photo)) return read;
    MallocArray<double> output = NewImage(photo.Count(), "the denoised photograph");
    if (!output) return Tester::kExperimentFailed;
    auto remover = std::make_unique<CTWNoiseRemover>();
    // The remover is set up for this exact size and channel count, which the arrays passed below
    // must match.
    if (remover->Initialize(photo.width, photo.height, photo.channels, deconvSigma, sharpenSigma) != 0)
        return Tester::kExperimentFailed;
    // The fields go by position: input, output, data weight 0.0001, sharpening amount and one
    // sample. Both arrays are borrowed and must outlive the denoising call.
    DenoiseSamplingParams params{photo.planes.get(), output.get(), 0.0001, sharpenAmount, 1};
    if (bySampling) {
        // The timer starts after set-up, so the printed time covers the sampling alone; it is
        // printed even when the sampling fails.
        console::ElapsedTimer timer;
        const int done = remover->DenoiseBySampling(&params);
        std::printf("time cost (a1) - %f\n", timer.Seconds());
        if (done != 0) return Tester::kExperimentFailed;
    } else if (remover->DenoiseOnce(&params) != 0) {
        return Tester::kExperimentFailed;
    }
    return Save(output.get(), photo, "dnOutFinal.png") ? Tester::kExperimentOk : Tester::kExperimentFailed;
}

}  // namespace

int CTWNoiseRemoverTester::RunDenoiseTool(int argc, char** argv) {
    // Without a positive data weight the fit has nothing to hold it to the picture.
    console::ArgumentValues values;
    // This check must precede every use of argv below, since it rejects a call with too few
    // arguments.
    if (!values.Read(kDenoiseToolArguments, argc, argv)) return kDenoiseToolBadArguments;
    const char* inputName = argv[1];
    const char* outputName = argv[2];
    const double strength = values.Number(3);

    int width = 0, height = 0, channels = 0;
    // The array takes over the loaded planes and frees them on every return path.
    MallocArray<double> image(CMySimpleImageIO::LoadImagePlanes(inputName, &width, &height, &channels));
    if (!image) {
        std::printf("Cannot open file %s\n", inputName);
        return kDenoiseToolUnreadableImage;
    }
    MallocArray<double> output =
        AllocateMallocArray<double>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels);
    if (!output) {
        std::printf("Not enough memory to denoise %s.\n", inputName);
        return kDenoiseToolFailed;
    }
    // The fit prints its own message when it fails.
    if (CMyNoiseRemoverSurfaceFitting::Denoise(image.get(), output.get(), width, height, channels, strength) != 0)
        return kDenoiseToolFailed;
    // The saves print their own one-line message when they fail.
    const int saved = channels == 3
                          ? CMySimpleImageIO::SaveImagePlanesA(output.get(), width, height, 3, outputName)
                          : CMySimpleImageIO::SaveGrayImageA(output.get(), width, height, outputName, kGraySavePlain);
    // Both save calls report success as 0, so one test serves the colour and the grey case.
    return saved == 0 ? kDenoiseToolOk : kDenoiseToolFailed;
}

// The arguments are the deconvolution sigma, the sharpening sigma, the sharpening amount and the
// choice of sampling.
int CTWNoiseRemoverTester::RunSamplingDenoiseTest() { return RunRemover(2.45, 1.05, 0.25, true); }

// An amount of 0.0 turns sharpening off, although a sharpening sigma is still needed for set-up.
// The result has the same file name as the sampling test's, so the later run replaces the earlier
// picture.
int CTWNoiseRemoverTester::RunSingleDenoiseTest() { return RunRemover(0.95, 1.0, 0.0, false); }

int CTWNoiseRemoverTester::RunDeconvolutionDenoiseTest() {
    Photograph photo;
    if (const int read = ReadPhotograph(kCleanPhotograph, &photo)) return read;
    const KernelRecord& kernel = *TWKernelLib::CTWKernelLibManager2::Record(kSampleKernel);
    // Whether the kernels are built is read from the data pointer, not from the record's presence.
    if (!kernel.data) {
        std::printf("The sample kernels are not built: run the start-up first.\n");
        return kExperimentFailed;
    }
    const int w = photo.width, h = photo.height, c = photo.channels;
    // plane is the distance between channels and n the total: at 640 x 480, channel 2 starts at 2
    // * 307200 = 614400.
    const std::size_t plane = static_cast<std::size_t>(w) * h, n = photo.Count();
    MallocArray<double> blurred = NewImage(n, "the blurred photograph");
    MallocArray<double> noisy = NewImage(n, "the noisy photograph");
    MallocArray<double> noise = NewImage(n, "the noise picture");
    MallocArray<double> direct = NewImage(n, "the direct deconvolution");
    MallocArray<double> iterative = NewImage(n, "the iterative denoising");
    // All five arrays are obtained before any work, so a shortage of memory ends the run before a
    // file is written. NewImage has already named each one that failed.
    if (!blurred || !noisy || !noise || !direct || !iterative) return kExperimentFailed;

    // Each channel is blurred on its own into a separate array; photo.planes stays sharp because
    // it serves as the reference at the end.
    for (int ch = 0; ch < c; ++ch)
        if (ConvolveFft(photo.planes.get() + ch * plane, w, h, kernel.data, kernel.width, kernel.height,
                        blurred.get() + ch * plane) != 0) {
            std::printf("Cannot blur the %d x %d photograph %s by the %d x %d sample kernel %d.\n", w, h,
                        kCleanPhotograph, kernel.width, kernel.height, kSampleKernel);
            return kExperimentFailed;
        }
    if (CTWNoiseGenerator::AddGaussianNoise(blurred.get(), noisy.get(), w, h, c, 0.0, 0.03) != 0)
        return kExperimentFailed;
    // Clamping comes before the difference, so the noise picture shows the noise that the later
    // steps really get. For blurred 0.95 and noisy 1.03, the sample becomes 1.0 and the noise
    // value (1.0 - 0.95) * 4 + 0.5 = 0.7. No noise gives 0.5, and differences of -0.125 to 0.125
    // fill the range 0 to 1.
    for (std::size_t i = 0; i < n; ++i) {
        if (noisy[i] < 0.0) noisy[i] = 0.0;
        else if (noisy[i] >= 1.0) noisy[i] = 1.0;
        noise[i] = (noisy[i] - blurred[i]) * 4.0 + 0.5;
    }
    if (!Save(blurred.get(), photo, "dnOrigBlurImage.png") || !Save(noisy.get(), photo, "dnNoisyImage.png") ||
        !Save(noise.get(), photo, "dnrNoiseImage1.png"))
        return kExperimentFailed;

    {
        // The inner block frees this engine before the iterative remover is created.
        auto engine = std::make_unique<CImageDeconvolutionEngine>();
        // No input is given yet: the size and kernel are set once for all channels, and SetInput
        // supplies each plane in the loop.
        if (engine->Initialize(nullptr, w, h, 0) != 0 ||
            engine->SetKernel(kernel.data, kernel.width, kernel.height) != 0) {
            std::printf("Cannot deconvolve the %d x %d photograph by the %d x %d sample kernel %d.\n", w, h,
                        kernel.width, kernel.height, kSampleKernel);
            return kExperimentFailed;
        }
        for (int ch = 0; ch < c; ++ch) {
            // The order matters: the deconvolution runs only after this channel's plane has been
            // accepted.
            if (engine->SetInput(noisy.get() + ch * plane) != 0 || engine->Deconvolve(0.000002) != 0) {
                std::printf("Cannot deconvolve channel %d of the noisy photograph.\n", ch);
                return kExperimentFailed;
            }
            // The result is copied out at once because the same engine is used again for the next
            // channel.
            std::memcpy(direct.get() + ch * plane, engine->GetResult(), plane * sizeof(double));
        }
    }
    if (!Save(direct.get(), photo, "dnDirectDeconvolutionResult.png")) return kExperimentFailed;

    auto remover = std::make_unique<CTWNoiseRemoverSimple1>();
    // The run starts from the noisy planes, not from the direct result, so the two methods can be
    // compared on the same data.
    DenoiseRunParams run{noisy.get(), nullptr, w, h, c, iterative.get()};
    // The last field is the clean, unblurred photograph, used as the reference.
    DenoiseKernelParams kernelParams{kernel.data, kernel.width, kernel.height, photo.planes.get()};
    if (remover->Run(&run, &kernelParams) != 0) return kExperimentFailed;
    // iterative is the output array named in run, so it is read only after Run has returned 0.
    return Save(iterative.get(), photo, "dnrNoiseImage2.png") ? kExperimentOk : kExperimentFailed;
}
