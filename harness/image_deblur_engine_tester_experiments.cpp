/*
 * Runs fixed deblurring experiments on pictures from one folder and saves what comes back for
 * inspection by eye. Two of them differ only in the picture, kernel size, level count and layer
 * weights they hand to RunMultiScale; the third starts from a kernel picture and refines it
 * through the agent. Each path loads planes, reserves result buffers, times the routine and ends
 * in SaveResults. The buffers belong to the calling function's frame, and the routines get plain
 * pointers into them. A step that fails ends the experiment with its result code, so nothing is
 * saved after a failed deblurring.
 */
#include "harness/image_deblur_engine_tester.h"

#include <cstdio>
#include <string>

#include "engines/blind_deblurring/blind_deconvolution_agent.h"
#include "engines/blind_deblurring/image_deblur_engine.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "platform/console/elapsed_timer.h"

namespace {

using Tester = CImageDeblurEngineTester;

constexpr const char kBlindDeblurInput[] = "exampleBlurred.png";
constexpr const char kRingingLayersInput[] = "doorBlurred.png";
constexpr const char kRefineInput[] = "refineBlurred.png";
constexpr const char kRefineKernel[] = "refineKernel.png";

constexpr double kNoiseStrength = 0.005;
constexpr double kModelUnfitStrength = 7.0;
constexpr double kMultiScaleRatio = 0.618;
constexpr double kDeblurStrength = 0.2;
constexpr double kKernelCutRatio = 1.0 / 15.0;

// RunKernelRefineTest uses these in place of kNoiseStrength and kKernelCutRatio; it still shares
// kMultiScaleRatio and kDeblurStrength with the multi-scale runs, so changing either of those
// affects all three experiments.
constexpr double kRefineNoiseStr = 0.03;
constexpr double kRefineKernelCutRatio = 0.1;
constexpr int kRefineIterations = 4;

std::string InFolder(const char* name) { return std::string(Tester::kFolder) + "/" + name; }

// A picture of the folder in planes, with its sizes.
struct Planes {
    MallocArray<double> planes;
    int width = 0, height = 0, channels = 0;

    // Values over all planes, not bytes. The casts come first so that the product is formed in
    // size_t and cannot overflow int on a large picture.
    size_t Count() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * channels; }
};

int LoadPlanes(const std::string& path, Planes* picture) {
    imaging::Picture kit;
    // The loader's failure is reported as unusable input, while running out of memory below counts
    // as a failed test. Callers stop on any nonzero code and pass it on unchanged.
    if (!LoadKitPicture(path.c_str(), &kit)) return Tester::kDeblurTestUnusableInput;
    picture->channels = KitChannelCount(kit);
    picture->planes = KitPicturePlanes(kit, picture->channels);
    if (!picture->planes) {
        std::printf("Not enough memory for the planes of %s.\n", path.c_str());
        return Tester::kDeblurTestFailed;
    }
    picture->width = kit.Width();
    picture->height = kit.Height();
    return Tester::kDeblurTestOk;
}

// Room for the restored picture and the kernel; false after a message when memory is short.
bool AllocateResults(const Planes& in, int kernelWidth, int kernelHeight, MallocArray<double>* restored,
                     MallocArray<double>* kernel) {
    *restored = AllocateMallocArray<double>(in.Count());
    *kernel = AllocateMallocArray<double>(static_cast<size_t>(kernelWidth) * static_cast<size_t>(kernelHeight));
    // Both buffers are requested before either is tested, so one message covers both. On false,
    // whichever one was obtained is still owned by the caller's MallocArray and is freed there.
    if (*restored && *kernel) return true;
    std::printf("Not enough memory to deblur a %d x %d picture.\n", in.width, in.height);
    return false;
}

// "test2.png", "test3.png" and "test4.png"; the saves print their own message when they fail.
int SaveResults(const Planes& in, const double* restored, const double* kernel, int kernelWidth, int kernelHeight) {
    // The input is saved again as test2.png so that it can be compared with the result beside it.
    // The chain stops at the first save that fails: if test3.png fails, test4.png is not attempted
    // and test2.png stays on disk. The names have no folder, so they land in the working
    // directory.
    if (CMySimpleImageIO::SaveImagePlanesA(in.planes.get(), in.width, in.height, in.channels, "test2.png") != 0 ||
        CMySimpleImageIO::SaveImagePlanesA(restored, in.width, in.height, in.channels, "test3.png") != 0 ||
        CMySimpleImageIO::SaveGrayImageA(kernel, kernelWidth, kernelHeight, "test4.png", kGraySaveStretch) != 0)
        return Tester::kDeblurTestFailed;
    return Tester::kDeblurTestOk;
}

