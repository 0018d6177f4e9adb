// The interface of every deconvolution engine: hand it one channel plane, deconvolve with a
// weight (lambda = 0.05 / max(weight, 1e-12); larger weights give smoother results), read the
// result plane (owned by the engine), or apply the engine's blur model to a plane.
// Results: 0 success, negative failure.
#pragma once

class CIVirDeconvEngine {
public:
    virtual ~CIVirDeconvEngine() = default;
    virtual int SetInput(const double* plane) = 0;
    virtual int Deconvolve(double weight) = 0;
    virtual double* GetResult() = 0;
    virtual int Reconvolve(const double* in, double* out) = 0;
};
