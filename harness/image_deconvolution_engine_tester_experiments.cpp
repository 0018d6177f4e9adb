/*
 * Runs fixed deconvolution experiments over pictures of three folders and writes their results as
 * PNG files. The helpers load planes, bring a kernel picture to unit sum or fetch a sample kernel,
 * and prepare a local-prior engine; the experiments then feed that engine one colour plane at a
 * time, or hand all planes to an agent. An engine must be initialised and given its kernel before
 * its first input, and each plane's result is copied out before the next goes in. Helpers print
 * their own message, so callers only pass on a result code.
 */
#include "harness/image_deconvolution_engine_tester.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engines/blind_deblurring/blind_deconvolution_agent.h"
#include "engines/deconvolution/deconv_agent.h"
#include "engines/deconvolution/image_deconvolution_engine_local_prior.h"
#include "foundation/deconv_edge_padder.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "kernel_library/sample_kernel_library.h"

namespace {

using Tester = CImageDeconvolutionEngineTester;

constexpr const char kRingingImage[] = "blurImage.png";
constexpr const char kRingingKernel[] = "kernelImage.png";
constexpr const char kExportImage[] = "ringingBlur.png";
constexpr const char kLocalPriorImage[] = "localPriorBlur.png";
constexpr const char kMultiLayerImage[] = "multiLayerBlur.png";
constexpr const char kMultiLayerKernel[] = "multiLayerKernel.png";
constexpr const char kPatchImage[] = "blurPatch.png";

// The local prior's smooth-region map: window, variance threshold and disk of every experiment.
constexpr int kPriorWindow = 15;
constexpr double kPriorVarianceThreshold = 0.000144;
constexpr int kPriorDisk = 9;

// Layer count -1: the engine's default of five layers.
constexpr int kDefaultLayers = -1;
// Must equal the layer count the engine uses for kDefaultLayers: the weight arrays have this
// length, and the export loop steps through this many layers in the engine's buffers.
constexpr int kLayers = 5;

constexpr int kExportSampleKernel = 0;
constexpr int kLocalPriorSampleKernel = 4;

std::string InFolder(const char* folder, const char* name) { return std::string(folder) + "/" + name; }

// The folder an output goes into; false after a message when it cannot be made.
bool MakeFolder(const char* folder) {
    // With the error_code argument a failure is reported here instead of thrown, and a folder that
    // already exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) return true;
    std::printf("Cannot create folder %s: %s\n", folder, error.message().c_str());
    return false;
}

// Planes of a picture with their sizes.
struct Planes {
    MallocArray<double> data;
    int width = 0, height = 0, channels = 0;

