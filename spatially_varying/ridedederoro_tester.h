// Tool entry functions over spatially-varying kernels. RunGlassDeconvolutionTool is the tool
// the deblur program runs: it restores a distorted image with a .skl blur matrix and a weight.
#pragma once

class CRidededEroroTester {
public:
    virtual ~CRidededEroroTester() = default;

    // argv: program, distorted image, output image, .skl file, weight.
    // 0 after the output is written; -1 wrong argument count; -2 the input image cannot be
    // read; -3 the .skl file cannot be read, is invalid or does not match the image size;
    // -4 the restoration or the save failed.
    static int RunGlassDeconvolutionTool(int argc, char** argv);
};
