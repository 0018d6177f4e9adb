// Tool entries of non-blind deconvolution from files: a picture and a kernel picture in, the
// restored picture out, through the file entry points of CDeconvAgent (frequency-domain
// deconvolution with the local prior, edge padding and ringing layers).
//
//   RunFileDeconvTool        inputImage kernelImage outputImage boundaryType noiseStr
//                            localPriorWeight ringingWeight2 ringingWeight4 ringingWeight8
//                            ringingWeight16                       (8-bit pictures)
//   RunLocalPriorDeconvTool  inputImageFile kernelFile outputImageFile boundaryType noiseStr
//                            localPriorWeight [ringingWeight2 .. ringingWeight16]
//                            (16-bit pictures, always written as 16-bit PNG data; prints the time)
//
// boundaryType 0 only makes odd sizes even, any other value also pads the borders smoothly;
// noiseStr / 2000 is the engine weight; a ringing weight whose magnitude is above 1e-10 subtracts
// the ringing layer of the deconvolution at 2, 4, 8 or 16 times the weight. Arguments after the
// tenth are ignored. Results: 0; -1 a short command line (usage text) or the entry point's
// failure (its message printed).
#pragma once

class CImageDeconvolutionEngineTester {
public:
    virtual ~CImageDeconvolutionEngineTester() = default;

    static int RunFileDeconvTool(int argc, char** argv);
    static int RunLocalPriorDeconvTool(int argc, char** argv);
};
