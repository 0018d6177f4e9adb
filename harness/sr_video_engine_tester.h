// The video super-resolution tools: each enlarges the numbered frames "%04d.png" of the working
// directory into "output%04d.png", with optional reference frames "orig_x2/x2_%04d.png" of the
// output size (read when present; the folder is only read, never made).
//
// argv: tool name, frame width and height (whole numbers from 1, which the frames must have), first
// and last frame number (from 0; any int, as "%04d" writes every one) and, for the second tool, the
// scale, a whole number that is 2 or 4 ("+4" and "04" are 4); a refused argument prints its line
// and the usage text. Before the engine is set up, in this order: a first frame after the last
// enlarges nothing (a line says so; result kVideoToolOk); every input frame of the range is read
// (one that is missing or not of the given size stops the tool with a message naming it); the
// engine's memory for the given size is compared with the machine's (a line and
// kVideoToolSetupFailed when it cannot fit). So nothing is allocated for the frames or written
// before they are known to be usable. Each tool prints its engine's lines (one "frame no. %04d \n"
// per frame, and "time cost: %f\n" per frame for the second tool) and one message per failure.
#pragma once

#include "platform/console/tool_arguments.h"

class CSRVideoEngineTester {
public:
    virtual ~CSRVideoEngineTester() = default;

    enum VideoToolResult {
        kVideoToolOk = 0,
        kVideoToolBadArguments = -1,  // too few arguments (usage line), a refused argument
        kVideoToolSetupFailed = -2,   // the engine cannot be set up for the frame size, or not fit the machine
        kVideoToolFramesFailed = -3,  // a frame could not be read, enlarged or written (a message names it)
    };

    static constexpr console::ArgumentSpec kVideoSR2ArgumentList[] = {
        console::PictureWidth("width", 1, console::kLargestInt),
        console::PictureHeight("height", 1, console::kLargestInt),
        console::RangeFirst("first", 0, console::kLargestInt, "1"),
        console::RangeLast("last", 0, console::kLargestInt, "2"),
        console::IntegerOneOf("scale", "2|4", "2"),
    };
    // The frames both tools read.
    static constexpr console::ArgumentSpec kFrames[] = {
        console::Input(console::ArgumentKind::kPicture, "%04d.png", console::kSizeBound),
    };
    static constexpr console::ToolArguments kVideoSRArguments = {
        "Usage: .exe width height first last\n", kVideoSR2ArgumentList, 4, 4, kFrames, 1, nullptr};
    static constexpr console::ToolArguments kVideoSR2Arguments =
        console::DescribeArguments("Usage: .exe width height first last scale\n", kVideoSR2ArgumentList, 5, kFrames);

    // Factor 2 with CSRVideoEngine, deconvolution weight 0.00005.
    static int RunVideoSRTool(int argc, char** argv);
    // Factor 2 (Gaussian sigma 1.0) or 4 (sigma 2.0) with CSRVideoEngine2, weight 0.00005f.
    static int RunVideoSR2Tool(int argc, char** argv);
};
