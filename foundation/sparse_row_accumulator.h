// Builds a per-pixel blur matrix: row p = y * width + x gathers the plane with the kernel
// chosen for pixel (x, y), rotated by 180 degrees and centred at ((kW - 1) / 2, (kH - 1) / 2),
// sample positions clamped to the plane. Taps with |v| < 1e-10 are skipped; taps clamped onto
// one pixel are summed; entries whose sum has |v| < 1e-10 are dropped; entries keep the order
// of first appearance (ascending columns). Work is linear in pixels x taps.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/csr_matrix.h"

// Returns the kernel (kW * kH values, row-major) that pixel (x, y) uses.
using PixelKernelSelector = std::function<const double*(int x, int y)>;

// Fills out (overwritten without freeing) with exact-size malloc'd arrays. reserveHint is the
// expected entry count (storage grows beyond it as needed). Returns 0, or -2 with a message
// when the pixel count or the entry count does not fit the int32 counts of the record.
int BuildPerPixelBlurMatrix(int width, int height, int kW, int kH, const PixelKernelSelector& kernelAt,
                            int64_t reserveHint, CsrMatrix* out);
