/*
 * Builds a sparse blur matrix from two kernels filled with pseudo-random values, applies it to a
 * small plane and compares each output pixel with a direct convolution loop. The matrix is then
 * applied again with input and output in one buffer, and a null matrix must give -1. The builder
 * allocates the matrix arrays, and the test releases them with free.
 */
#include "engines/located_kernels/located_kernel_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engines/located_kernels/located_kernel_folder.h"

// The built matrix applied to a plane is the per-pixel convolution with each pixel's nearest
// kernel and replicated edges: out(x, y) = sum k(cx - dx, cy - dy) * in(x + dx, y + dy).
TEST(ApplyBlurMatrix, IsThePerPixelConvolutionOfTheNearestKernel) {
    const int width = 9, height = 7, kW = 5, kH = 3, cx = 2, cy = 1;
    // All x values come first, then all y values.
    const int locations[] = {1, 7, 1, 5};  // (1, 1) and (7, 5)
    std::vector<double> kernels(2 * kW * kH);
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xffff) / 65536.0;
    };
    for (double& v : kernels) v = next();
    std::vector<double> plane(width * height);
    for (double& v : plane) v = next();

    CsrMatrix m{};
    ASSERT_EQ(BuildBlurMatrixFromLocalKernels(width, height, kW, kH, 2, locations, kernels.data(), &m), 0);
    std::vector<double> blurred(plane.size());
    ASSERT_EQ(ApplyBlurMatrix(&m, plane.data(), blurred.data()), 0);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int d0 = (x - 1) * (x - 1) + (y - 1) * (y - 1);
            int d1 = (x - 7) * (x - 7) + (y - 5) * (y - 5);
            // The strict comparison gives ties to kernel 0: pixel (4, 3) is at squared distance 13
            // from both.
            const double* k = kernels.data() + (d1 < d0 ? kW * kH : 0);
            double expected = 0.0;
            for (int dy = -cy; dy <= cy; ++dy) {
                for (int dx = -cx; dx <= cx; ++dx) {
                    int sx = std::clamp(x + dx, 0, width - 1);
                    int sy = std::clamp(y + dy, 0, height - 1);
                    // The kernel is read backwards: dx = -2, dy = -1 takes k[2 * 5 + 4], its last
                    // value.
                    expected += k[(cy - dy) * kW + (cx - dx)] * plane[sy * width + sx];
                }
            }
            EXPECT_NEAR(blurred[y * width + x], expected, 1e-12) << x << "," << y;
        }
    }
    // In place gives the same plane.
    std::vector<double> inPlace = plane;
    ASSERT_EQ(ApplyBlurMatrix(&m, inPlace.data(), inPlace.data()), 0);
    // Exact equality holds only if no input pixel is overwritten before its last use.
    EXPECT_EQ(inPlace, blurred);
    EXPECT_EQ(ApplyBlurMatrix(nullptr, plane.data(), blurred.data()), -1);
    std::free(m.values);
    std::free(m.columns);
    std::free(m.rowIndex);
}
