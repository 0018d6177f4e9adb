// The blur kernel between a sharp (clear) and a blurred photograph of one scene, read from
// Radiance .hdr files. The pictures may differ in scale: one is box-down-sampled by a ratio and
// the other cropped to the same size about its centre before the kernel is estimated (weight
// 0.8, prior weight 0.02, narrow margins). The reconstruction error is the mean absolute
// difference between the re-blurred sharp picture and the blurred one inside a border of the
// kernel's size.
//
// The first load fixes the size the second must match. A load that fails or does not match
// leaves the record as it was; a second load of one kind replaces (and frees) the earlier
// picture. The object owns both pictures and frees them on Release or destruction.
//
// Results: 0; -1 a file that cannot be read, a ratio outside (0, 1] or a picture missing;
// -2 sizes that do not match (after the size message) or a resized picture not larger than twice
// the kernel (after a message); the estimator's own negative result when no kernel is found.
#pragma once

// Multiplies every value by mean / (their mean); values whose mean is 0 or not a number are
// left as they are (-1).
int ScaleToMean(double* values, int count, double mean);

class COFKernelEstimator {
public:
    COFKernelEstimator();
    virtual ~COFKernelEstimator();
    COFKernelEstimator(const COFKernelEstimator&) = delete;
    COFKernelEstimator& operator=(const COFKernelEstimator&) = delete;

    // The loads' result for a picture whose size is not the other picture's.
    static constexpr int kSizesDiffer = -2;
    int LoadClearImage(const char* path);
    int LoadBlurImage(const char* path);
    int Release();
    // ScaleToMean on each loaded picture.
    int NormalizeMeans(double mean);

    // The narrow-border estimate of the kernel from latent and blurred pictures.
    static int EstimateKernel(const double* latent, const double* blurred, int width, int height, int channels, int kW,
                              int kH, double* kernel, double weight, double priorWeight);
    // Whether a kernel of kW x kH can be estimated with the ratio: 0; -1 a picture missing or a
    // ratio outside (0, 1], -2 a resized picture not larger than twice the kernel (each after a
    // message).
    int CheckResizingEstimate(double ratio, int kW, int kH) const;
    // The clear picture shrunk by ratio, the blurred one cropped; kernelOut is kW x kH.
    int EstimateKernelResizingClear(double ratio, int kW, int kH, double* kernelOut, double* errorOut);
    // The blurred picture shrunk by ratio, the clear one cropped.
    int EstimateKernelResizingBlur(double ratio, int kW, int kH, double* kernelOut, double* errorOut);

    static int ReadHdrFile(const char* path, double** image, int* width, int* height, int* channels);
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    const double* GetClearImage() const { return clearImage; }
    const double* GetBlurImage() const { return blurImage; }

    double* clearImage;
    double* blurImage;
    int width;
    int height;
    int channels;

private:
    int Load(const char* path, bool clear);
    int EstimateResizing(double ratio, bool resizeClear, int kW, int kH, double* kernelOut, double* errorOut);
};
