/*
 * Pins the single line RunStatisticsTest prints, down to its last digit, with variances that
 * divide by all 13 samples, not 12.
 */
#include <gtest/gtest.h>

#include "harness/real_util_tester.h"

namespace {

TEST(RealUtilTester, PrintsMeansPopulationVariancesAndCorrelation) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CRealUtilTester::RunStatisticsTest(), 0);
    // 70/13, 62/13, 950/169, 1018/169 and 366 / sqrt(950 * 1018).
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "m1: 5.384615, m2 4.769231, v1: 5.621302, v2: 6.023669, corr: 0.372173\n");
}

}  // namespace
