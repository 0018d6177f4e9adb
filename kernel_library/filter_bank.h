// The filter bank: 24 small kernels built once at start-up and read by their place in the bank.
//
//   0  binomial [0.25 0.5 0.25], 3 x 1          12 binomial [1 4 6 4 1]/16, 5 x 1
//   1  run-time slot (empty until a caller       13 Gaussian sigma 1.7, 11 x 11
//      stores a kernel; the bank then owns it)  14 Gaussian sigma 2.022, 17 x 17
//   2  bi-Laplacian, 5 x 5                      15 binomial [0.25 0.5 0.25] along y, 1 x 3
//   3  Gaussian sigma 1.4, 7 x 7                16 outer product of [1 2 1]/4, 3 x 3
//   4  outer product of [1 4 6 4 1]/16, 5 x 5   17 Gaussian sigma 1.25, 7 x 7
//   5  Gaussian sigma 1.5, 7 x 7                18 difference [0 1 -1] along y, 1 x 3
//   6  Gaussian sigma 2.4, 15 x 15              19 [0 .125 0; .125 .5 .125; 0 .125 0], 3 x 3
//   7  difference [0 1 -1] along x, 3 x 1       20 Gaussian sigma 2.5, 17 x 17
//   8  Gaussian sigma 1.2, 11 x 11              21 Gaussian sigma 0.85, 7 x 7
//   9  Gaussian sigma 1.15, 11 x 11             22 Laplacian [0 1 0; 1 -4 1; 0 1 0], 3 x 3
//   10 binomial [1 4 6 4 1]/16 along y, 1 x 5   23 Gaussian sigma 3.1, 17 x 17
//   11 Gaussian sigma 1.465, 9 x 9
//
// Gaussians come from the Gaussian kernel generator (normalised to sum 1); entries 12, 10, 16
// and 4 are convolutions of the binomials through the forward filter. Entries not built hold a
// null data pointer. Building the bank also builds the first sample-kernel instance; freeing it
// frees that instance. Readers borrow entries and never write to them; everything is built and
// freed on the single thread of start-up and tear-down.
#pragma once

#include "kernel_library/kernel_record.h"

namespace TWKernelLib {

class CTWKernelLibManager {
public:
    static constexpr int kEntryCount = 24;
    static constexpr int kRunTimeEntry = 1;
    static constexpr int kBiLaplacianEntry = 2;

    // Frees the bank, as FreeFilterBank does. The class is never instantiated.
    virtual ~CTWKernelLibManager();

    // Builds all 24 entries (a bank that is still built is freed first), then the first
    // sample-kernel instance. 0.
    static int BuildFilterBank();
    // Frees every entry (nulling its data; widths and heights stay), the run-time kernel
    // included, then the first sample-kernel instance. 0.
    static int FreeFilterBank();
    // Builds entry 2 when it holds no 5 x 5 data: before start-up and after tear-down alike. 0.
    // Safe to call from several threads at once.
    static int EnsureBiLaplacian();

    // Entry i (0..23), or null out of range. The record's data is null when the entry is not built.
    static const KernelRecord* Entry(int i);
    // Hands a heap kernel (malloc/fftw allocator) to the bank's run-time entry 1; the bank frees
    // it at tear-down, or when another kernel replaces it. The caller must not free it.
    static void StoreRunTimeKernel(double* data, int width, int height);
};

}  // namespace TWKernelLib
