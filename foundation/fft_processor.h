// Two-dimensional FFTs of one size and one kind, planned once and executed many times.
//
// A processor owns one FFTW plan over a height x width row-major grid (x fastest) and its input
// and output buffers. Callers copy data in (or write through GetInputBuffer), Execute, and copy
// data out (or read through GetOutputBuffer), as often as they like. Complex values are two
// doubles, real then imaginary. The forward transforms are unnormalised; the complex backward
// and the complex-to-real processors divide by width * height in Execute, so they invert the
// forward ones exactly up to rounding.
//
// The real-to-complex transform writes, and the complex-to-real transform reads, the half layout:
// height rows of width/2 + 1 complex values packed from the start of the complex buffer, which
// is nevertheless width * height values long (the rest is zero after Init and never touched by
// the transform). The half-layout flag of the copy operations only chooses how many values are
// copied (height * (width/2 + 1) when non-zero, width * height otherwise), never their order.
//
// The real kinds (real-to-complex and complex-to-real) run as one-dimensional transforms of
// fixed plans over rows and column groups, spread over the OpenMP team (RowColumnRealFft): their
// results are bit-identical at any thread count. The complex kinds run one single-threaded
// two-dimensional plan. The thread count given to Init is stored only; no result depends on it.
//
// Processors are created with CFFTProcessorFactory::CreateProcessor, owned by the caller and
// destroyed with delete (Release first is allowed). One processor is used by one thread at a
// time; different processors may run on different threads.
#pragma once

#include <cstddef>

#include <fftw3.h>

#include "platform/fft/row_column_real_fft.h"

enum FftKind {
    FftRealToComplex = 1,
    FftComplexForward = 2,
    FftComplexBackward = 3,
    FftComplexToReal = 4,
};

class CFFTProcessor {
public:
    enum State { kConstructed = 1, kPlanned = 2, kReleased = 3 };

    // Frees the plan and the buffers when the processor is still planned.
    virtual ~CFFTProcessor();

    // Allocates the buffers and plans the transform; false (nothing held) for a size below 1,
    // for a second call, or when memory or the plan cannot be had.
    virtual bool Init(int width, int height, int threadCount, int kind) = 0;
    // Lent buffers: doubles, interleaved for complex buffers; null unless planned.
    virtual double* GetInputBuffer() = 0;
    virtual double* GetOutputBuffer() = 0;
    // Copy operations; they do nothing unless the processor is planned and data is not null.
    virtual void SetInputComplex(const double* data, int halfLayout) = 0;
    virtual void SetInputReal(const double* data, int halfLayout) = 0;
    virtual void GetOutputComplex(double* data, int halfLayout) = 0;
    virtual void GetOutputReal(double* data, int halfLayout) = 0;
    // Runs the transform (and the division of the inverse kinds); nothing unless planned. The
    // input buffer's contents are not kept: callers set the input again before each Execute.
    virtual void Execute() = 0;
    // Destroys the plan and frees both buffers; a processor that is not planned is left alone.
    virtual void Release() = 0;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int GetState() const { return state_; }
    int Kind() const { return kind_; }
    int ThreadCount() const { return threadCount_; }

protected:
    CFFTProcessor() = default;
    CFFTProcessor(const CFFTProcessor&) = delete;
    CFFTProcessor& operator=(const CFFTProcessor&) = delete;

    // Shared body of Init: allocates the buffers, lets makePlan plan over them (true when it
    // could), and clears both buffers.
    template <class MakePlan>
    bool Plan(int width, int height, int threadCount, int kind, bool inputComplex, bool outputComplex,
              MakePlan makePlan);
    void FreeResources();
    bool IsPlanned() const { return state_ == kPlanned; }
    std::size_t Count() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
    std::size_t HalfCount() const {
        return static_cast<std::size_t>(height_) * static_cast<std::size_t>(width_ / 2 + 1);
    }

    int height_ = 0;
    int width_ = 0;
    int state_ = kConstructed;
    int kind_ = 0;
    fftw_plan plan_ = nullptr;
    int threadCount_ = 0;
    double* inputBuffer_ = nullptr;
    double* outputBuffer_ = nullptr;
};

// Complex input and output of width * height values; Init and Execute come from the direction.
class CFFTC2CProcessor : public CFFTProcessor {
public:
    ~CFFTC2CProcessor() override;
    double* GetInputBuffer() override;
    double* GetOutputBuffer() override;
    void SetInputComplex(const double* data, int halfLayout) override;
    void SetInputReal(const double* data, int halfLayout) override;
    void GetOutputComplex(double* data, int halfLayout) override;
    void GetOutputReal(double* data, int halfLayout) override;
    void Release() override;

protected:
    bool InitWithSign(int width, int height, int threadCount, int kind, int sign);
};

class CFFTC2CForwardProcessor : public CFFTC2CProcessor {
public:
    ~CFFTC2CForwardProcessor() override;
    bool Init(int width, int height, int threadCount, int kind) override;  // exponent sign -1
    void Execute() override;                                               // no scaling
};

class CFFTC2CBackwardProcessor : public CFFTC2CProcessor {
public:
    ~CFFTC2CBackwardProcessor() override;
    bool Init(int width, int height, int threadCount, int kind) override;  // exponent sign +1
    void Execute() override;                                               // divides by width * height
};

// Real input of width * height doubles, half-layout complex output.
class CFFTR2CProcessor : public CFFTProcessor {
public:
    ~CFFTR2CProcessor() override;
    bool Init(int width, int height, int threadCount, int kind) override;
    double* GetInputBuffer() override;
    double* GetOutputBuffer() override;
    void SetInputComplex(const double* data, int halfLayout) override;  // real parts of n values
    void SetInputReal(const double* data, int halfLayout) override;
    void GetOutputComplex(double* data, int halfLayout) override;  // reads halfLayout
    void GetOutputReal(double* data, int halfLayout) override;     // real parts of n values
    void Execute() override;
    void Release() override;

private:
    RowColumnRealFft fft_;
};

// Half-layout complex input, real output of width * height doubles divided by width * height.
class CFFTC2RProcessor : public CFFTProcessor {
public:
    ~CFFTC2RProcessor() override;
    bool Init(int width, int height, int threadCount, int kind) override;
    double* GetInputBuffer() override;
    double* GetOutputBuffer() override;
    void SetInputComplex(const double* data, int halfLayout) override;  // reads halfLayout
    void SetInputReal(const double* data, int halfLayout) override;     // real parts, imaginary 0
    void GetOutputComplex(double* data, int halfLayout) override;       // n values, imaginary 0
    void GetOutputReal(double* data, int halfLayout) override;
    void Execute() override;
    void Release() override;

private:
    RowColumnRealFft fft_;
};

class CFFTProcessorFactory {
public:
    virtual ~CFFTProcessorFactory();
    // A new, initialised processor of the kind (FftKind 1 to 4); null for another kind or when
    // the processor cannot be initialised (a size below 1, no memory, no plan).
    static CFFTProcessor* CreateProcessor(int width, int height, int kind, int threadCount);
};
