// The built-in data of the fifteen sample blur kernels: their sizes and one table of their
// values. The table holds the kernels one after another in kernel order; each kernel's rows are
// listed from its top row (row height - 1 of the finished record) down to row 0, each row with x
// increasing, which is why the library flips the rows after copying them. Every value is
// non-negative with at most four decimals; the kernels are not normalised.
#pragma once

constexpr int kSampleKernelCount = 15;

struct SampleKernelShape {
    int width;
    int height;
};

inline constexpr SampleKernelShape kSampleKernelShapes[kSampleKernelCount] = {
    {25, 19}, {21, 9}, {13, 23}, {51, 3},  {51, 3},  {41, 7}, {75, 75}, {39, 21},
    {23, 23}, {13, 1}, {19, 17}, {21, 21}, {59, 39}, {25, 2}, {13, 27}};

// 11,657 values of kernels 0 to 13 followed by the 351 of kernel 14.
constexpr int kSampleKernelValueCount = 12008;

// Defined in the generated source sample_kernel_data.cpp (tools/make_sample_kernels.cpp).
extern const double kSampleKernelValues[kSampleKernelValueCount];