    size_t PlaneSize() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    size_t Count() const { return PlaneSize() * channels; }
    // Planes lie one after another, so plane 2 of a 100 x 50 picture starts at value 10000. The
    // index is not checked; c must stay below channels.
    double* Plane(int c) const { return data.get() + c * PlaneSize(); }
};

// Decodes a picture into planeCount planes (0: as many as the picture has).
int LoadKitPlanes(const std::string& path, int planeCount, Planes* planes) {
    imaging::Picture picture;
    if (!LoadKitPicture(path.c_str(), &picture)) return Tester::kDeconvTestUnusableInput;
    // An experiment that needs three planes asks for 3 and can then loop over them whatever the
    // picture holds; a kernel picture is read with 1.
    planes->channels = planeCount > 0 ? planeCount : KitChannelCount(picture);
    planes->data = KitPicturePlanes(picture, planes->channels);
    if (!planes->data) {
        std::printf("Not enough memory for the planes of %s.\n", path.c_str());
        return Tester::kDeconvTestFailed;
    }
    planes->width = picture.Width();
    planes->height = picture.Height();
    return Tester::kDeconvTestOk;
}

int LoadFilePlanes(const std::string& path, Planes* planes) {
    // The loader sets the sizes through the pointers, and reset takes over the returned block,
    // which is freed with the Planes object. Unlike LoadKitPlanes, the channel count is always the
    // loader's choice.
    planes->data.reset(
        CMySimpleImageIO::LoadImagePlanes(path.c_str(), &planes->width, &planes->height, &planes->channels));
    if (planes->data) return Tester::kDeconvTestOk;
    std::printf("Cannot open file %s\n", path.c_str());
    return Tester::kDeconvTestUnusableInput;
}

// The first plane over its sum, in place; false after a message when it sums to 0.
bool NormaliseKernel(const std::string& path, Planes* kernel) {
    // PlaneSize rather than Count: further planes of a colour kernel picture are neither summed
    // nor scaled.
    const size_t count = kernel->PlaneSize();
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += kernel->data[i];
    // The negated test also catches a NaN sum, which a plain "sum <= 1e-10" would let through to
    // the division.
    if (!(sum > 1e-10)) {
        std::printf("The kernel image %s holds no usable kernel: its values sum to 0.\n", path.c_str());
        return false;
    }
    for (size_t i = 0; i < count; ++i) kernel->data[i] /= sum;
    return true;
}

// Room for a result of count values; null after a message when memory is short.
MallocArray<double> AllocateResult(size_t count, const Planes& in) {
    // count may differ from the picture's own size, as for layers or a kernel; in only supplies
    // the sizes for the message. Callers still have to test for null.
    MallocArray<double> result = AllocateMallocArray<double>(count);
    if (!result) std::printf("Not enough memory to deconvolve a %d x %d picture.\n", in.width, in.height);
    return result;
}

// A sample kernel, or null after a message when the library is not built.
const KernelRecord* SampleKernel(int i) {
    // The table is tested before a record is asked for. The record stays the library's: callers
    // read its data and sizes and do not free it.
    if (TWKernelLib::CTWKernelLibManager2::Table()) return TWKernelLib::CTWKernelLibManager2::Record(i);
    std::printf("The sample kernels are not built: start-up must run first.\n");
    return nullptr;
}

// A local-prior engine for width x height planes with the kernel and the map parameters; null
// after a message when the engine refuses the size or the kernel.
std::unique_ptr<CImageDeconvolutionEngineLocalPrior> LocalPriorEngine(int width, int height, const double* kernel,
                                                                      int kernelWidth, int kernelHeight,
                                                                      double localWeight) {
    auto engine = std::make_unique<CImageDeconvolutionEngineLocalPrior>();
    // Each step runs only if the one before returned 0, so the status printed below is that of the
    // first step that failed. The width and height must be those of the planes passed to SetInput
    // later, padding included.
    int status = engine->Initialize(nullptr, width, height, 0);
    if (status == 0) status = engine->SetKernel(kernel, kernelWidth, kernelHeight);
    if (status != 0) {
        std::printf("Cannot deconvolve a %d x %d plane by a %d x %d kernel (%d).\n", width, height, kernelWidth,
                    kernelHeight, status);
        return nullptr;
    }
    // The window constant is passed twice, for a square 15 x 15 window. This comes last, once size
    // and kernel are accepted.
    engine->SetLocalPriorParameters(localWeight, kPriorWindow, kPriorWindow, kPriorVarianceThreshold, kPriorDisk);
    return engine;
}

bool ReportDeconvolution(int status, int width, int height) {
    if (status == 0) return true;
    std::printf("The deconvolution of a %d x %d plane failed (%d).\n", width, height, status);
    return false;
}

// The two local-prior experiments: three planes by sample kernel 4.
int RunLocalPrior(double localWeight, double weight) {
    Planes in;
    // Three planes are requested even for a grey picture, so the loop below and the saved file
    // work on three channels in each case.
    if (int failed = LoadKitPlanes(InFolder(Tester::kFolder2, kLocalPriorImage), 3, &in)) return failed;
    const KernelRecord* kernel = SampleKernel(kLocalPriorSampleKernel);
    if (!kernel) return Tester::kDeconvTestFailed;
    const auto engine = LocalPriorEngine(in.width, in.height, kernel->data, kernel->width, kernel->height, localWeight);
    // Requested before the engine is tested, so a refused engine and a lack of memory can both be
    // reported in one run.
    MallocArray<double> result = AllocateResult(in.Count(), in);
    if (!engine || !result) return Tester::kDeconvTestFailed;
    for (int c = 0; c < in.channels; ++c) {
        // One engine serves all planes: the kernel and prior settings stay in place and only the
        // input changes. SetInput must come before Deconvolve, which is skipped if the input is
        // refused.
        int status = engine->SetInput(in.Plane(c));
        if (status == 0) status = engine->Deconvolve(weight);
        if (!ReportDeconvolution(status, in.width, in.height)) return Tester::kDeconvTestFailed;
        // GetResult points at the engine's own storage, so the plane is copied into its place in
        // result before the engine moves on to the next channel.
        std::memcpy(result.get() + c * in.PlaneSize(), engine->GetResult(), sizeof(double) * in.PlaneSize());
    }
    // The save prints its own message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(result.get(), in.width, in.height, in.channels, "test111.png") != 0)
        return Tester::kDeconvTestFailed;
    return Tester::kDeconvTestOk;
}

// The pictures RunRingingLayerExportTest writes, each three W x H planes, in writing order.
enum ExportPicture { kDiffLayers = 0, kRingingLayers = 5, kDeconvLayers = 10, kFinal = 15, kBase = 16, kExports = 17 };

// Copies the W x H centre of a padded plane at (x0, y0) into out as scale x v + offset.
void CropScaled(const double* padded, int paddedWidth, int x0, int y0, int width, int height, double scale,
                double offset, double* out) {
    // The caller must make sure that x0 + width and y0 + height stay inside the padded plane. With
    // a padded width of 200 and an origin of (50, 38), output row 0 starts at value 38 x 200 + 50
    // = 7650. The casts keep these products out of int.
    for (int y = 0; y < height; ++y) {
        const double* row = padded + static_cast<size_t>(y + y0) * paddedWidth + x0;
        double* to = out + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) to[x] = row[x] * scale + offset;
    }
}

}  // namespace

