// Builds a per-pixel blur matrix: row p = y * width + x gathers the plane with the kernel
// chosen for pixel (x, y), rotated by 180 degrees and centred at ((kW - 1) / 2, (kH - 1) / 2),
// sample positions clamped to the plane. Taps with |v| < 1e-10 are skipped; taps clamped onto
// one pixel are summed; entries whose sum has |v| < 1e-10 are dropped; entries keep the order
// of first appearance (ascending columns).
//
// Before building, one pass over the pixels counts the entries the matrix certainly has (taps
// that land strictly inside the plane never merge): a matrix that would pass the int32 counts
// of the record, or whose arrays cannot fit the machine's memory, is refused then, not after
// hours of work. Work is linear in pixels x the non-zero taps of each pixel's kernel; working
// memory beyond the result is one row.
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

// Fills out (overwritten without freeing) with exact-size malloc'd arrays. reserveHint is the
// expected entry count (storage grows beyond it as needed). Returns 0, or -2 with a message
// when the pixel count or the entry count does not fit the int32 counts of the record, the
// matrix cannot fit the machine's memory, or an entry is not finite (taps too large to add up).
int BuildPerPixelBlurMatrix(int width, int height, int kW, int kH, const PixelKernelSelector& kernelAt,
                            int64_t reserveHint, CsrMatrix* out,
                            KernelPointers pointers = KernelPointers::kStablePointers);
