// NormalizeArrayCopy: a malloc'd copy of an array scaled to sum 1 or to a maximum of 1, as the
// calibration routines use it to turn a kernel into a picture.
#pragma once

// Returns a new array of n doubles (free it with free): mode 1 divides every value by the sum
// of all n values, mode 2 by the largest value (searched from 0), any other mode copies. When
// that divisor is 0 (all values 0, or no positive value in mode 2) the values are copied
// unchanged rather than turned into infinities. When freeSource is 1, src is freed afterwards.
// Returns null when n <= 0 or the memory is not there (src is still freed when asked).
double* NormalizeArrayCopy(double* src, int n, int mode, int freeSource);
