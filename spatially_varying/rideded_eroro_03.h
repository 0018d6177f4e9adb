// A lattice calibration: the locations x = xStep/2, xStep/2 + xStep, ... below width and y from
// max(startRow, yStep/2) by yStep (rowCount rows, or -1 for all) are calibrated as CRidededEroro_02
// does, and each kernel is written, instead of a grid cell, as an .okf file and a picture (divided
// by its maximum) in the folder "_kernel_saves_calib_%03d-%03d_[%03dx%03d]_" (first and last index
// of the distorted set, kW, kH) under the names "%s/glassKernelSave_%08d_%03d_%03d.okf" and ".png"
// with y * width + x + 1, x and y. SetKernelSize stores the size only: the object holds no grid.
//
// Results: 0; -1 (with a message) steps below 1, a folder that cannot be created, an .okf file
// that cannot be written, or what CRidededEroro_02 refuses.
#pragma once

#include "spatially_varying/rideded_eroro_02.h"

class CRidededEroro_03 : public CRidededEroro_02 {
public:
    int SetKernelSize(int kernelWidth, int kernelHeight) override;

    int CalibrateSparseGrid(int sampleBudget, const double* initialKernel, int xStep, int yStep, int startRow,
                            int rowCount);

    // The .okf file of one kernel: -1 (no message) when it cannot be written; see okf_kernel_file.h.
    static int SaveOkfFile(const double* kernel, int kW, int kH, const char* name);
    // Reads an .okf kernel of at most capacity values; -1 when it cannot be opened, -2 (with a
    // message) when it is malformed or too large.
    static int LoadOkfFile(double* kernel, int capacity, int* kW, int* kH, const char* name);
};
