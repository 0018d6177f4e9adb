/*
 * Translates plain argument lists into the parameter records of the deconvolution entry, rescaling
 * the caller's weights on the way, and adds the work around ringing layers. Layers are built by
 * padding and deconvolving the image once, reusing that padding for each layer and making every
 * layer orthogonal to the earlier ones. The fitting routines then compare a target with such
 * layers through their gradient sums and return weights for adding the layers to the target.
 * Smooth padding of whole images and a strided copy stand apart from this path.
 */
#include "engines/deconvolution/deconv_agent.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engines/deconvolution/image_deconvolution_entry.h"
#include "foundation/deconv_edge_padder.h"
#include "foundation/dense_matrix_operations.h"
#include "foundation/image_differences.h"
#include "foundation/image_statistics.h"
#include "foundation/malloc_array.h"

namespace {

// The else chain names just the first null pointer, while the result covers all three.
bool BuffersGiven(const double* input, const double* output, const double* kernel) {
    if (!input) std::printf("inputData cannot be NULL.\n");
    else if (!output) std::printf("outputData cannot be NULL.\n");
    else if (!kernel) std::printf("kernelData cannot be NULL.\n");
    return input && output && kernel;
}

// The initialiser is positional, so its order must follow the field order of NonBlindDeconvParams.
// A noiseStr of 10 becomes 0.005 and a localPriorWeight of 0.5 becomes 10. The trailing fields
// start null or zero, and callers that manage the padding set its mode afterwards.
NonBlindDeconvParams Record(const double* input, double* output, int width, int height, int channels,
                            const double* kernel, int kW, int kH, double noiseStr, double localPriorWeight,
                            int boundaryType) {
    return NonBlindDeconvParams{
        input,        output,  kernel, width, height, channels, kW, kH, noiseStr / 2000.0, localPriorWeight * 20.0,
        boundaryType, nullptr, 0,      0,     0};
}

bool FileRecord(DeconvFileParams* f, const char* input, const char* kernel, const char* output, int boundaryType,
                double noiseStr, double localPriorWeight, const double (&ringing)[4]) {
    // The callers pass an uninitialised record, so fields not set below are zero because of this
    // clearing. It has to come before the names are copied.
    std::memset(f, 0, sizeof *f);
    if (!CopyDeconvFileName(f->inputFile, input) || !CopyDeconvFileName(f->kernelFile, kernel) ||
        !CopyDeconvFileName(f->outputFile, output))
        return false;
    f->weight = noiseStr / 2000.0;
    f->localPriorWeight = localPriorWeight * 20.0;
    // Unlike the two weights above, the ringing weights go through unscaled, in the order the
    // caller listed them: 2, 4, 8, 16.
    for (int k = 0; k < 4; ++k) f->ringingWeights[k] = ringing[k];
    f->boundaryType = boundaryType;
    return true;
}

// The gradient sums of an image of n = width x height x channels values, plane by plane.
std::vector<double> GradientSum(const double* image, int width, int height, int channels) {
    const size_t plane = static_cast<size_t>(width) * height;
    std::vector<double> g(plane * channels), dy(plane);
    for (int c = 0; c < channels; ++c) {
        double* gc = g.data() + c * plane;
        // The x difference goes straight into the result and the y difference into one scratch
        // plane reused by each channel. Working plane by plane keeps differences from running
        // across a channel boundary.
        ComputeForwardDiffX(image + c * plane, gc, static_cast<unsigned>(width), height);
        ComputeForwardDiffY(image + c * plane, dy.data(), static_cast<unsigned>(width), height);
        for (size_t i = 0; i < plane; ++i) gc[i] += dy[i];
    }
    return g;
}

}  // namespace

