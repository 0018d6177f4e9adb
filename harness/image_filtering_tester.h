// Fixed experiments on the bilateral filters, over "D20_1354.png" in the working directory.
//
// RunColorBilateralTest filters the picture's three planes with the direct colour filter
// (sigmaSpatial 3.0, sigmaRange 0.1, radius 5) and saves them as "bilateralResult.png".
// RunFastBilateralTest filters the red plane with the grid-based cross filter guided by itself
// (sigmaSpatial 16.0, sigmaRange 0.1) and saves it as the grey "bilateralResult.png"
// (value x 255). Each prints "%f\n" with the seconds of the filter call alone.
//
// Results: 0; kFilteringUnreadable ("Cannot open file ...") when the picture cannot be read;
// kFilteringFailed when memory is short, the filter or the save fails (one message each).
#pragma once

class CImageFilteringTester {
public:
    virtual ~CImageFilteringTester() = default;

    enum FilteringTestResult {
        kFilteringOk = 0,
        kFilteringUnreadable = -1,
        kFilteringFailed = -2,
    };

    static int RunColorBilateralTest();
    static int RunFastBilateralTest();
};
