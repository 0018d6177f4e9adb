// The .sgt loader experiment: reads the grid "glassKernelSaveFile_45x45_v1.sgt" of the training
// folder (CRidededEroroTester::kTrainingFolder) as a sparse kernel record and prints
// "Image size [%d x %d], kernel size [%d x %d].\n" with its image and kernel sizes.
// Results: 0, or the reader's negative result after its message (nothing else printed).
#pragma once

class CSpvKernelMangerTester {
public:
    virtual ~CSpvKernelMangerTester() = default;

    static int TestLoadSgtAsSpvKernel();
};
