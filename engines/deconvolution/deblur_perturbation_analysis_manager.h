// A member of the reconvolution and sharpening family that holds nothing and does nothing;
// kept so that the family is complete. Nothing creates it.
#pragma once

class CTWDeblurPerturbationAnalysisManager {
public:
    virtual ~CTWDeblurPerturbationAnalysisManager() = default;
};
