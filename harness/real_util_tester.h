// Fixed experiment on the statistics routines: RunStatisticsTest prints the means, population
// variances and normalised cross-correlation of two fixed arrays of 13 values as the line
// "m1: 5.384615, m2 4.769231, v1: 5.621302, v2: 6.023669, corr: 0.372173". Returns 0.
#pragma once

class CRealUtilTester {
public:
    virtual ~CRealUtilTester() = default;

    static int RunStatisticsTest();
};
