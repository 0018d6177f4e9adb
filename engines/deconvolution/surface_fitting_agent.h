// The surface-fitting tool: a picture filled smoothly where a weight mask is small and kept where
// it is large (the weighted fit against a bi-Laplacian smoothness term, mask x weight as the
// per-pixel weights).
//
//   RunSurfaceFittingTool inputImageName maskName outImageName weight
//
// A mask with as many channels as the picture weights each channel by its own plane, otherwise by
// its first. Results: 0 written; -1 a short command line (usage text), a picture or mask that
// cannot be read, a mask of another size than the picture, or a fit or save that failed. One
// message per failure.
#pragma once

class CSurfaceFittingAgent {
public:
    virtual ~CSurfaceFittingAgent() = default;

    static int RunSurfaceFittingTool(int argc, char** argv);
};
