// The surface-fitting tool: a picture filled smoothly where a weight mask is small and kept where
// it is large (the weighted fit against a bi-Laplacian smoothness term, mask x weight as the
// per-pixel weights).
//
//   RunSurfaceFittingTool inputImageName maskName outImageName weight
//
// A mask with as many channels as the picture weights each channel by its own plane, otherwise by
// its first. The weight must be above 0. Results: 0 written; -1 a short command line (usage
// text), a refused argument (its line and the usage text), a picture or mask that cannot be read, a mask of another
// size than the picture, or a fit or save that failed. One message per failure.
#pragma once

#include "platform/console/tool_arguments.h"

class CSurfaceFittingAgent {
public:
    virtual ~CSurfaceFittingAgent() = default;

    static constexpr const char kUsage[] = "Usage: .exe inputImageName maskName outImageName weight\n";
    static constexpr console::ArgumentSpec kSurfaceFittingArgumentList[] = {
        console::Input(console::ArgumentKind::kPicture, "inputImageName", console::kSizeBound),
        console::Input(console::ArgumentKind::kPicture, "maskName", console::kSizeBound),
        console::Output("outImageName"),
        console::Number("weight", 0.0, console::kUnbounded, "1", console::kOpenLow),
    };
    static constexpr console::ToolArguments kSurfaceFittingArguments =
        console::DescribeArguments(kUsage, kSurfaceFittingArgumentList, 4);

    static int RunSurfaceFittingTool(int argc, char** argv);
};
