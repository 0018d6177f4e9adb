/*
 * Runs each element-wise operation through one loop template, ForEach, which picks a plain or a
 * threaded loop by the array's length.
 */
#include "platform/vector_math/vector_math.h"

namespace vector_math {
namespace {

// Below this length the cost of waking threads outweighs the work.
constexpr std::ptrdiff_t kParallelLength = 1 << 17;

// op(i) may write only what belongs to index i: from 131072 elements on, different threads may run
// different indices at the same time, in no fixed order between them.
template <class Op>
void ForEach(std::ptrdiff_t n, Op op) {
    if (n <= 0) return;
    if (n >= kParallelLength) {
#pragma omp parallel for schedule(static)
        for (std::ptrdiff_t i = 0; i < n; ++i) op(i);
    } else {
        for (std::ptrdiff_t i = 0; i < n; ++i) op(i);
    }
}

}  // namespace

void Add(std::ptrdiff_t n, const double* a, const double* b, double* out) {
    ForEach(n, [=](std::ptrdiff_t i) { out[i] = a[i] + b[i]; });
}

void Subtract(std::ptrdiff_t n, const double* a, const double* b, double* out) {
    ForEach(n, [=](std::ptrdiff_t i) { out[i] = a[i] - b[i]; });
}

void Multiply(std::ptrdiff_t n, const double* a, const double* b, double* out) {
    ForEach(n, [=](std::ptrdiff_t i) { out[i] = a[i] * b[i]; });
}

void DivideByScalar(std::ptrdiff_t n, double* v, double divisor) {
    ForEach(n, [=](std::ptrdiff_t i) { v[i] = v[i] / divisor; });
}

}  // namespace vector_math
