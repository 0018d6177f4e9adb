// The smooth-region map of one plane: 1 where the plane is locally flat (its variance over a
// window at most a threshold), 0 elsewhere, cleaned by morphology so that only sizeable flat
// regions remain. The local-prior deconvolution engines restrict their local prior to it.
//
// The window of pixel c = (j + hx, i + hy), hx = (windowWidth - 1)/2, hy = (windowHeight - 1)/2,
// covers columns j ... j + windowWidth - 1 and rows i ... i + windowHeight - 1; its variance is
// taken about the circular box mean at c. Windows reaching into the margins (marginColumns at the
// left and right, marginRows at the top and bottom) never count as smooth, nor do pixels nearer
// to the border than half a window. The clean-up erodes twice and dilates three times with a
// disk of diameter structuringSize and keeps a pixel only where both maps are 1.
//
// Windows or a disk below one pixel, or windows larger than the plane within its margins,
// give a map of zeros. Results: 0; -1 for a null record, image or map or a size below 1;
// -3 no memory.
#pragma once

struct SmoothRegionMapParams {
    const double* image;
    double* map;  // width * height, from the caller; may be the image buffer itself
    int width;
    int height;
    int windowWidth;
    int windowHeight;
    int structuringSize;
    int marginRows;
    int marginColumns;
};

class RUzuvorOmegaMap {
public:
    virtual ~RUzuvorOmegaMap();

    static int ComputeSmoothRegionMap(SmoothRegionMapParams* params, double varianceThreshold);
    // map = the circular windowWidth x windowHeight box mean of image (reads the first six
    // fields; map must differ from image).
    static int ComputeLocalMean(SmoothRegionMapParams* params);
};
