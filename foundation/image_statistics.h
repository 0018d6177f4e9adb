// Statistics and image-quality measures over arrays of doubles.
//
// Crops drop cropLeft columns at the start and cropRight at the end of each row, cropTop rows at
// the start and cropBottom at the end of the image. Empty inputs (n = 0, an empty crop) and zero
// variances or sums give the non-finite values of the divisions; nothing else is checked.
#pragma once

double ComputeMean(const double* v, int n);
// Population variance: sum(v^2)/n - (sum(v)/n)^2.
double ComputeVariance(const double* v, int n);
// (sum(ab)/n - mean(a) mean(b)) / (sqrt(var(a)) sqrt(var(b))).
double ComputeNormalizedCrossCorrelation(const double* a, const double* b, int n);
// Mean of (a - b)^2 over the cropped rectangle; peak is not read.
double ComputeMse(const double* a, const double* b, int width, int height, double peak, int cropLeft, int cropRight,
                  int cropTop, int cropBottom);
// 10 log10(peak^2 / ComputeMse(...)).
double ComputePsnr(const double* a, const double* b, int width, int height, double peak, int cropLeft, int cropRight,
                   int cropTop, int cropBottom);
// 10 log10(peak^2 / m), m the mean of the per-frame MSEs; frame f starts at f * width * height.
double ComputeStackPsnr(const double* a, const double* b, int width, int height, int frames, double peak, int cropLeft,
                        int cropRight, int cropTop, int cropBottom);

// aCopy = a (when it is another, non-null array); out = a - s b with s = sum(a^2) / sum(ab).
// out may be b. Returns 0.
int ComputeScaledResidual(const double* a, const double* b, int n, double* aCopy, double* out);
