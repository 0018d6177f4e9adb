// The library of fifteen sample camera-shake kernels, built twice on separate storage.
//
// TWKernelLib::CTWKernelLibManager2 is the first instance (built and freed with the filter
// bank, read by the testers); TWKernelLibTransv::CTWKernelLibManager2Transv is the second (built
// and freed with the image-patch library, whose entries point at its records). Both copy the
// built-in value table (kernel_library/sample_kernel_data.h) into heap arrays and flip each
// kernel's rows so that row 0 is the bottom row. The two instances hold equal values in
// distinct arrays. Readers borrow kernels through Table() (entry i is kernel i) or Record(i) and
// never change them; everything is built and freed on the single thread of start-up and
// tear-down.
#pragma once

#include "kernel_library/kernel_record.h"
#include "kernel_library/sample_kernel_data.h"

// Storage of one instance: fifteen records and a heap table of pointers to them (null when the
// instance is not built). The records keep their addresses for the life of the process.
struct SampleKernelTable {
    KernelRecord records[kSampleKernelCount];
    KernelRecord** table;

    // Fills the records from the value table, allocates the pointer table, flips the rows. A
    // table that is still built is freed first. 0.
    int Build();
    // Reverses the row order of every built kernel (row h - 1 first). 0.
    int Flip();
    // Frees every kernel array and the pointer table, nulling them; widths and heights stay. 0.
    int Free();
};

namespace TWKernelLib {

class CTWKernelLibManager2 {
public:
    virtual ~CTWKernelLibManager2();

    static int BuildKernelTable();
    static int FlipKernelTable();
    static int FreeKernelTable();

    // The pointer table: null before the build and after the free.
    static KernelRecord** Table();
    // The record of kernel i (0..14); its address is valid at any time, its data only while built.
    static KernelRecord* Record(int i);
};

}  // namespace TWKernelLib

namespace TWKernelLibTransv {

class CTWKernelLibManager2Transv {
public:
    virtual ~CTWKernelLibManager2Transv();

    static int BuildKernelTable();
    static int FlipKernelTable();
    static int FreeKernelTable();

    static KernelRecord** Table();
    static KernelRecord* Record(int i);
};

}  // namespace TWKernelLibTransv
