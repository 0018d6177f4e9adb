// Cross (joint) bilateral filter by the bilateral grid.
//
// The input plane is spread into a three-dimensional grid whose cells are sigmaSpatial pixels
// wide in x and y and sigmaRange wide in the guide's value: each pixel adds (value, 1) to the
// eight cells around its position (x, y, guide) with trilinear weights. Both channels of the
// grid are blurred by the same separable Gaussian, and the result at each pixel is read back
// by trilinear interpolation at its (x, y, guide) position, value divided by weight (the
// normalisation comes last, after slicing). The blur is chosen so that splatting, blurring
// and slicing together spread by about one cell in each direction, which approximates the
// brute-force filter
//   out(p) = sum_q I(q) Gs(|p - q|) Gr(E(p) - E(q)) / sum_q Gs(|p - q|) Gr(E(p) - E(q))
// with Gaussians of deviation sigmaSpatial (pixels) and sigmaRange (guide units). Edges whose
// guide step is many sigmaRange high do not leak: cells that far apart never mix.
//
// Planes are width x height row-major doubles. The output may be the input or the guide. The
// grid is allocated and freed by each call. Lines of the grid are blurred in parallel, each by
// one thread in a fixed order, so results are bit-identical whatever the thread count.
//
// Status: 0 success; kBadArgument for a null plane, a size below 1, a sigma that is not
// positive and finite, or a guide value that is not finite; kGridTooLarge when the grid would
// exceed kMaxGridCells (sigmas very small against the image size or the guide's range);
// kNoMemory when the grid cannot be had. On failure the output is not written.
#pragma once

#include <cstddef>

namespace bilateral_grid {

constexpr int kBadArgument = -1;
constexpr int kGridTooLarge = -2;
constexpr int kNoMemory = -3;

// Largest grid, in cells of two doubles (512 MiB).
constexpr std::size_t kMaxGridCells = std::size_t(1) << 25;

int CrossBilateralFilter(const double* input, const double* guide, int width, int height, double sigmaSpatial,
                         double sigmaRange, double* output);

// Cells of the grid CrossBilateralFilter would use, or 0 when it would exceed kMaxGridCells or
// the arguments are out of range (the guide's range is given as its minimum and maximum).
std::size_t GridCellCount(int width, int height, double sigmaSpatial, double sigmaRange, double guideMin,
                          double guideMax);

}  // namespace bilateral_grid
