/*
 * Prints statistics of two fixed arrays; nothing checks them, so the result is 0 whatever the
 * routines return.
 */
#include "harness/real_util_tester.h"

#include <cstdio>

#include "foundation/image_statistics.h"

int CRealUtilTester::RunStatisticsTest() {
    const double first[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 7, 8, 4};
    const double second[13] = {1, 3, 4, 6, 7, 8, 2, 4, 9, 2, 7, 3, 6};
    // The values add up to 70 and 62, so the means are 70 / 13 = 5.384615 and 62 / 13 = 4.769231.
    const double m1 = ComputeMean(first, 13);
    const double m2 = ComputeMean(second, 13);
    const double v1 = ComputeVariance(first, 13);
    const double v2 = ComputeVariance(second, 13);
    const double corr = ComputeNormalizedCrossCorrelation(first, second, 13);
    std::printf("m1: %f, m2 %f, v1: %f, v2: %f, corr: %f\n", m1, m2, v1, v2, corr);
    return 0;
}
