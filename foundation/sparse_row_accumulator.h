// Builds a per-pixel blur matrix: row p = y * width + x gathers the plane with the kernel
// chosen for pixel (x, y), rotated by 180 degrees and centred at ((kW - 1) / 2, (kH - 1) / 2),
// sample positions clamped to the plane. Taps with |v| < 1e-10 are skipped; taps clamped onto
// one pixel are summed; entries whose sum has |v| < 1e-10 are dropped; entries keep the order
// of first appearance (ascending columns).
//
// Before building, one pass over the pixels counts the entries the matrix certainly has (taps
// that land strictly inside the plane never merge) and the most it can have (each tap clamped
// onto the border adds at most one entry, and no more than the border positions the kernel
// covers). A matrix whose certain entries pass the int32 counts of the record is refused then;
// so is one whose build, at the most entries, with the caller's use of it and the tap lists the
// count keeps of each kernel (at most 256 MiB), needs more memory than MachineMemoryBytes tells is
// left (BlurMatrixPeakBytes and the lists): a refusal comes before hours of work and before the
// memory is taken. The arrays are allocated once for the most entries and shrunk to the entries
// made; each allocation is checked, and a failed one is a refusal that says memory ran out. Work
// is linear in pixels x the non-zero taps of each pixel's kernel.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/csr_matrix.h"

// Returns the kernel (kW * kH values, row-major) that pixel (x, y) uses, or null for none (an
// empty row). It is called twice per pixel (counting, then building).
using PixelKernelSelector = std::function<const double*(int x, int y)>;

// How the selector's pointers relate to kernels. kStablePointers: a pointer that comes back holds
// the same kernel (the builder then works out each kernel's taps once). kRefilledBuffer: the
// selector may fill one buffer anew for every call, so nothing is kept between calls.
enum class KernelPointers { kStablePointers, kRefilledBuffer };

// What the caller will hold beside the finished matrix while it uses it (result planes, an
// engine's work), per entry of the matrix and in all: counted with the build, so that a matrix
// whose use cannot fit is refused before it is built.
struct BlurMatrixUse {
    double bytesPerEntry = 0.0;
    double bytes = 0.0;
};

// The most memory a build over width x height pixels with kW x kH kernels takes for `entries`
// entries at the most, with the caller's use: the three arrays (12 bytes an entry, 4 a row),
// then the larger of the build's working rows and the use.
double BlurMatrixPeakBytes(int width, int height, int kW, int kH, int64_t entries, const BlurMatrixUse& use = {});

// What the count keeps of each distinct kernel while the lists fit (the taps that count and the
// counts of every leading rectangle), as counted with the build's need.
int64_t KernelTapListBytes(int kW, int kH);

// The taps of a kW x kH kernel that count (|v| >= 1e-10).
int64_t CountKernelTaps(const double* kernel, int kW, int kH);

// Whether a matrix whose every pixel's kernel has at least fewestTaps taps may be built with its
// use: the entries it certainly holds (those of the pixels whose kernel lies wholly inside the
// plane, where taps never merge) must fit the memory left and the record's int32 counts. False
// after the builder's line saying which does not. A caller that knows this bound before costly
// work (reading or repairing kernels) refuses there instead of in the build.
bool BlurMatrixMayFit(int width, int height, int kW, int kH, int64_t fewestTaps, const BlurMatrixUse& use = {});

// Fills out (overwritten without freeing) with malloc'd arrays of exact size. Returns 0, or -2
// with a message when the pixel count or the entry count does not fit the int32 counts of the
// record, the build and its use need more memory than is left, an allocation fails, or an entry
// is not finite (taps too large to add up); out is then untouched.
int BuildPerPixelBlurMatrix(int width, int height, int kW, int kH, const PixelKernelSelector& kernelAt, CsrMatrix* out,
                            KernelPointers pointers = KernelPointers::kStablePointers, const BlurMatrixUse& use = {});
