// Spatial filtering of one plane with a small kernel: convolution or correlation, three border
// rules, and a final scale.
//
// The kernel of kernelWidth x kernelHeight is centred at ((kernelWidth - 1)/2, (kernelHeight - 1)/2)
// (integer halves). Output (x, y) = scale * sum over kernel rows k and columns l of the sample
// at (x - cx + l, y - cy + k) times kernel[kernelHeight - 1 - k][kernelWidth - 1 - l] (mode 1,
// convolution) or kernel[k][l] (mode 2, correlation). Samples outside the image: border 1 leaves
// them out (zero outside), border 2 clamps to the nearest edge pixel, border 3 repeats the image
// with period size - 1 (index -1 reads size - 2, index size reads 1). Sums are accumulated in
// extended precision. dst may equal src.
//
// A scale of magnitude below 1e-10 or above 1e10 (0 included) is replaced by 1.0, which is
// written back into the record. Filter returns 0; -1, with dst untouched, for a null pointer, a
// size below 1, an unknown border or mode, or a border-3 kernel that reaches beyond one period
// of the image (a half-extent above size - 1, or any extent at all along a side of one pixel).
#pragma once

struct ForwardFilterParams {
    const double* src;
    double* dst;
    int width;
    int height;
    double scale;
    const double* kernel;
    int kernelWidth;
    int kernelHeight;
    int border;  // 1 zero, 2 clamp, 3 periodic with period size - 1
    int mode;    // 1 convolution, 2 correlation
};

struct ForwardFilterParamsFloat {
    const float* src;
    float* dst;
    int width;
    int height;
    float scale;
    const float* kernel;
    int kernelWidth;
    int kernelHeight;
    int border;
    int mode;
};

class CTWForwardFilteringEngine {
public:
    virtual ~CTWForwardFilteringEngine();

    static int Filter(ForwardFilterParams* params);
    // The same in single precision: each product is added to a float accumulator.
    static int FilterFloat(ForwardFilterParamsFloat* params);
};