// The coarse-to-fine routine with the engine on one picture of the folder.
int RunMultiScale(const char* name, int kernelWidth, int kernelHeight, int levels, const double (&layerWeights)[5]) {
    Planes in;
    if (int failed = LoadPlanes(InFolder(name), &in)) return failed;
    MallocArray<double> restored, kernel;
    if (!AllocateResults(in, kernelWidth, kernelHeight, &restored, &kernel)) return Tester::kDeblurTestFailed;

    // The braces give fields not assigned below their default or zero value. The pointers are
    // borrowed: in, restored and kernel must outlive the engine call.
    BlindDeblurParams p{};
    p.image = in.planes.get();
    p.width = in.width;
    p.height = in.height;
    p.channels = in.channels;
    p.output = restored.get();
    p.kernel = kernel.get();
    p.kernelWidth = kernelWidth;
    p.kernelHeight = kernelHeight;
    p.levels = levels;
    p.noiseStrength = kNoiseStrength;
    p.modelUnfitStrength = kModelUnfitStrength;
    p.multiScaleRatio = kMultiScaleRatio;
    p.deblurStrength = kDeblurStrength;
    p.kernelCutRatio = kKernelCutRatio;
    // The parameter is a reference to an array of exactly five doubles, so a caller with a shorter
    // array does not compile and this fixed bound cannot run past it.
    for (int i = 0; i < 5; ++i) p.layerWeights[i] = layerWeights[i];
    p.deconvolve = nullptr;

    // Started after loading and allocation and read before saving, so the printed seconds cover
    // the engine call alone.
    const console::ElapsedTimer timer;
    if (CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(&p) != 0)
        return Tester::kDeblurTestFailed;  // the routine said why
    std::printf("time cost : %f\n", timer.Seconds());
    return SaveResults(in, restored.get(), kernel.get(), kernelWidth, kernelHeight);
}

}  // namespace

int CImageDeblurEngineTester::RunBlindDeblurTest() {
    const double noLayers[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    return RunMultiScale(kBlindDeblurInput, 29, 21, 6, noLayers);
}

int CImageDeblurEngineTester::RunRingingLayersDeblurTest() {
    // Only the entries at index 2 and 4 are nonzero; RunBlindDeblurTest passes five zeros through
    // the same path.
    const double layers[5] = {0.0, 0.0, 1.0, 0.0, 3.2};
    return RunMultiScale(kRingingLayersInput, 27, 3, 5, layers);
}

int CImageDeblurEngineTester::RunKernelRefineTest() {
    Planes in;
    if (int failed = LoadPlanes(InFolder(kRefineInput), &in)) return failed;

    // The initial kernel: the first plane of its picture over its sum.
    const std::string kernelPath = InFolder(kRefineKernel);
    int kernelWidth = 0, kernelHeight = 0, kernelChannels = 0;
    // The array takes ownership at once, so each return below frees the loaded planes. The
    // kernel's size comes from this picture and also sizes the result kernel further down.
    MallocArray<double> initial(
        CMySimpleImageIO::LoadImagePlanes(kernelPath.c_str(), &kernelWidth, &kernelHeight, &kernelChannels));
    if (!initial) {
        std::printf("Cannot open file %s\n", kernelPath.c_str());
        return kDeblurTestUnusableInput;
    }
    // Channels are left out on purpose: a 27 x 11 picture with three channels holds 891 values,
    // but only the first 297 are summed and scaled.
    const size_t kernelCount = static_cast<size_t>(kernelWidth) * static_cast<size_t>(kernelHeight);
    double sum = 0.0;
    for (size_t i = 0; i < kernelCount; ++i) sum += initial[i];
    // Written as a negation so that a NaN sum is refused as well as a zero, tiny or negative one;
    // dividing by such a sum would spoil the kernel.
    if (!(sum > 1e-10)) {
        std::printf("The kernel image %s holds no usable kernel: its values sum to 0.\n", kernelPath.c_str());
        return kDeblurTestUnusableInput;
    }
    // Brings the plane to unit sum: 0.5, 1.0, 0.5 add up to 2 and become 0.25, 0.5, 0.25.
    for (size_t i = 0; i < kernelCount; ++i) initial[i] /= sum;

    MallocArray<double> restored, kernel;
    if (!AllocateResults(in, kernelWidth, kernelHeight, &restored, &kernel)) return kDeblurTestFailed;
    // Filled by position, so the order must follow the declaration of BlindDeblurRequest. The four
    // doubles in a row would swap without a compiler error.
    BlindDeblurRequest request{in.planes.get(),
                               in.width,
                               in.height,
                               in.channels,
                               restored.get(),
                               kernel.get(),
                               kernelWidth,
                               kernelHeight,
                               kRefineNoiseStr,
                               kMultiScaleRatio,
                               kDeblurStrength,
                               kRefineKernelCutRatio,
                               &CBlindDeconvolutionAgent::DeconvolveChannel};

    const console::ElapsedTimer timer;
    // The starting kernel goes in as a separate argument; the request's kernel buffer is a
    // different array, and that one is saved afterwards.
    if (CBlindDeconvolutionAgent::RefineKernel(&request, initial.get(), kRefineIterations) != 0)
        return kDeblurTestFailed;  // the routine said why
    std::printf("time cost : %f\n", timer.Seconds());
    return SaveResults(in, restored.get(), kernel.get(), kernelWidth, kernelHeight);
}

int CImageDeblurEngineTester::RunEmptyTest() { return kDeblurTestOk; }
