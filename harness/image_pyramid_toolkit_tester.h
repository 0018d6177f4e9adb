// Fixed experiments comparing the resampling toolkit with the imaging layer's own resampling.
//
// Each reads its picture from the working directory into three planes (red, green, blue, whatever
// the picture's kind), resizes every plane to trunc(width x factor) x trunc(height x factor) with
// the toolkit and saves the result as "testimage2save3.jpg" (with the picture's channel count: a
// grey picture is saved grey), and resamples the picture itself to the same size with the layer's
// mode and saves it as "testimage2save4.jpg":
//   RunBicubicUpsampleTest   "0000.png",      factor 2.0, ResizeBicubic,  layer bicubic
//   RunBilinearUpsampleTest  "D20_1354.png",  factor 2.0, ResizeBilinear, layer bilinear
//   RunBoxDownsampleTest     "D20_1354.png",  factor 0.5, DownsampleBox,  layer bilinear (its
//                            picture is written first; both come from the full-size picture)
//
// Results: 0; kPyramidUnreadable ("Cannot open file ...") when the picture cannot be read;
// kPyramidFailed when the resized size is below 1 pixel, memory is short, or a resampling or a
// save fails (one message each).
#pragma once

class CImagePyramidToolkitTester {
public:
    virtual ~CImagePyramidToolkitTester() = default;

    enum PyramidTestResult {
        kPyramidOk = 0,
        kPyramidUnreadable = -1,
        kPyramidFailed = -2,
    };

    static int RunBicubicUpsampleTest();
    static int RunBilinearUpsampleTest();
    static int RunBoxDownsampleTest();
};
