// Projection super-resolution of planar images sharpened by deconvolution passes.
//
// CSRImageEngine3 fills the enlarged image by 300 spatial projection rounds: input sample (x, y)
// goes to (step/2 + factor x, step/2 + step y) (at factor 2: (1 + 2x, 1 + 2y)), then every channel
// plane is smoothed in place, in round 0 by a linear convolution with the projection Gaussian,
// later by the 3 x 3 kernel 0, 0.1, 0 / 0.1, 0.6, 0.1 / 0, 0.1, 0 (edges clamped, correlation).
// The projection Gaussian has standard deviation 1.4, 1.9, 2.5 for factors 2, 3, 4,
// (2 factor - 4) / 3.6 + 1.4 for factors 5 to 8 and 1.78 otherwise, n = 2 ceil(3 d) + 1 samples,
// and is scaled by factor^2.
//
// UpsampleWithDeconvolution then runs its passes (a count below 1 means 3): every channel is
// deconvolved (CImageDeconvolutionEngine, the Gaussian of sigma in the first pass, of 1.05 sigma
// in later ones, sizes 2 ceil(3 s) + 1) at weight 0.00001 divided by 1.2 after each pass; between
// passes all channels are re-blurred by the 1.05 sigma Gaussian and, unless blend is within
// 1e-10 of 0, each known position (factor/2 + factor x, factor/2 + factor y) becomes
// (1 - blend) value + blend sample.
//
// InitializeDeconvolution makes this set-up (not the transforms of CSRImageEngine2::Initialize,
// which nothing here needs); a second call frees the first one's. CSRImageEngine4 is the same
// engine. Results as in sr_image_engine2.h; the passes return -1 before InitializeDeconvolution.
#pragma once

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_reconvolution_tool.h"
#include "engines/super_resolution/sr_image_engine2.h"

class CSRImageEngine3 : public CSRImageEngine2 {
public:
    CSRImageEngine3();
    ~CSRImageEngine3() override;

    // UpsampleWithDeconvolution with 20 passes.
    int Upsample(const double* input, double* output) override;
    int RefineByBackProjection(const double* input, double* output, int step, int clear) override;

    virtual int InitializeDeconvolution(int width, int height, int channels, int factor, double sigma, double blend);
    virtual int UpsampleWithDeconvolution(const double* input, double* output, int passes);

    // The projection Gaussian's standard deviation for a factor.
    static double ProjectionDeviation(int factor);
    // Pass count actually run: passes, or 3 when passes is below 1.
    static int PassCount(int passes) { return passes < 1 ? 3 : passes; }

    double* smoothKernel;      // owned; 3 x 3
    double* projectionKernel;  // owned; projectionSize x projectionSize
    int smoothSize;
    int projectionSize;
    double deconvWeight;  // 0.00001
    double blend;
    CImageDeconvolutionEngine* firstDeconvolver;  // owned; the first pass
    CImageDeconvolutionEngine* laterDeconvolver;  // owned; every later pass
    CImageReconvolutionTool* reblur;              // owned; re-blurs all channels between passes

private:
    void ReleaseDeconvolution();
};

class CSRImageEngine4 : public CSRImageEngine3 {
public:
    ~CSRImageEngine4() override;
};
