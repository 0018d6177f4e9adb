// The video super-resolution tools: each enlarges the numbered frames "%04d.png" of the working
// directory into "output%04d.png", with optional reference frames "orig_x2/x2_%04d.png" of the
// output size (read when present; the folder is only read, never made).
//
// argv: tool name, frame width, frame height, first and last frame number (and, for the second
// tool, the scale 2 or 4); numbers are read with atoi. The first frame is read and its size
// compared with the given one before the engine is set up (kVideoToolFramesFailed with the frame
// loop's message otherwise). Each tool prints its engine's lines (one
// "frame no. %04d \n" per frame, and "time cost: %f\n" per frame for the second tool) and one
// message per failure.
#pragma once

class CSRVideoEngineTester {
public:
    virtual ~CSRVideoEngineTester() = default;

    enum VideoToolResult {
        kVideoToolOk = 0,
        kVideoToolBadArguments = -1,  // too few arguments (usage line), a negative frame number, a bad scale
        kVideoToolSetupFailed = -2,   // the engine cannot be set up for the frame size
        kVideoToolFramesFailed = -3,  // a frame could not be read, enlarged or written (the engine said which)
    };

    // Factor 2 with CSRVideoEngine, deconvolution weight 0.00005.
    static int RunVideoSRTool(int argc, char** argv);
    // Factor 2 (Gaussian sigma 1.0) or 4 (sigma 2.0) with CSRVideoEngine2, weight 0.00005f.
    static int RunVideoSR2Tool(int argc, char** argv);
};
