// Checks the row-by-row sparse-matrix builder CTWSparseMatrixManager against the blur-matrix builder
// of the sparse-matrix deconvolution engine: both turn the kernel grid kGridName (one kernel per
// pixel) into a one-based matrix with one row and one column per pixel.
//
// Row r (pixel x = r mod width, y = r / width) holds the pixel's kernel turned by 180 degrees: its
// value (u, v) (|value| >= 1e-10) at the one-based column ty * width + tx + 1 with
// tx = clamp(x - (kW - 1)/2 + u), ty = clamp(y - (kH - 1)/2 + v); values meeting in a column are
// summed. RunShuffledInsertTest feeds the rows as dense rows with InsertDenseRow in ShuffledRowOrder
// (seeded with the time); RunOrderedAppendTest feeds them as value and column lists in pixel order
// with AppendRowInOrder (which keeps contributions that cancel, so such rows show as alarms). Growth
// factor 1.2 in every call.
//
// Then each row start that differs prints "Alarm in rowIndex[%d], -- %d vs. %d  -- \n" (engine,
// manager); the picture kImageName (of the grid's size) is blurred with each matrix
// ("testimg_209x150_out1.png" the engine's, "_out2.png" the manager's) and the summed absolute
// difference printed as "\t Accumulated error %f.\n", then "Comparison done.\n". The test waits for
// Enter only when standard input is a terminal. Loading prints "Loading glass kernel..." and the
// timing line "\t Done. Computational time %f.\n".
//
// Results: 0 after a full run (alarms do not change it); the .sgt reader's negative result (after
// its message); kManagerTestBadImage when the picture cannot be read or is not of the grid's size;
// kManagerTestFailed when memory, the engine, a manager call or a save fails (a message each).
#pragma once

#include <cstdint>
#include <vector>

class CTWSparseMatrixManagerTester {
public:
    virtual ~CTWSparseMatrixManagerTester() = default;

    enum ManagerTestResult {
        kManagerTestOk = 0,
        kManagerTestBadImage = -2,
        kManagerTestFailed = -3,
    };

    static constexpr const char* kGridName = "../glassKernelSaveFile_45x45_v1.sgt";
    static constexpr const char* kImageName = "testimg_209x150.png";

    static int RunShuffledInsertTest();
    static int RunOrderedAppendTest();

    // The order in which the shuffled test builds n rows: for the t-th of the first n / 2 the
    // candidate is trunc(Random15 / 32767.0 x n) (clamped to n - 1), for the others 0; a candidate
    // already taken moves on to (candidate + 1) mod n until it finds a free row.
    static std::vector<int> ShuffledRowOrder(int n, uint32_t seed);
};
