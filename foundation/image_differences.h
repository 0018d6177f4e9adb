// First differences of a width x height plane (row-major, x fastest) by direct loops, and
// Euclidean norms. The differences allow output == input. Borders: the forward differences
// write 0 in the last column / row, the backward ones in the first column / row.
#pragma once

void ComputeForwardDiffX(const double* input, double* output, unsigned width, int height);
void ComputeBackwardDiffX(const double* input, double* output, unsigned width, int height);
void ComputeForwardDiffY(const double* input, double* output, unsigned width, int height);
void ComputeBackwardDiffY(const double* input, double* output, unsigned width, int height);

// sqrt(sum (a[i] - b[i])^2) and sqrt(sum a[i]^2), summed in extended precision; 0 for n = 0.
double ComputeL2Distance(const double* a, const double* b, unsigned n);
double ComputeL2Norm(const double* a, unsigned n);
