// The file drivers of whole-image deconvolution: picture and kernel picture in, restored picture
// out, with the ringing layers of factors 2, 4, 8 and 16.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engines/deconvolution/image_deconvolution_entry.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/timed_stage.h"

namespace {

const int kUnreadable = -1;
const int kBadKernel = -2;
const int kSaveFailed = -3;
const int kNoMemory = -4;

struct Planes {
    MallocArray<double> data;
    int width = 0;
    int height = 0;
    int channels = 0;
};

// The first kernelWidth x kernelHeight values divided by their sum; false (with a message) when
// the sum cannot be divided by.
bool NormaliseKernel(double* kernel, size_t count, const char* name) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += kernel[i];
    if (!(sum > 1e-10) || !std::isfinite(sum)) {
        std::printf("The kernel image %s holds no usable kernel (its values sum to %g).\n", name, sum);
        return false;
    }
    for (size_t i = 0; i < count; ++i) kernel[i] /= sum;
    return true;
}

// Deconvolves, subtracts the chosen ringing layers and saves, printing a timing line per stage.
int DeconvolveAndSave(const DeconvFileParams* f, int mode, const Planes& image, const double* kernel, int kW, int kH,
                      bool sixteenBit) {
    const size_t count = static_cast<size_t>(image.width) * image.height * image.channels;
    MallocArray<double> output = AllocateMallocArray<double>(count);
    if (!output) return kNoMemory;
    std::memset(output.get(), 0, count * sizeof(double));
    const NonBlindDeconvParams record{image.data.get(), output.get(), kernel, image.width, image.height,
                                      image.channels,   kW,           kH,     f->weight,   f->localPriorWeight,
                                      f->boundaryType,  nullptr,      0,      0,           0};
    const int result = CImageDeconvolutionEntry::DeconvolveAndRemoveRinging(&record, mode, f->ringingWeights, true);
    if (result < 0) return result;

    // The saves print their own message when they fail.
    console::TimedStage stage(true);
    stage.Begin("Saving %s", f->outputFile);
    int saved = 0;
    if (sixteenBit)
        saved =
            CMySimpleImageIO::SaveImagePlanes16(output.get(), image.width, image.height, image.channels, f->outputFile);
    else if (image.channels == 3)
        saved = CMySimpleImageIO::SaveImagePlanesA(output.get(), image.width, image.height, 3, f->outputFile);
    else
        saved =
            CMySimpleImageIO::SaveGrayImageA(output.get(), image.width, image.height, f->outputFile, kGraySavePlain);
    stage.End(saved < 0 ? kSaveFailed : 0);
    return saved < 0 ? kSaveFailed : result;
}

bool Load(const char* name, Planes* planes) {
    planes->data.reset(CMySimpleImageIO::LoadImagePlanes(name, &planes->width, &planes->height, &planes->channels));
    return static_cast<bool>(planes->data);
}

bool Load16(const char* name, Planes* planes) {
    planes->data.reset(CMySimpleImageIO::LoadImagePlanes16(name, &planes->width, &planes->height, &planes->channels));
    return static_cast<bool>(planes->data);
}

}  // namespace

int CImageDeconvolutionEntry::DeconvolveImageFiles(const DeconvFileParams* f, int mode) {
    if (!f) return kUnreadable;
    Planes image, kernelImage;
    if (!Load(f->inputFile, &image)) {
        std::printf("Cannot load image %s\n", f->inputFile);
        return kUnreadable;
    }
    if (!Load(f->kernelFile, &kernelImage)) {
        std::printf("Cannot load image %s\n", f->kernelFile);
        return kUnreadable;
    }
    // The kernel is the first (red) plane, normalised and cropped to its support.
    const size_t size = static_cast<size_t>(kernelImage.width) * kernelImage.height;
    if (!NormaliseKernel(kernelImage.data.get(), size, f->kernelFile)) return kBadKernel;
    double* cropped = nullptr;
    int kW = 0, kH = 0;
    if (CropKernel(kernelImage.data.get(), kernelImage.width, kernelImage.height, &cropped, &kW, &kH, 0) < 0) {
        std::printf("The kernel image %s holds no usable kernel.\n", f->kernelFile);
        return kBadKernel;
    }
    MallocArray<double> kernel(cropped);
    return DeconvolveAndSave(f, mode, image, kernel.get(), kW, kH, false);
}

int CImageDeconvolutionEntry::DeconvolveImageFiles16(const DeconvFileParams* f, int mode) {
    if (!f) return kUnreadable;
    Planes image, kernelImage;
    if (!Load16(f->inputFile, &image)) {
        std::printf("Cannot load image %s\n", f->inputFile);
        return kUnreadable;
    }
    if (!Load(f->kernelFile, &kernelImage)) {
        std::printf("Cannot load kernel image %s\n", f->kernelFile);
        return kUnreadable;
    }
    const size_t size = static_cast<size_t>(kernelImage.width) * kernelImage.height;
    if (!NormaliseKernel(kernelImage.data.get(), size, f->kernelFile)) return kBadKernel;
    return DeconvolveAndSave(f, mode, image, kernelImage.data.get(), kernelImage.width, kernelImage.height, true);
}
