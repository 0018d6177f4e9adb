// Edge-preserving smoothing: each output value is an average of its neighbours weighted by
// distance (Gaussian of sigmaSpatial pixels) and by similarity of value (Gaussian of
// sigmaRange).
//
// Contract:
// - FilterGrey and FilterColor are direct filters over the (2 radius + 1)^2 window clipped to
//   the plane; FilterColor compares colours in YUV with the range deviation scaled by 0.65 and
//   converts the weighted means back to RGB (three planes R, G, B in and out).
// - FilterCrossFast is the cross bilateral filter of the bilateral grid (platform/bilateral_grid):
//   range differences are taken from the guide plane (the input itself when guide is null);
//   radius is not read.
// - Filter runs FilterCrossFast when a guide is given and differs from the input, FilterGrey
//   otherwise.
// - Results: 0 success; -1 (one-line message, output untouched) for a null plane, a size below
//   1, a sigma that is not positive and finite, a negative radius, or (fast filter) a guide
//   value that is not finite; -2 when the grid would be too large for the sigmas; -3 when
//   memory cannot be had. The output may be the input (and, for the fast filter, the guide).
#pragma once

struct BilateralFilterParams {
    const double* input;  // one plane of width x height (three planes, R, G, B, for FilterColor)
    const double* guide;  // edge image of the fast filter; null or input selects FilterGrey
    double* output;       // same shape as input, allocated by the caller
    int width;
    int height;
    int reserved0;  // not read (callers leave them zero)
    int reserved1;
    int reserved2;
    double unitScale;  // not read (callers set 1.0)
    double sigmaSpatial;
    double sigmaRange;
    double spare1;  // not read (callers' own settings)
    double spare2;
    int radius;  // half-size of the window of the direct filters
};

class CMyBilateralFiltering {
public:
    virtual ~CMyBilateralFiltering();

    static int Filter(BilateralFilterParams* params);
    static int FilterGrey(BilateralFilterParams* params);
    static int FilterColor(BilateralFilterParams* params);
    static int FilterCrossFast(BilateralFilterParams* params);
};
