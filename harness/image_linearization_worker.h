// Placeholder for an image-linearisation step: no data and no operations yet, only the
// virtual destructor, so the class can serve as a base once the step is written.
#pragma once

class CTWImageLinearizationWorker {
public:
    CTWImageLinearizationWorker() = default;
    virtual ~CTWImageLinearizationWorker() = default;
};
