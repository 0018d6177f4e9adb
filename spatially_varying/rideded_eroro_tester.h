// Tool entry functions over spatially-varying kernels. RunGlassDeconvolutionTool is the tool
// the deblur program runs: it restores a distorted image with a .skl blur matrix and a weight.
//
// Every tool entry takes (argc, argv) with argv[0] the program or tool name, prints its progress
// and one message per failure to standard output, and returns 0 or a negative code.
#pragma once

class CRidededEroroTester {
public:
    virtual ~CRidededEroroTester() = default;

    enum GlassToolResult {
        kGlassToolOk = 0,
        kGlassToolBadArguments = -1,  // not exactly four arguments, or a weight that is not a positive
                                      // finite number (usage text printed)
        kGlassToolUnreadableImage = -2,
        kGlassToolBadKernel = -3,  // .skl unreadable, invalid, or not of the image's size
        kGlassToolFailed = -4,     // no memory, the restoration or the save failed
    };

    // argv: program, distorted image, output image, .skl file, weight. The picture is decoded
    // once; every channel is deconvolved by the sparse-matrix engine and the result saved with
    // the format the output name's ending chooses.
    static int RunGlassDeconvolutionTool(int argc, char** argv);
};
