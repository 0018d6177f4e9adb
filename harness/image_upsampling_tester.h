// Fixed experiments on single-image super-resolution. Each loads fixed pictures of the working
// directory (or of its folders "watch" and "velmora"), runs one enlargement with fixed constants
// and saves the result under a fixed name that carries them ("tl_x2_1.4_0.7_1.05.png": factor 2,
// sigma 1.4, blend 0.7, and the 1.05 the engine applies to the sigma of its second blur model).
//
// Results: 0; kUpsamplingInputMissing (-1) after "Cannot open file %s\n" for a picture that
// cannot be read, or one message for inputs that do not fit together; kUpsamplingFailed (-2) when
// the enlargement or the save fails (the failing routine prints its own message).
#pragma once

class CImageUpsamplingTester {
public:
    virtual ~CImageUpsamplingTester() = default;

    enum UpsamplingTestResult {
        kUpsamplingOk = 0,
        kUpsamplingInputMissing = -1,
        kUpsamplingFailed = -2,
    };

    // "watch/watch_nn1.png" enlarged 4x by CSRImageEngine (sigma 1.7, weight 0.0002, 'C') with
    // the guide "watch/watch_ref.png" (four times its size) into "watch/outputImage1.png".
    static int RunSRImageEngineTest();
    // "velmora/fishExample1/0020.png" enlarged 2x by CSRImageEngine3 (sigma 1.3, blend 0.5)
    // into "velmora/fishExample1/0020_out_2.png".
    static int RunSRImageEngine3Test();
    // "velmora/inFrameOrig3.png" blurred and split into "velmora/inFrame01_3.png" ... "_04_3".
    static int RunPhaseSplitTest();
    // "velmora/inFrame01_4.png", "inFrame02_4.png", "inFrame03_4.png" (weights 0) and
    // "inFrame04_3.png" (weight 1) restored by error-map blending (sigma 1.08) into
    // "velmora/outFrame09.png".
    static int RunErrorMapBlendingTest();
    // "tl.png" by UpsampleImage (factor 2, sigma 1.4, blend 0.7) into "tl_x2_1.4_0.7_1.05.png".
    static int RunUpsampleImageTest();
    // "0023.png" by UpsampleImageWithPadding (factor 2, sigma 1.28, 20 passes, blend 0.5) into
    // "0023_x2_1.28_0.5_1.05.png".
    static int RunPaddedUpsampleTest();
};
