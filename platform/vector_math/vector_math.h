// Element-wise arithmetic on arrays of doubles.
//
// Each output element depends only on the input elements at the same index, and the output may
// be one of the inputs. Long arrays are split over threads; the results are the same whatever
// the thread count. A length of zero or less does nothing.
#pragma once

#include <cstddef>

namespace vector_math {

// out[i] = a[i] + b[i]
void Add(std::ptrdiff_t n, const double* a, const double* b, double* out);
// out[i] = a[i] - b[i]
void Subtract(std::ptrdiff_t n, const double* a, const double* b, double* out);
// out[i] = a[i] * b[i]
void Multiply(std::ptrdiff_t n, const double* a, const double* b, double* out);
// v[i] = v[i] / divisor (a true division, so an exact quotient stays exact)
void DivideByScalar(std::ptrdiff_t n, double* v, double divisor);

}  // namespace vector_math
