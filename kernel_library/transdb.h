// Plain-function entry points of the image-patch library and its sample kernels.
//
// InitTransvLibs builds the image-patch library and then the second sample-kernel instance its
// entries point at; FreeTransvLibs frees both, in the same order. Start-up and tear-down call
// them once each; both return 0.
//
// QueryKernelByImage looks for a built-in patch in an image of `channels` planes of width x
// height samples in [0, 1]. On a match *kernel receives the data of the patch's kernel (borrowed:
// valid until tear-down, never to be freed or changed) and the sizes its width and height;
// otherwise *kernel is null and both sizes are -1. Before start-up, after tear-down and for an
// image without a 64 x 64 window it finds nothing. Always returns 0.
#pragma once

class CTransdb {
public:
    virtual ~CTransdb();
};

extern "C" {
int InitTransvLibs();
int FreeTransvLibs();
int QueryKernelByImage(const double* image, int width, int height, int channels, double** kernel, int* kernelWidth,
                       int* kernelHeight);
}
