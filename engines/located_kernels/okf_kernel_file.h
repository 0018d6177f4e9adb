// One calibrated kernel per .okf file: little-endian int32 kW, kH, then kW x kH float64, row-major
// with x fastest, in the kernel's output orientation. A name whose last four characters are not
// ".okf" gets the extension appended (case-sensitively).
//
// WriteOkfFile writes through a temporary name: 0, or -1 (no message, no file left) when the
// kernel is null, a size is below 1 or the file cannot be created or written.
// ReadOkfFile reads into the caller's buffer of capacity values: 0; -1 (no message) when the file
// cannot be opened; -2 (with a message naming the file) when it is short, its sizes are not
// positive, its size does not match them, or its kernel does not fit the capacity. On failure the
// outputs are left as they were.
//
// OkfLatticeFilesIn lists the files of a folder that are named as pixels (x, y) of a width x height
// lattice name them: "glassKernelSave_%08d_%03d_%03d.okf" with y * width + x + 1, x and y, spelled
// exactly so (a folder that cannot be read holds none); the caller keeps width x height within an
// int. Readers of a lattice open only these, so a sparse lattice of a large picture costs one pass
// over the folder, not an open per pixel.
#pragma once

#include <string>
#include <vector>

std::string OkfFileName(const char* name);

int WriteOkfFile(const double* kernel, int kW, int kH, const char* name);

int ReadOkfFile(double* kernel, int capacity, int* kW, int* kH, const char* name);

struct OkfLatticeFile {
    std::string path;  // the folder, '/', the name
    int x;
    int y;
};

std::vector<OkfLatticeFile> OkfLatticeFilesIn(const char* folder, int width, int height);
