// Small utilities over arrays: ascending sorts, 2 x 2 eigen decompositions and bit buffers.
#pragma once

// Sort ascending in place; n <= 1 changes nothing. Not-a-number values go last.
void SortInts(int* v, int n);
void SortDoubles(double* v, int n);

// Eigenvalues l1 = (t + sqrt(D)) / 2 and l2 = (t - sqrt(D)) / 2 of [[a, b], [c, d]] with
// t = a + d, D = t^2 - 4 (ad - bc), and unit eigenvectors: (b, l - a) normalised, or (l - d, c)
// when a equals l and b is 0. A multiple of the identity has no such vector and gets the axes
// (1, 0) and (0, 1). Returns 0, or -2 (outputs untouched) when D < 0.
int EigenDecompose2x2(double a, double b, double c, double d, double* l1, double* l2, double* v1x, double* v1y,
                      double* v2x, double* v2y);
// Symmetric matrix (b = c expected; the mean of b and c is used): eigenvalues in increasing
// order into l1 and l2, unit eigenvectors forming a rotation. Returns 0.
int EigenDecomposeSymmetric2x2(double a, double b, double c, double d, double* l1, double* l2, double* v1x, double* v1y,
                               double* v2x, double* v2y);

// Bit k of a buffer is bit (k mod 8), least significant first, of byte k / 8.
void SetBufferBit(unsigned char* buffer, unsigned k, bool value);
int TestBufferBit(const unsigned char* buffer, unsigned k);
