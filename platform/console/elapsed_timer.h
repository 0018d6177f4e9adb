// Monotonic wall-clock readings for the timing lines the tools print.
// Every "Computational time" / "time cost" line measures seconds through this one helper.
#pragma once

namespace console {

// Seconds since an arbitrary fixed point; differences of two readings are elapsed seconds.
double MonotonicSeconds();

// Starts at construction; Seconds() is the time elapsed since then (or since Restart()).
class ElapsedTimer {
public:
    ElapsedTimer();
    void Restart();
    double Seconds() const;

private:
    double start_;
};

}  // namespace console