int CImageDeconvolutionEngineTester::RunKernelImageRingingTest() {
    Planes in;
    // Zero keeps the picture's own plane count, so a grey picture is deconvolved once and saved
    // with one channel.
    if (int failed = LoadKitPlanes(InFolder(kFolder1, kRingingImage), 0, &in)) return failed;
    const std::string kernelPath = InFolder(kFolder1, kRingingKernel);
    Planes kernel;
    if (int failed = LoadKitPlanes(kernelPath, 1, &kernel)) return failed;
    if (!NormaliseKernel(kernelPath, &kernel)) return kDeconvTestUnusableInput;

    const auto engine = LocalPriorEngine(in.width, in.height, kernel.data.get(), kernel.width, kernel.height, 100000.0);
    MallocArray<double> result = AllocateResult(in.Count(), in);
    // MakeFolder stands last so that it runs only when the engine and the buffer exist. The kernel
    // picture is saved before any deconvolution and therefore remains on disk if a later plane
    // fails.
    if (!engine || !result || !MakeFolder(kFolder1)) return kDeconvTestFailed;
    // The saves print their own message when they fail.
    if (CMySimpleImageIO::SaveGrayImageA(kernel.data.get(), kernel.width, kernel.height,
                                         InFolder(kFolder1, "tryKernel.png").c_str(), kGraySaveStretch) != 0)
        return kDeconvTestFailed;

    // Only the layers at 8, 16 and 32 times the weight are computed.
    const double layerWeights[kLayers] = {0.0, 0.0, 2.5, 1.0, 0.5};
    for (int c = 0; c < in.channels; ++c) {
        int status = engine->SetInput(in.Plane(c));
        // The zero and the null pointers at the end ask for no layers back, so only the engine's
        // result has to be collected and there is nothing to free.
        if (status == 0)
            status = engine->DeconvolveWithRingingLayers(0.0001, 0, 0, kDefaultLayers, layerWeights, 0, nullptr,
                                                         nullptr, nullptr, nullptr);
        if (!ReportDeconvolution(status, in.width, in.height)) return kDeconvTestFailed;
        std::memcpy(result.get() + c * in.PlaneSize(), engine->GetResult(), sizeof(double) * in.PlaneSize());
    }
    if (CMySimpleImageIO::SaveImagePlanesA(result.get(), in.width, in.height, in.channels,
                                           InFolder(kFolder1, "testOut1.png").c_str()) != 0)
        return kDeconvTestFailed;
    return kDeconvTestOk;
}

