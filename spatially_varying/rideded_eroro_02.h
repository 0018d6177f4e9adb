// A kernel grid calibrated from two numbered image sets of the same scenes: sharp (latent) images
// and the same images seen through the distortion. At each location the kW x kH windows of every
// latent plane around it (lower-left corner (x - (kW - 1)/2, y - (kH - 1)/2), edges repeated) and
// the distorted values at it are the samples of the per-location estimation (coarse to fine,
// ratio 0.5, data weight 1e-5, prior weight 0.02; levels ceil(log(budget / n) / (2 log 0.5)) + 2,
// at least 1). The initial kernel is the given one turned into solve order, or the kW x kH
// Gaussian of sigma (min(kW, kH) - 1) / 6.
//
// CalibrateAllPixels fills every cell of the grid (SetKernelSize first) and writes each kernel as
// "kernelSaves/glassKernelSave_%08d_%03d_%03d.png" (a running number from 1, x, y; the folder is
// created, and without it no picture is written). The locations of a row are estimated at once;
// the results do not depend on the thread count. A location whose samples hold no signal (black
// regions) gets a zero kernel with a message; it never becomes NaN.
//
// Calling order: construct, Init, SetKernelSize, set both image sets, create both caches with
// planeCount = images x channels, calibrate, SaveSgtFile. The object owns its caches and image-set
// records. Results: 0; -1 (with a message) missing sets or caches, a bad pattern, counts that do
// not match, no kernel storage, fewer planes (equations a location) than the values of the
// coarsest level's kernel (see CheckCalibrationEquations), kernels whose dense per-location systems do not fit in the
// machine's memory (checked before any is made; fewer locations run at once when only some fit),
// or an estimate that ran out of memory all the same.
#pragma once

#include <vector>

#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "spatially_varying/image_set_patch_cache.h"

class CRidededEroro_02 : public CRidededEroro_01 {
public:
    CRidededEroro_02();
    ~CRidededEroro_02() override;

    // Replaces *slot by a new record; -1 (slot unchanged) for a pattern without exactly one
    // integer conversion, longer than 1023 characters, or bad indices or channels.
    static int SetImageSetFiles(const char* pattern, int first, int last, int channels, ImageSetFiles** slot);
    int SetLatentFiles(const char* pattern, int first, int last, int channels);
    int SetDistortedFiles(const char* pattern, int first, int last, int channels);
    int CreateLatentCache(int width, int height, int planeCount, int blockPixels, int blockCount);
    int CreateDistortedCache(int width, int height, int planeCount, int blockPixels, int blockCount);
    static int CreateCacheForFiles(int width, int height, int planeCount, int blockPixels, int blockCount,
                                   ImageSetPatchCache** out, ImageSetFiles* files);

    int CalibrateAllPixels(int sampleBudget, const double* initialKernel);

    ImageSetPatchCache* latentCache;
    ImageSetFiles* latentFiles;
    ImageSetPatchCache* distortedCache;
    ImageSetFiles* distortedFiles;

protected:
    // Estimates the kernels of the locations (x, y) of one row, in order of x, into kernels
    // (n values each, output orientation), team of them at once. -1 (with a message) when a
    // window cannot be fetched or an estimate runs out of memory.
    int CalibrateRow(int y, const int* xs, int count, int sampleBudget, const double* solveInitial, int levels,
                     int team, double* kernels);
    // Checks the sets and caches (and that a kernel's values fit an int); on success the
    // solve-order initial kernel (allocated only then), the level count and how many of a row's
    // locationsPerRow locations are estimated at once (within memory).
    int PrepareCalibration(int sampleBudget, const double* initialKernel, int locationsPerRow,
                           std::vector<double>* solveInitial, int* levels, int* team);
};
