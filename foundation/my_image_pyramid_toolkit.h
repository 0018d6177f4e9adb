// Resampling of one plane of doubles (row-major, x fastest) to another size: area-averaging box
// down-sampling, bilinear and cubic B-spline resizing, replication and back-projection
// up-sampling, and low-pass resampling through FFT processors.
//
// Contract:
// - Every routine takes one ResampleParams record, reads only the fields it names, writes only
//   dst (dstWidth x dstHeight values, allocated by the caller) and frees what it allocates.
// - Results: 0 success; kResampleBadRecord (-1) for a record the routine cannot honour (a null
//   plane, a size below 1, a ratio or factor out of range, processors of the wrong size or kind,
//   an unknown method); kResampleNoMemory (-3) when a work array or spectrum cannot be had. On
//   failure dst is not written.
// - dst may overlap src; the routine then reads from a copy of the source.
// - The resize ratios and sample positions are tracked in single precision.
#pragma once

class CFFTProcessor;

constexpr int kResampleOk = 0;
constexpr int kResampleBadRecord = -1;
constexpr int kResampleNoMemory = -3;

struct ResampleParams {
    const double* src;  // srcHeight rows of srcWidth values
    int srcWidth;
    int srcHeight;
    double* dst;  // dstHeight rows of dstWidth values
    int dstWidth;
    int dstHeight;
    // Source pixels per destination pixel (FFT resamplers); the integer up-sampling factor
    // (replication and back-projection).
    double factor;
    const double* filter;  // low-pass kernel of the FFT resamplers
    int filterWidth;
    int filterHeight;
    int border;               // margin of the working grid (FFT resamplers, back-projection)
    CFFTProcessor* forward;   // forward transform of the working-grid size, owned by the caller
    CFFTProcessor* backward;  // backward transform of the same size, owned by the caller
};

struct ClampedConvolveParams {
    const double* src;
    const double* kernel;
    double* dst;
    int width;
    int height;
    int kernelWidth;
    int kernelHeight;
};

class CMyImagePyramidToolkit {
public:
    virtual ~CMyImagePyramidToolkit();

    // Dispatchers. -1 for a destination size below 1 (nothing written); a copy of the source when
    // both sizes equal the source's; otherwise the method's routine and its result.
    // Down: 0 DownsampleFft, 1 DownsampleBox, 2 ResizeBicubic.
    static int Downsample(ResampleParams* params, int method);
    // Up: 0 UpsampleFft, 1 UpsampleReplicate, 2 UpsampleBackProjection, 3 ResizeBilinear,
    // 4 ResizeBicubic.
    static int Upsample(ResampleParams* params, int method);

    // Exact area average over boxes of rx x ry source pixels (rx = srcWidth / dstWidth,
    // ry = srcHeight / dstHeight), with overlaps weighted in thousandths of a pixel. Both ratios
    // must be at least 1. Reads src, the sizes and dst.
    static int DownsampleBox(ResampleParams* params);

    // Output (j, i) samples the source at (j rx, i ry), no half-pixel offset, neighbours clamped
    // at the last row and column; equal sizes copy. Reads src, the sizes and dst.
    static int ResizeBilinear(ResampleParams* params);

    // Output (j, i) is the uniform cubic B-spline sum over the 4 x 4 source samples around
    // (j rx - 0.5, i ry - 0.5), indices clamped to the plane, accumulated in single precision.
    // It smooths (equal sizes do not copy). Reads src, the sizes and dst.
    static int ResizeBicubic(ResampleParams* params);
    static int DownsampleBicubic(ResampleParams* params);  // ResizeBicubic
    static int UpsampleBicubic(ResampleParams* params);    // ResizeBicubic

    // Iterative enlargement by d = trunc(factor) that re-imposes the known samples: callers set
    // dstWidth = d srcWidth, dstHeight = d srcHeight, border = d, and processors (forward, backward)
    // of the working grid (dstWidth + 2 border) x (dstHeight + 2 border). Reads every field but
    // filter.
    static int UpsampleBackProjection(ResampleParams* params);

    // The source filtered by the record's kernel through processors of the source size, then
    // sampled: dst(j, i) = blurred[trunc(border + (border + i factor) srcWidth + j factor)].
    static int DownsampleFft(ResampleParams* params);

    // The source sampled (nearest sample, edges replicated) onto a working grid of
    // (dstWidth + 2 border) x (dstHeight + 2 border), working pixel (j, i) taking source sample
    // (floor((j - border) factor), floor((i - border) factor)); the grid filtered by the record's
    // kernel through processors of the working-grid size; dst cut out at (border, border).
    static int UpsampleFft(ResampleParams* params);

    // With n = trunc(factor), source pixel (x, y) fills the n x n block at (n x, n y); the blocks
    // must fit in the destination (the rest of it is left as it was).
    static int UpsampleReplicate(ResampleParams* params);

    // Uniform cubic B-spline: 2/3 at 0, 1/6 at +-1, 0 from |x| = 2 on.
    static float ComputeCubicBSplineWeight(float x);

    // Convolution with the kernel centred at ((kW - 1)/2, (kH - 1)/2), edges clamped; the
    // forward filter's result (0, or -1 for a bad record).
    static int ConvolveClamped(ClampedConvolveParams* params);
};