int CImageDeconvolutionEngineTester::RunRingingLayerExportTest() {
    Planes in;
    if (int failed = LoadKitPlanes(InFolder(kFolder2, kExportImage), 3, &in)) return failed;
    const KernelRecord* kernel = SampleKernel(kExportSampleKernel);
    if (!kernel) return kDeconvTestFailed;
    const int kW = kernel->width, kH = kernel->height;
    // Twice the kernel size is added on both sides, hence four times in total. With the 25 x 19
    // kernel a 640 x 480 picture becomes 740 x 556. The engine is built for this padded size, not
    // for the picture's.
    const int paddedWidth = in.width + 4 * kW, paddedHeight = in.height + 4 * kH;
    const auto engine = LocalPriorEngine(paddedWidth, paddedHeight, kernel->data, kW, kH, 0.1);
    // Holds 17 pictures of three planes at once, so that nothing is written until every channel
    // has succeeded. For 640 x 480 that is 51 x 307200 doubles, about 125 MB.
    MallocArray<double> exports = AllocateResult(in.Count() * kExports, in);
    if (!engine || !exports) return kDeconvTestFailed;
    // Plane c of export picture p.
    const auto exported = [&](int p, int c) {
        // Pictures come first and channels within them, which keeps the three planes of one
        // picture adjacent as the save expects. Picture 5, channel 2 is plane 5 x 3 + 2 = 17.
        return exports.get() + (static_cast<size_t>(p) * 3 + c) * in.PlaneSize();
    };

    const double layerWeights[kLayers] = {0.00001, 0.00001, 0.00001, 3.5, 0.00001};
    const size_t padded = static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight);
    for (int c = 0; c < 3; ++c) {
        EdgePadParams pad;
        // Clears the parameters before the fields are filled, so those not set below do not hold
        // leftover stack values.
        CMyDeconvEdgePadder::ClearParams(&pad);
        pad.src = in.Plane(c);
        pad.width = in.width;
        pad.height = in.height;
        // These margins must agree with paddedWidth and paddedHeight above and with the crop
        // origin below; changing one alone shifts the crop or breaks the engine's size.
        pad.padX = 2 * kW;
        pad.padY = 2 * kH;
        pad.overlapX = kW;
        pad.overlapY = kH;
        if (CMyDeconvEdgePadder::PadSmooth(&pad) != 0) return kDeconvTestFailed;  // the padder said why
        // The padder leaves its output block in pad.dst. Holding it here frees it at the end of
        // each pass, after the engine is done with it.
        const MallocArray<double> paddedPlane(pad.dst);

        // Null from the start: if SetInput is refused, the engine never sets them and the holders
        // below own nothing.
        double *ringing = nullptr, *difference = nullptr, *base = nullptr, *layers = nullptr;
        int status = engine->SetInput(paddedPlane.get());
        if (status == 0)
            status = engine->DeconvolveWithRingingLayers(0.00004, 0, 0, kDefaultLayers, layerWeights, 1, &ringing,
                                                         &difference, &base, &layers);
        // Ownership is taken before the status is checked, so blocks handed out by a call that
        // then reports failure are freed too.
        const MallocArray<double> ringingHeld(ringing), differenceHeld(difference), baseHeld(base), layersHeld(layers);
        if (!ReportDeconvolution(status, paddedWidth, paddedHeight)) return kDeconvTestFailed;

        const auto crop = [&](const double* from, int p, double scale, double offset) {
            CropScaled(from, paddedWidth, 2 * kW, 2 * kH, in.width, in.height, scale, offset, exported(p, c));
        };
        for (int k = 0; k < kLayers; ++k) {
            // Layers are padded planes laid end to end, hence the step of padded values rather
            // than the picture's plane size. The offset works out as -1.5, which keeps 0.5 at
            // mid-grey: 0.5 x 4 - 1.5 = 0.5, while 0.6 becomes 0.9.
            crop(difference + k * padded, kDiffLayers + k, 4.0, 0.5 - 0.5 * 4.0);
            // Signed values around zero are moved to mid-grey: 0 is written as 0.5 and 0.1 as
            // 0.95.
            crop(ringing + k * padded, kRingingLayers + k, 4.5, 0.5);
            crop(layers + k * padded, kDeconvLayers + k, 1.0, 0.0);
        }
        // This buffer is the engine's and gets no holder, unlike base, which was handed out and is
        // freed with this pass.
        crop(engine->GetResult(), kFinal, 1.0, 0.0);
        crop(base, kBase, 1.0, 0.0);
    }

    // The saves print their own message when they fail.
    char name[64];
    for (int p = 0; p < kExports; ++p) {
        // The enum values are the start of each group, so the tests must run in rising order.
        // Picture 7 fails the first, passes the second and is named with 7 - 5 + 1 = 3, giving
        // ringingLayer3.png.
        if (p < kRingingLayers) std::snprintf(name, sizeof(name), "diffLayer%d.png", p - kDiffLayers + 1);
        else if (p < kDeconvLayers) std::snprintf(name, sizeof(name), "ringingLayer%d.png", p - kRingingLayers + 1);
        else if (p < kFinal) std::snprintf(name, sizeof(name), "deconvLayer%d.png", p - kDeconvLayers + 1);
        else std::snprintf(name, sizeof(name), "%s", p == kFinal ? "antiRingingOutFinal.png" : "noAntiRingingOut.png");
        // Passing plane 0 is enough, as the other two planes follow it directly.
        if (CMySimpleImageIO::SaveImagePlanesA(exported(p, 0), in.width, in.height, 3, name) != 0)
            return kDeconvTestFailed;
    }
    return kDeconvTestOk;
}

