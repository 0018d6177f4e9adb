// Library entry points of non-blind deconvolution over planar images and image files, ringing
// layers and their weights, smooth edge padding and a strided copy.
//
// The weights callers pass are converted on the way in: engine weight = noiseStr / 2000, local
// prior weight = localPriorWeight x 20. Deconvolve, DeconvolveMode3 and DeconvolveWithRingingLayers
// check input, output and kernel in that order ("inputData cannot be NULL." and so on, -1) and
// return what the whole-image deconvolution returned. The file variants refuse names longer than
// 255 characters (-1, with a message) and return the driver's result.
//
// DeconvolveWithRingingLayers pads once (kept for the layers), writes the deconvolution to
// output and layer i (i = 0 .. layerCount - 1, n = width x height x channels values each) for the
// factor layerBase^(i + 2); each layer is then made orthogonal to the earlier ones in order:
// layer i <- layer k - (sum layer k^2 / sum layer k * layer i) * layer i.
//
// FitRingingLayerWeights compares images by their gradient sums (forward difference in x plus
// forward difference in y, plane by plane) and returns the negated least-squares weights, so that
// adding sum weights[k] * layer k to the target removes what the layers explain of its gradients.
// FitSingleRingingLayerWeight does the same for one layer (weight 0, with a message, for a layer
// whose gradient sum is zero everywhere).
#pragma once

class CDeconvAgent {
public:
    virtual ~CDeconvAgent() = default;

    static int Deconvolve(const double* inputData, double* outputData, int width, int height, int channels,
                          const double* kernelData, int kernelWidth, int kernelHeight, double noiseStr,
                          double localPriorWeight, int boundaryType);
    // Mode 3 is no deconvolution: output keeps what it held.
    static int DeconvolveMode3(const double* inputData, double* outputData, int width, int height, int channels,
                               const double* kernelData, int kernelWidth, int kernelHeight, double noiseStr,
                               double localPriorWeight);
    static int DeconvolveImageFiles(const char* inputImageFile, const char* kernelFile, const char* outputImageFile,
                                    int boundaryType, double noiseStr, double localPriorWeight, double ringingWeight2,
                                    double ringingWeight4, double ringingWeight8, double ringingWeight16);
    static int DeconvolveImageFiles16(const char* inputImageFile, const char* kernelFile, const char* outputImageFile,
                                      int boundaryType, double noiseStr, double localPriorWeight, double ringingWeight2,
                                      double ringingWeight4, double ringingWeight8, double ringingWeight16);
    static int DeconvolveWithRingingLayers(const double* input, double* output, double* layers, int width, int height,
                                           int channels, const double* kernel, int kernelWidth, int kernelHeight,
                                           int layerCount, double layerBase, double noiseStr, double localPriorWeight,
                                           int boundaryType);
    static int ComputeRingingLayerOfPair(const double* a, const double* b, int width, int height, double* out);
    static int ComputeScaledResidual(const double* a, const double* b, int n, double* aCopy, double* out);
    static int FitRingingLayerWeights(const double* target, const double* layers, double* weights, int width,
                                      int height, int channels, int layerCount);
    static int FitSingleRingingLayerWeight(const double* target, const double* layer, double* weight, int width,
                                           int height, int channels);
    // A new buffer (the caller frees it) with every channel padded smoothly by 2 x overlap on each
    // side: (width + 4 overlapX) x (height + 4 overlapY) per channel; null after the padder's
    // message when it fails.
    static double* PadImagesSmooth(const double* image, int width, int height, int channels, int* paddedWidth,
                                   int* paddedHeight, int* padX, int* padY, int spare, int overlapX, int overlapY);
    // From a grid of cells of cellSize values, cellsPerRow to a grid row: rows x columns cells
    // starting at value offset + cellSize x firstCell of each row, valuesPerCell values of each,
    // packed densely into dst. 0.
    static int CopyPatchGrid(const double* src, int cellSize, int cellsPerRow, double* dst, int valuesPerCell,
                             int columns, int rows, int offset, int firstCell);
};
