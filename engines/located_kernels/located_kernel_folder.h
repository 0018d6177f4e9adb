// Located kernels: a spatially-varying blur described by local kernels, each measured at one
// image location, and kept as a folder of text files:
//   "locations.dat"  whole numbers (decimal digits only, at most INT_MAX) split at '-', ' ' and
//                    ','; all of them form one list whose first half holds the one-based x (from
//                    the left) of every location and whose second half holds the one-based y
//                    (from the top); an odd last one is unused. A line holding anything else is
//                    refused with a message naming it.
//   "kernel<k>.dat"  the kW x kH values of location k (k from 1), split at ' ', ',' and ';',
//                    top row of the picture first; stored bottom row first.
// Both are read line by line and end at the end of the file or at the first blank line.
//
// CSpVarKernelDeconvAdapterSimple1 holds one set: locations (x values, then y values) and the
// kernels one after another (kernel i at element i * kW * kH, bottom row first). The readers
// print their own messages to standard output; bad input is reported and cut off, never
// written past a buffer: at most 1,048,576 location integers, at most kW * kH values per kernel,
// lines of at most 16,777,215 (locations) or 65,535 (kernels) characters. Kernel file k always
// fills slot k - firstId; a file that cannot be read leaves its slot zero-filled.
//
// RepairInvalidKernels replaces every kernel whose sum is not 1 (within 1e-6; NaN is invalid) by
// a copy of the nearest valid one (squared distance of the locations, lowest index on ties);
// repaired kernels never donate. RepairZeroKernels does the same with "valid" meaning a sum of
// magnitude >= 1e-8. Both return 0, or -1 when there are kernels and none of them is valid.
//
// BuildBlurMatrixFromLocalKernels makes the one-based width*height x width*height blur matrix:
// pixel (x, y) (row y * width + x, y counted from the bottom) uses the kernel of its nearest
// location (zero-based column, bottom-up row; the first of equally near ones). Its storage is
// counted before it is made (foundation/sparse_row_accumulator.h), with what the caller will
// hold beside it.
#pragma once

#include <functional>
#include <string>

#include "foundation/csr_matrix.h"
#include "foundation/sparse_row_accumulator.h"

class CSpVarKernelDeconvAdapterSimple1 {
public:
    static constexpr int kMaxLocationIntegers = 1048576;
    static constexpr int kLocationLineBufferSize = 16 * 1024 * 1024;
    static constexpr int kKernelLineBufferSize = 65536;

    // Name of the file that holds kernel `id`.
    using KernelFileNamer = std::function<std::string(int id)>;

    CSpVarKernelDeconvAdapterSimple1() = default;
    virtual ~CSpVarKernelDeconvAdapterSimple1();
    CSpVarKernelDeconvAdapterSimple1(const CSpVarKernelDeconvAdapterSimple1&) = delete;
    CSpVarKernelDeconvAdapterSimple1& operator=(const CSpVarKernelDeconvAdapterSimple1&) = delete;

    // Replaces locations and locationCount by the file's list. 0; -1 (with "Cannot open file
    // %s.\n") when it cannot be opened, or (with "Line %d of %s is not a list of whole
    // numbers.\n") when a line holds a token that is not a whole number; the holder is then
    // unchanged.
    int ReadKernelLocations(const char* fileName);

    // 0; -1 with a message for a size below 1 or of more values than an int counts (unchanged).
    int SetKernelSize(int kernelWidth, int kernelHeight);

    // Replaces the kernel table by the kernels with ids firstId .. lastId, checked and normalised.
    // nameFormat holds exactly one integer conversion for the id (e.g. "kernels/kernel%d.dat").
    // 0; -1 with a message when the kernel size is unset, the format is not such a format or the
    // table cannot be allocated (the old table is then kept).
    int ReadLocalKernels(const char* nameFormat, int firstId, int lastId);
    int ReadLocalKernels(const KernelFileNamer& nameOf, int firstId, int lastId);

    // Replaces locations and kernels by a calibrated lattice of .okf files in folder: positions
    // xStep / 2 + i xStep below width and yStep / 2 + j yStep below height, each from
    // "<folder>/glassKernelSave_%08d_%03d_%03d.okf" with y * width + x + 1, x and y (y in planar
    // row numbering, so the locations need no conversion). Kernels are taken as stored. A file
    // that is missing, malformed or of another kernel size leaves its slot zero, so
    // RepairZeroKernels replaces it: a message names a malformed one, and the first ten that cannot
    // be opened (one line counts the rest); only the files the folder lists are opened. Prints
    // "row scaned %04d" per lattice row and "%d == %d ?" with the expected and the visited count;
    // *count receives the visited count. 0; -1 with a message for steps or sizes below 1 or a
    // picture of INT32_MAX pixels or more; -2 with a message when the lattice needs more memory than
    // is available (the holder unchanged on both).
    int LoadOkfKernelGrid(const char* folder, int width, int height, int kW, int kH, int xStep, int yStep, int* count);

    int kernelWidth = 0;
    int kernelHeight = 0;
    int* locations = nullptr;
    int locationCount = 0;
    double* kernels = nullptr;
};

// "<folder>/locations.dat" and "<folder>/kernel<id>.dat" (the folder is taken as text, never as
// a format).
std::string LocationsFileInFolder(const char* folder);
std::string KernelFileInFolder(const char* folder, int id);

int RepairInvalidKernels(int count, const int* locations, double* kernels, int kW, int kH, bool printInfo = true);
int RepairZeroKernels(int count, const int* locations, double* kernels, int kW, int kH, bool printInfo = true);

// Before RepairZeroKernels, whether the blur matrix of the repaired kernels may fit
// (BlurMatrixMayFit): every kernel is then a copy of a valid one, so each pixel's has at least the
// fewest taps of the valid ones. False after the builder's line; true when none is valid (the
// repair refuses that).
bool RepairedKernelMatrixMayFit(int width, int height, int kW, int kH, int count, const double* kernels,
                                const BlurMatrixUse& use = {});

// Fills out (overwritten without freeing; pass a zeroed record). 0; -1 for null arguments, no
// location or a size below 1 (out untouched); -2 with a message when the matrix does not fit
// int32 counts, it and its use do not fit the memory left, or memory runs out.
int BuildBlurMatrixFromLocalKernels(int width, int height, int kW, int kH, int count, const int* locations,
                                    const double* kernels, CsrMatrix* out, const BlurMatrixUse& use = {});
