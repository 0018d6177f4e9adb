// The number-theoretic transform of length n with root a modulo m, by its direct sum:
//   output[i] = sum over j of input[j] a^(i j)  (mod m),  i = 0 .. n - 1,
// each output in 0 .. m - 1. For a of order n modulo a prime m, the transform with the inverse
// root a^-1 followed by multiplication by n^-1 inverts it.
//
// The powers a^i come from modular exponentiation and a^(i j) grows by a factor a^i with each j;
// all products are 64-bit, so any m from 1 to INT_MAX, any root and any inputs (negative ones
// included, taken modulo m) give exact results. It costs n^2 multiplications and remainders.
// input and output hold n values each and must not overlap; n below 1 does nothing.
#pragma once

#include <cstdint>

// base^exponent modulo m (m >= 1), by repeated squaring, in 0 .. m - 1.
int64_t ModularExponent(int64_t base, int64_t exponent, int64_t m);

void ComputeNttDirectSum(const int* input, int* output, int n, int root, int m);
