// Fixed experiment on the difference filters of the foundation.
//
// RunDifferenceFilterTest reads the red plane of "testimage2s.png" in the working directory and
// saves, as grey JPEGs of value x 255 (negative differences black):
//   "testimage5save2_1.jpg"  forward difference along x (last column 0)
//   "testimage5save2_2.jpg"  circular difference along x by FFT convolution with (1, -1)
//   "testimage5save2_3.jpg"  forward difference along y (last row 0)
//   "testimage5save2_4.jpg"  difference along y by linear convolution with (1; -1)
// Results: 0; kDifferenceTestUnreadable ("Cannot open file ...") when the picture cannot be read;
// kDifferenceTestFailed (one message) when memory is short, a filter or a save fails.
#pragma once

class CSpecialKernelTester {
public:
    virtual ~CSpecialKernelTester() = default;

    enum DifferenceTestResult {
        kDifferenceTestOk = 0,
        kDifferenceTestUnreadable = -1,
        kDifferenceTestFailed = -2,
    };

    static int RunDifferenceFilterTest();
};