int CDeconvAgent::Deconvolve(const double* inputData, double* outputData, int width, int height, int channels,
                             const double* kernelData, int kernelWidth, int kernelHeight, double noiseStr,
                             double localPriorWeight, int boundaryType) {
    if (!BuffersGiven(inputData, outputData, kernelData)) return -1;
    NonBlindDeconvParams record = Record(inputData, outputData, width, height, channels, kernelData, kernelWidth,
                                         kernelHeight, noiseStr, localPriorWeight, boundaryType);
    return CImageDeconvolutionEntry::Deconvolve(&record, 1);
}

int CDeconvAgent::DeconvolveMode3(const double* inputData, double* outputData, int width, int height, int channels,
                                  const double* kernelData, int kernelWidth, int kernelHeight, double noiseStr,
                                  double localPriorWeight) {
    if (!BuffersGiven(inputData, outputData, kernelData)) return -1;
    // The boundary type is fixed at 0 here because this entry point has no such argument.
    NonBlindDeconvParams record = Record(inputData, outputData, width, height, channels, kernelData, kernelWidth,
                                         kernelHeight, noiseStr, localPriorWeight, 0);
    return CImageDeconvolutionEntry::Deconvolve(&record, 3);
}

int CDeconvAgent::DeconvolveImageFiles(const char* inputImageFile, const char* kernelFile, const char* outputImageFile,
                                       int boundaryType, double noiseStr, double localPriorWeight,
                                       double ringingWeight2, double ringingWeight4, double ringingWeight8,
                                       double ringingWeight16) {
    DeconvFileParams f;
    // The braced list binds to a reference to an array of exactly four, so leaving out a weight
    // would silently put a 0 in the last place.
    if (!FileRecord(&f, inputImageFile, kernelFile, outputImageFile, boundaryType, noiseStr, localPriorWeight,
                    {ringingWeight2, ringingWeight4, ringingWeight8, ringingWeight16}))
        return -1;
    return CImageDeconvolutionEntry::DeconvolveImageFiles(&f, 1);
}

int CDeconvAgent::DeconvolveImageFiles16(const char* inputImageFile, const char* kernelFile,
                                         const char* outputImageFile, int boundaryType, double noiseStr,
                                         double localPriorWeight, double ringingWeight2, double ringingWeight4,
                                         double ringingWeight8, double ringingWeight16) {
    DeconvFileParams f;
    if (!FileRecord(&f, inputImageFile, kernelFile, outputImageFile, boundaryType, noiseStr, localPriorWeight,
                    {ringingWeight2, ringingWeight4, ringingWeight8, ringingWeight16}))
        return -1;
    return CImageDeconvolutionEntry::DeconvolveImageFiles16(&f, 1);
}

int CDeconvAgent::DeconvolveWithRingingLayers(const double* input, double* output, double* layers, int width,
                                              int height, int channels, const double* kernel, int kernelWidth,
                                              int kernelHeight, int layerCount, double layerBase, double noiseStr,
                                              double localPriorWeight, int boundaryType) {
    if (!BuffersGiven(input, output, kernel)) return -1;
    // With layerCount 0 or below, layers may be null: the call then only deconvolves.
    if (layerCount > 0 && !layers) return -1;
    NonBlindDeconvParams record = Record(input, output, width, height, channels, kernel, kernelWidth, kernelHeight,
                                         noiseStr, localPriorWeight, boundaryType);
    // The first run computes the padding and leaves it in the record, which the layer runs below
    // then read. The mode must change to PadReuse only after this run.
    record.padMode = PadComputeAndKeep;
    const int result = CImageDeconvolutionEntry::Deconvolve(&record, 1);
    // Takes ownership before the result is looked at, so the padding is released on every way out,
    // including a failed deconvolution. It has to outlive the layer loop, since the copied records
    // point to it.
    MallocArray<double> padding(record.paddedImage);
    if (result < 0) return result;
    record.padMode = PadReuse;
    const size_t n = static_cast<size_t>(width) * height * channels;
    ChannelDeconvolutionShare share;  // every layer deconvolves the same padding with the same kernel
    for (int i = 0; i < layerCount; ++i) {
        double* layer = layers + i * n;
        // Each layer works on its own copy, so changes made to the record's fields for one layer
        // do not reach the next.
        NonBlindDeconvParams copy = record;
        // With layerBase 2 the factors are 4, 8, 16 and so on. A failure leaves the earlier layers
        // finished in the caller's buffer.
        if (int failed =
                CImageDeconvolutionEntry::ComputeRingingLayer(&copy, std::pow(layerBase, i + 2), layer, &share))
            return failed;
        // Works in place, and k must run upwards over layers already made orthogonal: a mix of
        // layer k and the current layer then stays orthogonal to those before k. For example,
        // layer k = (1, 0) and layer i = (1, 1) give (1, 0) - 1 x (1, 1) = (0, -1), whose product
        // with layer k is 0.
        for (int k = 0; k < i; ++k) ::ComputeScaledResidual(layers + k * n, layer, static_cast<int>(n), nullptr, layer);
    }
    return 0;
}

