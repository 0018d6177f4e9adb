// A spatially-varying blur held as a dense grid of small kernels, one kW x kH kernel per cell of
// a gridWidth x gridHeight grid over a width x height image (the grid is the image itself: one
// cell per pixel), with its .sgt file and the per-location kernel estimation that fills it.
//
// kernels: the kernel of cell (x, y) starts at element (y * gridWidth + x) * kW * kH, each
// kernel row-major with x fastest, rows numbered like a planar image's. map has one double per
// cell and is not read. Both arrays are malloc'd and owned by the object.
//
// .sgt layout (little-endian, no header): int32 W, H, kW, kH, then W * H * kW * kH float64 in
// the order of the kernels field. A name whose last four characters are not ".sgt" gets the
// extension appended (case-sensitively).
//
// Per-location estimation (EstimateKernelMultiScale and its two steps) solves, for samples that
// pair a latent neighbourhood (one patch row, raster order around the location) with the blurred
// value there, the non-negative kernel with an L1 penalty on its differences, coarse to fine:
// elements that come out zero on a coarser level stay fixed at zero on the finer ones. The
// derivative priors come from filter-bank entries 7 and 18 (start-up must have run). Solution
// vectors are in patch-column order; kernels handed back are turned by 180 degrees
// (K[n - 1 - e] = x[e]), the convolution convention ApplyToImage uses.
//
// Results: 0 success; -1 bad arguments, a file that cannot be opened, created or is malformed;
// -2 no memory; -3 no kernel could be estimated. Failures print one line.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/dense_matrix.h"

class CRidededEroro_01 {
public:
    CRidededEroro_01();
    virtual ~CRidededEroro_01();
    CRidededEroro_01(const CRidededEroro_01&) = delete;
    CRidededEroro_01& operator=(const CRidededEroro_01&) = delete;

    // Frees map and kernels and nulls them.
    virtual int FreeBuffers();
    // Stores the size and replaces the kernels by gridWidth x gridHeight x kW x kH uninitialised
    // doubles; -1 for a size below 1 or too large, -2 without memory (kernels then null).
    virtual int SetKernelSize(int kernelWidth, int kernelHeight);

    // width = gridWidth, height = gridHeight; a fresh map (an earlier one is freed).
    int Init(int width, int height);
    int InitGrid(int width, int height, int gridWidth, int gridHeight);

    // Writes the grid; -1 (no message, no file left) when it cannot be created or written, or
    // the grid has no kernels.
    int SaveSgtFile(const char* name);
    // Replaces the grid by the file's. The whole file is checked first (positive sizes, their
    // product in 64 bits, exactly that many values): a file that cannot be opened prints
    // "Cannot open file "<name>"." and a malformed one says what is wrong; both return -1 and
    // leave the grid as it was. Kernels whose sum is below kW * kH * 1e-10 get 1.0 at element
    // (kW * kH - 1) / 2.
    int LoadSgtFile(const char* name);
    // Replaces the grid by one kernel image per cell; pattern holds three integer conversions
    // (running number from 1, x, y). Each image's first plane is divided by its sum. An image
    // that cannot be loaded, is black or has another size than the first leaves its cell zero
    // (a message names it). -1 for a bad pattern or grid size or an unreadable first image.
    int LoadKernelImages(const char* pattern, int gridWidth, int gridHeight);
    // out(x, y) = sum K(u, v) in(x + kW/2 - u, y + kH/2 - v), edges clamped; where the sum is
    // below 1e-10 the input pixel. -1 without kernels or with a null plane.
    int ApplyToImage(const double* plane, double* out);
    // Keeps the k largest values of every kernel (ties with the k-th kept), others 0, then
    // divides by the sum; kernels with at most k values above 1e-10 are left alone (every kernel
    // for a k of kW x kH or more). -1 for a null array or (with a message, no kernel changed) k
    // below 1, -2 ("No enought memory.") without memory.
    static int KeepTopKernelValues(double* kernelsIn, double* kernelsOut, int kW, int kH, int kernelCount, int k);

    // The .sgt name of a given name, and the writer shared with the sparse-kernel records.
    static std::string SgtFileName(const char* name);
    static int WriteSgtFile(const char* name, int width, int height, int kW, int kH, const double* kernels);

    // patches: N rows of kW * kH latent values; observed: N x 1. initialKernel (solve order, may
    // be null) is down-sampled per level but does not change the result. Level i of L has the
    // size ceil(r^(L-1-i) kW) x ceil(r^(L-1-i) kH). outKernel receives kW x kH values.
    static int EstimateKernelMultiScale(const DenseMatrix* patches, const DenseMatrix* observed, int reserved, int kW,
                                        int kH, double* outKernel, const double* initialKernel, int levels,
                                        int reserved2, double levelRatio, double dataWeight, double priorWeight);
    // One level: the columns whose fixedMask value is within 1e-10 of 1 are left out; out (kW x
    // kH) receives the turned solution, 0 at the mirrors of the fixed elements.
    static int SolveKernelLevel(const DenseMatrix* patches, const DenseMatrix* observed, int kW, int kH, double* out,
                                const double* initial, const double* fixedMask, const DenseMatrix* priorX,
                                const DenseMatrix* priorY, double w1, double w2);
    // normal (m x m) and rhs (m x 1) are scaled in place by ((2e4 / w1) / S)^2, S = sum rhs^2;
    // out[m - 1 - k] receives the non-negative value of variable k.
    static int SolveNonNegativeKernel(DenseMatrix* normal, DenseMatrix* rhs, double* out, const double* initial,
                                      const DenseMatrix* priorX, const DenseMatrix* priorY, double w1, double w2);

