/*
 * Prepares two per-pixel inputs, the observed plane's forward differences and a smooth-region map,
 * and feeds them into the gradient step of the inherited iterations. Setting a plane goes through
 * SetPlaneAndGradients, after which the map is either computed from the stored parameters or
 * copied from the caller. The inherited Deconvolve then reaches ShrinkGradientRow from several
 * threads, so gradients, map and weight must not change while it runs.
 */
#include "engines/deconvolution/image_deconvolution_engine_local_prior.h"

#include <cstdlib>
#include <cstring>

#include "engines/deconvolution/smooth_region_map.h"
#include "foundation/image_differences.h"
#include "platform/fft/fft_memory.h"

CImageDeconvolutionEngineLocalPrior::CImageDeconvolutionEngineLocalPrior()
    : smoothMap(nullptr), localWeight(0.0), observedGradX(nullptr), observedGradY(nullptr), windowWidth(0),
      windowHeight(0), varianceThreshold(0.0), structuringSize(0) {}

CImageDeconvolutionEngineLocalPrior::~CImageDeconvolutionEngineLocalPrior() {
    std::free(smoothMap);
    std::free(observedGradX);
    std::free(observedGradY);
}

bool CImageDeconvolutionEngineLocalPrior::AllocateMap() {
    if (smoothMap) return true;
    if (!Ready()) return false;
    // Zeroed memory makes a map that was never filled act as no prior: m = 0 reduces the step to
    // plain shrinkage.
    smoothMap = static_cast<double*>(std::calloc(PlaneCount(), sizeof(double)));
    return smoothMap != nullptr;
}

int CImageDeconvolutionEngineLocalPrior::SetPlaneAndGradients(const double* plane) {
    // The qualified call runs the base version only; a virtual call would come back to this
    // class's SetInput and recurse.
    const int status = CImageDeconvolutionEngine::SetInput(plane);
    if (status < 0 || !plane) return status;
    const std::size_t n = PlaneCount();
    if (!observedGradX) observedGradX = FftMallocArray<double>(n);
    if (!observedGradY) observedGradY = FftMallocArray<double>(n);
    if (!observedGradX || !observedGradY) return -3;
    ComputeForwardDiffX(plane, observedGradX, static_cast<unsigned>(width), height);
    ComputeForwardDiffY(plane, observedGradY, static_cast<unsigned>(width), height);
    return 0;
}

int CImageDeconvolutionEngineLocalPrior::SetInput(const double* plane) {
    const int status = SetPlaneAndGradients(plane);
    if (status < 0 || !plane) return status;
    return ComputeSmoothRegionMap(localWeight, windowWidth, windowHeight, varianceThreshold, structuringSize);
}

int CImageDeconvolutionEngineLocalPrior::SetInputWithSmoothRegionMap(const double* plane, const double* map) {
    if (!plane || !map) return -1;
    const int status = SetPlaneAndGradients(plane);
    if (status < 0) return status;
    if (!AllocateMap()) return -3;
    std::memcpy(smoothMap, map, PlaneCount() * sizeof(double));
    return 0;
}

int CImageDeconvolutionEngineLocalPrior::SetSmoothRegionMap(const double* map, double weight) {
    if (!map) return -1;
    if (!AllocateMap()) return -1;
    std::memcpy(smoothMap, map, PlaneCount() * sizeof(double));
    // Stored after the copy, so a refused map leaves the previous weight in force.
    localWeight = weight;
    return 0;
}

int CImageDeconvolutionEngineLocalPrior::ComputeSmoothRegionMap(double weight, int ww, int wh, double threshold,
                                                                int structuring) {
    SetLocalPriorParameters(weight, ww, wh, threshold, structuring);
    if (!smoothMap) return -1;
    if (!observed) {
        // Clears the map so that regions found in an earlier plane cannot steer a later result.
        std::memset(smoothMap, 0, PlaneCount() * sizeof(double));
        return -1;
    }
    // The margins use the kernel size at the time of this call: a kernel 15 wide and 9 high gives
    // 27 and 45. A later SetKernel does not recompute the map.
    SmoothRegionMapParams params{observed,    smoothMap,        width,          height, ww, wh,
                                 structuring, 3 * kernelHeight, 3 * kernelWidth};
    return RUzuvorOmegaMap::ComputeSmoothRegionMap(&params, threshold);
}

int CImageDeconvolutionEngineLocalPrior::SetLocalPriorParameters(double weight, int ww, int wh, double threshold,
                                                                 int structuring) {
    localWeight = weight;
    windowWidth = ww;
    windowHeight = wh;
    varianceThreshold = threshold;
    structuringSize = structuring;
    return AllocateMap() ? 0 : -1;
}

namespace {

// Works in place: w holds the gradients on entry and the auxiliary variables on return. With
// localWeight = beta = 10, m = 1, g = 0.5 and o = 0.3, R is 1, u is 0.8 and the result (0.8 - 0.1)
// / 2 = 0.35; with m = 0 it is 0.4.
void LocalRow(double* __restrict w, const double* __restrict o, const double* __restrict map, int n, double localWeight,
              double beta) {
    for (int i = 0; i < n; ++i)
        w[i] = CImageDeconvolutionEngineLocalPrior::LocalPriorStep(w[i], o[i], map[i], localWeight, beta);
}

}  // namespace

void CImageDeconvolutionEngineLocalPrior::ShrinkGradientRow(std::size_t first, int n, double beta, double* gx,
                                                            double* gy) {
    // Without observed gradients or a map there is no local prior: the base shrinkage.
    if (!smoothMap || !observedGradX || !observedGradY) {
        CImageDeconvolutionEngine::ShrinkGradientRow(first, n, beta, gx, gy);
        return;
    }
    // The gradient rows start at index 0, while the observed gradients and the map are whole
    // planes and need the offset first.
    LocalRow(gx, observedGradX + first, smoothMap + first, n, localWeight, beta);
    LocalRow(gy, observedGradY + first, smoothMap + first, n, localWeight, beta);
}