int CDeconvAgent::ComputeRingingLayerOfPair(const double* a, const double* b, int width, int height, double* out) {
    return CImageDeconvolutionEntry::ComputeRingingLayerOfPair(a, b, width, height, out);
}

int CDeconvAgent::ComputeScaledResidual(const double* a, const double* b, int n, double* aCopy, double* out) {
    // The leading :: is needed: without it the name would find this member, which would call
    // itself without end.
    return ::ComputeScaledResidual(a, b, n, aCopy, out);
}

int CDeconvAgent::FitRingingLayerWeights(const double* target, const double* layers, double* weights, int width,
                                         int height, int channels, int layerCount) {
    if (!target || !layers || !weights || width < 1 || height < 1 || channels < 1 || layerCount < 1) return -1;
    const size_t n = static_cast<size_t>(width) * height * channels;
    // Column k of g is the gradient sum of layer k.
    std::vector<double> g(n * layerCount);
    for (int k = 0; k < layerCount; ++k) {
        const std::vector<double> gk = GradientSum(layers + k * n, width, height, channels);
        // Values are interleaved by layer: with 3 layers, value 5 of layer 1 goes to g[16]. This
        // makes g a row-major matrix of n rows and layerCount columns, as gm describes it below.
        for (size_t i = 0; i < n; ++i) g[i * layerCount + k] = gk[i];
    }
    const std::vector<double> t = GradientSum(target, width, height, channels);
    std::vector<double> a(static_cast<size_t>(layerCount) * layerCount), b(layerCount), w(layerCount);
    DenseMatrix gm{g.data(), layerCount, static_cast<int>(n)}, am{a.data(), layerCount, layerCount};
    // Forms the normal equations: a is g transposed times g, and b below is g transposed times t.
    // The system is only layerCount x layerCount, however large the image is.
    DenseMatMulOp normal{&gm, &gm, &am, MatrixOpTransposed, MatrixOpAsStored};
    CTWDenseMatrix::MultiplyMatrix(&normal);
    DenseMatVecOp right{&gm, MatrixOpTransposed, t.data(), b.data()};
    CTWDenseMatrix::MultiplyVector(&right);
    // Both sides get the same factor, so the solution stays the same. Changing one without the
    // other would scale the weights.
    for (double& v : a) v *= 20000000.0;
    for (double& v : b) v *= 20000000.0;
    DenseSolveOp solve{&am, b.data(), w.data(), MatrixOpAsStored};
    // Layers whose gradient sums are proportional make the rows of a dependent, so there is no
    // unique solution. Weights are written only after a successful solve, so a failure leaves the
    // caller's values alone.
    if (int failed = CTWDenseMatrix::Solve(&solve)) return failed;
    // For one layer with gradient sum 2 and a target with 6, a = 4 and b = 12 give w = 3. The
    // stored weight is -3, and 6 - 3 x 2 = 0.
    for (int k = 0; k < layerCount; ++k) weights[k] = -w[k];
    return 0;
}

