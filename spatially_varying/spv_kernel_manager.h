// Create, free, read and write SpvKernel records and their .skl files.
//
// .skl layout (little-endian, no header): int32 imageWidth, imageHeight, kernelWidth,
// kernelHeight, cols, nnz, rows; int32 columns[nnz]; float64 values[nnz];
// int32 rowIndex[rows + 1] (one-based).
#pragma once

#include <string>

#include "spatially_varying/spv_kernel.h"

// A dense per-pixel kernel grid as the .sgt writer takes it: pixel (x, y) uses kernel
// y * width + x of kernelWidth x kernelHeight values.
struct DenseGridRecord {
    int width;
    int height;
    int kernelWidth;
    int kernelHeight;
    double* kernels;
};

class CSpvKernelManager {
public:
    virtual ~CSpvKernelManager() = default;

    static SpvKernel* CreateSpvKernel();               // zeroed record
    static void FreeSpvKernel(SpvKernel* kernel);      // frees arrays and record; null ignored
    static void DestroySpvKernel(SpvKernel** kernel);  // frees and nulls

    // The name SaveSklFile writes: name itself when it ends in ".skl" (case-sensitive),
    // otherwise name + ".skl".
    static std::string SklFileName(const char* name);
    // Writes SklFileName(name). 0; -2 null record; -1 the file cannot be created or written
    // (nothing printed; no partial file is left under the name).
    static int SaveSklFile(const char* name, const SpvKernel* kernel);
    // Reads name unchanged. 0; -2 null record; -1 the file cannot be opened, its size differs
    // from what its counts need, or it holds an invalid matrix (CheckCsrMatrix) or a value that
    // is not finite (the record is then unchanged).
    static int LoadSklFile(const char* name, SpvKernel* kernel);
    // The same; on failure *reason (when given) says what is wrong with the file.
    static int LoadSklFile(const char* name, SpvKernel* kernel, std::string* reason);

    // What keeps the record from serving a picture of width x height, or "" when nothing does:
    // its header must name that size, its matrix have width x height rows and columns (valid row
    // starts, which the .skl reader checks), hold an entry farther than 1e-10 from 0, and give a
    // finite normal product of a plane of ones (K^T K 1; larger values make every restoration
    // run away).
    static std::string PictureMismatch(const SpvKernel* kernel, int width, int height);

    // Reads a .sgt kernel grid (its reader's name rule, checks, messages and empty-kernel repair)
    // and turns it into the record's blur matrix and sizes. 0, or the reader's negative result
    // (the record then unchanged); -2 when the matrix cannot be built.
    static int LoadSgtAsSpvKernel(const char* name, SpvKernel* kernel);
    // Writes the grid as a .sgt file (".sgt" appended unless the name ends in it). 0; -1 when it
    // cannot be created or written (no message, no file left).
    static int SaveDenseGridAsSgt(const char* name, const DenseGridRecord* grid);
};
