// The omega map made visible: the smooth-region map of one colour plane of a picture, written as
// a black-and-white picture (white where the plane is locally flat).
//
//   RunOmegaTool  inputImage outputImage channel windowSize
//
// arguments[0] is the command word or tool name and is not read; arguments after the fifth are
// ignored. The picture is decoded into red, green and blue planes (value / 255, row 0 the bottom
// row) whatever its kind, so a grey picture gives three equal planes; channel chooses one by its
// first character (R or r: red, G or g: green, B or b: blue; so "red", "Green" and "b2" choose as
// their first letter does). The map uses a windowSize x windowSize variance window, the variance
// threshold 0.000144 (a standard deviation of 0.012),
// a clean-up disk of trunc(windowSize x 0.6) pixels and no margins; it is saved as grey values
// 0 and 255 in the format of the output name's ending.
//
// RunOmegaMapTest does the same for "nvblurImage.png" in the working directory (PNG decoder
// tried first), the red plane and a window of 15, and writes "temp8.png".
//
// Results: 0 map written; kOmegaBadArguments (usage text, or one message) for a short command
// line, a channel whose first character is none of those letters, a window that is no whole number
// from 2 on or a name longer than 255 characters (the line naming it, then the usage text); kOmegaUnreadable when
// the picture cannot be read ("Cannot open the file %s" from the tool, "Cannot open file %s" from the experiment);
// kOmegaFailed when memory is short, the map fails or the save fails (one message each, nothing written under the
// output name).
#pragma once

#include "platform/console/tool_arguments.h"

class RUzuvorOmegaMapTester {
public:
    virtual ~RUzuvorOmegaMapTester() = default;

    enum OmegaResult {
        kOmegaOk = 0,
        kOmegaBadArguments = -1,
        kOmegaUnreadable = -1,
        kOmegaFailed = -3,
    };

    static constexpr double kVarianceThreshold = 0.000144;
    static constexpr int kMinimumWindow = 2;

    static constexpr const char kUsage[] = "Usage: omega inputImage outputImage channel(R|G|B) windowSize\n";
    // The letters of the channels: the index of a letter modulo 3 is its plane.
    static constexpr console::ArgumentSpec kOmegaToolArgumentList[] = {
        console::Input(console::ArgumentKind::kPicture, "inputImage"),
        console::Output("outputImage"),
        console::ChoiceByFirstLetter("channel", "R|G|B|r|g|b", "R"),
        console::Integer("windowSize", kMinimumWindow, console::kLargestInt, "5"),
    };
    static constexpr console::ToolArguments kOmegaToolArguments =
        console::DescribeArguments(kUsage, kOmegaToolArgumentList, 4);

    // The clean-up disk that goes with a window: trunc(windowSize x 0.6).
    static int StructuringSizeFor(int windowSize);

    static int RunOmegaTool(int argumentCount, char** arguments);
    static int RunOmegaMapTest();
};
