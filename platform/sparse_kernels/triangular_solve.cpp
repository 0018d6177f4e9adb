/*
 * Solves a lower-triangular system row by row, each row using the solution values of the rows
 * before it, and stops at the first row it cannot solve.
 */
#include "platform/sparse_kernels/triangular_solve.h"

#include <cmath>

namespace sparse_kernels {

int SolveLowerTriangular(int order, const double* values, const int* columns, const int* rowIndex, const double* b,
                         double* x) {
    for (int i = 0; i < order; ++i) {
        double sum = b[i];  // read before x[i] is written, so x may alias b
        double diagonal = 0.0;
        for (int j = rowIndex[i] - 1; j < rowIndex[i + 1] - 1; ++j) {
            const int column = columns[j] - 1;
            if (column < i) sum -= values[j] * x[column];
            else if (column == i) diagonal += values[j];
        }
        // Tested on the sum, so a missing diagonal stops here, and so do repeats that cancel, such
        // as 2 and -2.
        if (diagonal == 0.0) return i;
        const double xi = sum / diagonal;
        if (!std::isfinite(xi)) return i;
        x[i] = xi;
    }
    return -1;
}

}  // namespace sparse_kernels
