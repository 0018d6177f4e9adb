// A denoising engine of the sparse-matrix family that holds nothing and does nothing yet: it
// can be constructed and destroyed, nothing more.
#pragma once

class CSpmDenoiseEngine1 {
public:
    virtual ~CSpmDenoiseEngine1() = default;
};
