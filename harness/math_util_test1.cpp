/*
 * Decomposes one fixed matrix with real, distinct eigenvalues and prints the entries ahead of the
 * result.
 */
#include "harness/math_util_test1.h"

#include <cstdio>

#include "foundation/array_utilities.h"
#include "harness/wait_for_key.h"

int CMathUtilTest1::RunEigen2x2Test() {
    const double a = 15.0, b = 3.0, c = 7.0, d = 8.0;
    double l1 = 0, l2 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Trace 23 and determinant 99 give 23 * 23 - 4 * 99 = 133, so the eigenvalues are (23 ± 11.53)
    // / 2, about 17.27 and 5.73.
    if (EigenDecompose2x2(a, b, c, d, &l1, &l2, &x1, &y1, &x2, &y2) != 0) {
        std::printf("The matrix has complex eigenvalues.\n");  // not for this one: discriminant 133
        return -1;
    }
    std::printf("%f , %f , %f , %f \n", a, b, c, d);
    std::printf("%f , %f , [%f , %f]^T , [%f , %f]^T \n", l1, l2, x1, y1, x2, y2);
    WaitForKey();
    return 0;
}
