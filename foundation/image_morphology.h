// Binary dilation and erosion of a mask held as doubles, and disk-shaped structuring elements.
//
// A mask value within 1e-10 of 1 is set, within 1e-10 of 0 clear; other values are neither
// (they never spread by dilation and never clear a neighbour by erosion). Element position
// (ex, ey) lies over source pixel (x + ex - halfWidth, y + ey - halfHeight) for output pixel
// (x, y) (the element is not mirrored); positions over pixels outside the image are skipped, so
// the border is not eroded from outside. Outputs hold only 0 and 1; dst may equal src.
// Operations return 0, or -1 (nothing written) for a null pointer or a negative or empty size.
// Cost: the element is searched as a union of rectangles (about d / 2 for a disk of diameter d),
// each by running counts in time linear in the pixels whatever the rectangle's size.
#pragma once

struct MorphologyParams {
    const double* src;
    double* dst;
    int width;
    int height;
    int halfWidth;
    int halfHeight;
    const double* element;  // (2 halfHeight + 1) rows of (2 halfWidth + 1) values; 1 marks a position
};

struct StructuringElementParams {
    int shape;  // 34 = disk, the only shape drawn; any other gives an all-zero element
    int width;
    int height;
    double radius;
    double* data;  // output: new width x height array from malloc, released by the caller with free
};

class CTWImageMorphology {
public:
    static constexpr int kDiskShape = 34;

    virtual ~CTWImageMorphology();

    // Output 1 where some element position lies over a set source pixel, else 0.
    static int Dilate(MorphologyParams* params);
    // Output 0 where some element position lies over a clear source pixel, else 1.
    static int Erode(MorphologyParams* params);
    // Value (x, y) = 1 where (x - (width-1)/2)^2 + (y - (height-1)/2)^2 < radius^2 + 1e-10
    // (real-valued centre), else 0.
    static int MakeStructuringElement(StructuringElementParams* params);
};