int CDeconvAgent::FitSingleRingingLayerWeight(const double* target, const double* layer, double* weight, int width,
                                              int height, int channels) {
    if (!target || !layer || !weight || width < 1 || height < 1 || channels < 1) return -1;
    const std::vector<double> ga = GradientSum(target, width, height, channels);
    const std::vector<double> gb = GradientSum(layer, width, height, channels);
    double ab = 0.0, bb = 0.0;
    // The one-layer case needs no solver. Gradient sums (3, 6) for the target and (1, 2) for the
    // layer give ab = 15 and bb = 5, so the weight is -3.
    for (size_t i = 0; i < ga.size(); ++i) {
        ab += ga[i] * gb[i];
        bb += gb[i] * gb[i];
    }
    if (!(bb > 0.0)) {
        std::printf("The ringing layer has no gradient: its weight is 0.\n");
        *weight = 0.0;
        return 0;
    }
    *weight = -ab / bb;
    return 0;
}

double* CDeconvAgent::PadImagesSmooth(const double* image, int width, int height, int channels, int* paddedWidth,
                                      int* paddedHeight, int* padX, int* padY, int, int overlapX, int overlapY) {
    if (!image || !paddedWidth || !paddedHeight || !padX || !padY || channels < 1) return nullptr;
    const size_t plane = static_cast<size_t>(width) * height;
    MallocArray<double> result;
    size_t paddedPlane = 0;
    for (int c = 0; c < channels; ++c) {
        EdgePadParams pad{};
        pad.src = image + c * plane;
        pad.width = width;
        pad.height = height;
        // The margin is twice the overlap on each side: a width of 100 with overlapX 8 gets padX
        // 16 and becomes 132 wide.
        pad.padX = 2 * overlapX;
        pad.padY = 2 * overlapY;
        pad.overlapX = overlapX;
        pad.overlapY = overlapY;
        // If a later channel fails, the result buffer is released on return, but the size outputs
        // already hold the first channel's values.
        if (CMyDeconvEdgePadder::PadSmooth(&pad) != 0) return nullptr;
        // The padder allocates a new plane for each channel. This owner frees it at the end of the
        // round, once it has been copied.
        MallocArray<double> channel(pad.dst);
        // The padded size is known only after the first channel, so the joint buffer is allocated
        // then. Later channels have the same size and overlaps as input and are copied with that
        // plane size.
        if (!result) {
            paddedPlane = static_cast<size_t>(pad.outWidth) * pad.outHeight;
            result = AllocateMallocArray<double>(paddedPlane * channels);
            if (!result) return nullptr;
            *paddedWidth = pad.outWidth;
            *paddedHeight = pad.outHeight;
            *padX = pad.padX;
            *padY = pad.padY;
        }
        std::memcpy(result.get() + c * paddedPlane, channel.get(), paddedPlane * sizeof(double));
    }
    // Ownership passes to the caller here; without the release the buffer would be freed on
    // return.
    return result.release();
}

int CDeconvAgent::CopyPatchGrid(const double* src, int cellSize, int cellsPerRow, double* dst, int valuesPerCell,
                                int columns, int rows, int offset, int firstCell) {
    // Nothing is checked: dst needs room for rows x columns x valuesPerCell values and must not
    // overlap src. With cellSize 3, cellsPerRow 10, offset 1 and firstCell 2, row 1 starts at
    // value 30 + 1 + 6 = 37 and its next cell at 40. With valuesPerCell 2, values 37, 38, 40 and
    // 41 end up side by side.
    for (int r = 0; r < rows; ++r) {
        const double* row =
            src + static_cast<size_t>(r) * cellSize * cellsPerRow + offset + static_cast<size_t>(cellSize) * firstCell;
        for (int c = 0; c < columns; ++c) {
            std::memcpy(dst, row + static_cast<size_t>(c) * cellSize, sizeof(double) * valuesPerCell);
            dst += valuesPerCell;
        }
    }
    return 0;
}
