// Library entry points on Radiance .hdr pictures: the blur kernel between a blurred and a clear
// picture of one scene, written as a kernel picture.
//
// EstimateKernel checks its arguments (kernel sizes above 0, ratio within [0, 1]; -1 with a
// message), loads the blurred and then the clear picture (-2 with a message naming the one that
// cannot be loaded or does not match), scales both to mean 0.5, shrinks the clear picture by the
// ratio, estimates the kernel, prints the reconstruction error and saves the kernel stretched to
// black and white. It passes on the estimator's failure (nothing written) and returns -3 when the
// kernel picture cannot be saved.
//
// Deconvolve restores a Radiance picture with a kernel picture (its first plane, rows as the image
// loader delivers them, divided by its sum) through CDeconvAgent::Deconvolve (globalWeight as the
// noise strength, localWeight as the local-prior weight) and writes a Radiance picture. Results:
// 0; -1 a boundary type other than 0 and 1 (before any file is read); -2 a picture or kernel that
// cannot be loaded or a kernel whose values do not sum to a positive number; the deconvolution's
// failure; -3 when the output cannot be written.
#pragma once

class CHDRDeconvAgent {
public:
    virtual ~CHDRDeconvAgent() = default;

    static int EstimateKernel(const char* blurHdrFile, const char* clearHdrFile, const char* outKernelFile,
                              int kernelWidth, int kernelHeight, double clearImageResizeRatio,
                              double* reconstructionError);
    static int Deconvolve(const char* inputHdrFile, const char* kernelFile, const char* outputHdrFile, int boundaryType,
                          double globalWeight, double localWeight);
};