// Differs from RunLocalPriorTest2 only in the two weights; both write the same file name, so the
// later run replaces the earlier picture.
int CImageDeconvolutionEngineTester::RunLocalPriorTest() { return RunLocalPrior(100000.0, 0.00001); }

int CImageDeconvolutionEngineTester::RunLocalPriorTest2() { return RunLocalPrior(1000.0, 0.0001); }

int CImageDeconvolutionEngineTester::RunMultiLayerRingingTest() {
    Planes in;
    if (int failed = LoadFilePlanes(InFolder(kFolder3, kMultiLayerImage), &in)) return failed;
    const std::string kernelPath = InFolder(kFolder3, kMultiLayerKernel);
    Planes kernel;
    if (int failed = LoadFilePlanes(kernelPath, &kernel)) return failed;
    // The agent uses the kernel as given: a kernel picture's values must be brought to unit sum.
    if (!NormaliseKernel(kernelPath, &kernel)) return kDeconvTestUnusableInput;

    MallocArray<double> result = AllocateResult(in.Count(), in);
    // Five layers for each channel: a 100 x 100 picture with three channels needs 30000 values for
    // the result and 150000 here.
    MallocArray<double> layers = AllocateResult(in.Count() * kLayers, in);
    if (!result || !layers) return kDeconvTestFailed;
    // The agent says why when it fails.
    if (CDeconvAgent::DeconvolveWithRingingLayers(in.data.get(), result.get(), layers.get(), in.width, in.height,
                                                  in.channels, kernel.data.get(), kernel.width, kernel.height, kLayers,
                                                  2.0, 0.01, 10.0, 1) != 0)
        return kDeconvTestFailed;
    double weights[kLayers];
    // The weights are not used afterwards, but the fit still decides the outcome: if it fails, the
    // picture is not saved.
    if (CDeconvAgent::FitRingingLayerWeights(result.get(), layers.get(), weights, in.width, in.height, in.channels,
                                             kLayers) != 0) {
        std::printf("Cannot fit the weights of the ringing layers.\n");
        return kDeconvTestFailed;
    }
    // The save prints its own message when it fails.
    if (CMySimpleImageIO::SaveImagePlanesA(result.get(), in.width, in.height, in.channels,
                                           "testMultiLayerRingingReduction.png") != 0)
        return kDeconvTestFailed;
    return kDeconvTestOk;
}

int CImageDeconvolutionEngineTester::RunBlindPatchDeblurTest() {
    Planes in;
    if (int failed = LoadFilePlanes(InFolder(kFolder3, kPatchImage), &in)) return failed;
    // The kernel size is fixed here rather than read from a file, and the same two constants size
    // the buffer, the deblurring call and the saved kernel picture.
    constexpr int kKernelWidth = 27, kKernelHeight = 11;
    MallocArray<double> result = AllocateResult(in.Count(), in);
    MallocArray<double> kernel = AllocateResult(static_cast<size_t>(kKernelWidth) * kKernelHeight, in);
    if (!result || !kernel) return kDeconvTestFailed;
    // The agent says why when it fails.
    if (CBlindDeconvolutionAgent::Deblur(in.data.get(), in.width, in.height, in.channels, result.get(), kernel.get(),
                                         kKernelWidth, kKernelHeight, 0.02, 0.618, 0.1, 0.08) != 0)
        return kDeconvTestFailed;
    // Reached only after a successful deblurring. The kernel is saved first, and if that fails the
    // restored picture is not written.
    if (!MakeFolder(kFolder3)) return kDeconvTestFailed;
    // The saves print their own message when they fail.
    if (CMySimpleImageIO::SaveGrayImageA(kernel.get(), kKernelWidth, kKernelHeight,
                                         InFolder(kFolder3, "extra_patch_out_kernel.png").c_str(),
                                         kGraySaveStretch) != 0 ||
        CMySimpleImageIO::SaveImagePlanesA(result.get(), in.width, in.height, in.channels,
                                           InFolder(kFolder3, "extra_blur_patch_out.png").c_str()) != 0)
        return kDeconvTestFailed;
    return kDeconvTestOk;
}

int CImageDeconvolutionEngineTester::RunEmptyTest() { return kDeconvTestOk; }
