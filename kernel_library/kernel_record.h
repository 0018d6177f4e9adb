// One filter or blur kernel: height rows of width doubles, row-major with x fastest, row 0 the
// bottom row. The entry type of the filter bank and of the sample-kernel library; whoever
// builds a record owns its data array, readers only borrow it.
#pragma once

struct KernelRecord {
    double* data;
    int width;
    int height;
};