    // In-memory calibration from plane stacks (P = channels x images planes of the grid's size,
    // image after image; plane k of the latent stack matches plane k of the distorted one). Every
    // visited pixel's kernel goes to its cell (Init and SetKernelSize first) and, for the first
    // three, to "kernelSaves/glassKernelSave_%08d_%03d_%03d.png" (counter from 1, x, y; divided by
    // its maximum; the folder is created). Rows print "row scaned %04d", every 50th column
    // "column scaned %04d". Interior pixels: x in kW .. width - kW - 1, y in kH .. height - kH - 1;
    // other cells are left as they are. A pixel whose samples hold no signal gets a zero kernel
    // with a message. The locations of a row are solved at once, independent of the thread count.
    //   AllPixels: every pixel, centred windows with edges repeated, coarse to fine (data 2e-6).
    //   Interior: centred windows, coarse to fine (data 1e-5).
    //   InteriorSingleScale: one non-negative level, the data scaled by (8e8 / S)^2.
    //   InteriorUnconstrained: windows with their lower-left corner at the pixel, the L1 fit from
    //   the Gaussian start kept as solved (solve order, negatives kept), no messages, each cell
    //   written to "kernel1.png".
    // 0; -1 (with a message) for null stacks, counts below 1 or a grid without kernel storage.
    int CalibrateAllPixelsInMemory(const double* latentStack, const double* distortedStack, int channels, int images,
                                   int sampleBudget, const double* initialKernel);
    int CalibrateInteriorInMemory(const double* latentStack, const double* distortedStack, int channels, int images,
                                  int sampleBudget, const double* initialKernel);
    int CalibrateInteriorSingleScale(const double* latentStack, const double* distortedStack, int channels, int images,
                                     const double* initialKernel);
    int CalibrateInteriorUnconstrained(const double* latentStack, const double* distortedStack, int channels,
                                       int images);
    // Appends the pictures first .. last of pattern (one integer conversion) to buffer: each must
    // have the grid's size and the given channel count, and the buffer room for it (capacity
    // values); other pictures are counted, not appended (a message names them). *count receives
    // last - first + 1. Returns the number of failures, or -1 for a null buffer or a bad pattern.
    int LoadImageSequence(const char* pattern, int first, int last, int channels, long long capacity, int* count,
                          double* buffer);
    static int ReleaseArray(void* array);
    // Shared by every calibration: the coarse-to-fine level count ceil(log(budget / n) /
    // (2 log 0.5)) + 2, at least 1 (1 without a positive budget); and the solve-order initial kernel, the given one
    // reversed or the kW x kH Gaussian of sigma (min(kW, kH) - 1) / 6.
    static int CalibrationLevels(int sampleBudget, int kernelValues);
    static void CalibrationStartKernel(const double* initialKernel, int kW, int kH, double* out);
    // The kernel size of level `level` of `levels` (0 the coarsest) for the level ratio:
    // ceil(ratio^(levels - 1 - level) kW) x ceil(ratio^(levels - 1 - level) kH), kW x kH at the
    // finest.
    static void LevelKernelSize(int kW, int kH, int levels, int level, double ratio, int* w, int* h);
    // A location's samples give one equation per plane (pictures x channels). The first
    // least-squares system, that of the coarsest level (the whole kernel for one level), has
    // every kernel value free: with fewer equations than values it is under-determined, and so
    // is everything built on it. 0 when the planes suffice; otherwise -1 with a message that
    // says how many picture pairs the kernel needs.
    static int CheckCalibrationEquations(int planes, int channels, int kW, int kH, int levels);
    // How many locations with `planes` samples each may be estimated at once (at most wanted,
    // at least 1) so that their dense systems and sharedBytes fit in the machine's memory; 0,
    // with a message, when not even one fits. The dense systems grow with the square of the
    // kernel's area, so a large kernel is refused here instead of exhausting the machine.
    static int CalibrationTeam(int planes, int kW, int kH, int levels, int64_t sharedBytes, int wanted);

    int width;
    int height;
    int gridWidth;
    int gridHeight;
    double* map;
    int kernelWidth;
    int kernelHeight;
    double* kernels;

protected:
    // Allocates a map of gridWidth x gridHeight doubles after freeing the old one.
    int AllocateMap();
};
