/*
 * Transforms width x height planes between real and complex form with FFTW, keeping an input and
 * an output buffer per processor. Data is copied into the input buffer, Execute transforms it into
 * the output buffer, and the getters copy it out, converting between real and complex where the
 * caller's form differs. Plan and FreeResources manage the buffers and the state for all kinds,
 * while each kind brings its own planning step. Init has to succeed before anything else: outside
 * the planned state, setters, copying getters and Execute do nothing, and the buffer getters
 * return null.
 */
#include "foundation/fft_processor.h"

#include <cstring>

#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"
#include "platform/vector_math/vector_math.h"

namespace {

fftw_complex* AsComplex(double* p) { return reinterpret_cast<fftw_complex*>(p); }

// Real part of each of n interleaved complex values into n doubles.
void CopyRealParts(const double* complex, double* real, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) real[i] = complex[2 * i];
}

// n doubles into the real parts of n complex values with imaginary parts 0.
void CopyRealToComplex(const double* real, double* complex, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        complex[2 * i] = real[i];
        complex[2 * i + 1] = 0.0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CFFTProcessor

CFFTProcessor::~CFFTProcessor() {
    // The derived part is already destroyed at this point, so the base frees its own resources
    // directly. After Release the state is no longer kPlanned, and nothing is freed twice.
    if (state_ == kPlanned) FreeResources();
}

// Allocates both buffers, lets makePlan bind a plan to their addresses and only then enters
// kPlanned. makePlan reads the members inputBuffer_ and outputBuffer_, so it cannot run earlier.
template <class MakePlan>
bool CFFTProcessor::Plan(int width, int height, int threadCount, int kind, bool inputComplex, bool outputComplex,
                         MakePlan makePlan) {
    width_ = width;
    height_ = height;
    threadCount_ = threadCount;
    kind_ = kind;
    if (state_ != kConstructed || width < 1 || height < 1) return false;
    const std::size_t n = Count();
    // A complex value takes two doubles: a 4 x 3 plane needs 24 doubles on a complex side and 12
    // on a real one.
    const std::size_t inputDoubles = inputComplex ? 2 * n : n;
    const std::size_t outputDoubles = outputComplex ? 2 * n : n;
    inputBuffer_ = FftMallocArray<double>(inputDoubles);
    outputBuffer_ = FftMallocArray<double>(outputDoubles);
    // makePlan runs only if both allocations succeeded. On failure the state stays kConstructed,
    // so Init may be tried again. The clearing below has to follow planning, because FFTW may
    // overwrite the arrays while it plans.
    if (!inputBuffer_ || !outputBuffer_ || !makePlan()) {
        FftFree(inputBuffer_);
        FftFree(outputBuffer_);
        inputBuffer_ = outputBuffer_ = nullptr;
        return false;
    }
    // The half-layout complex buffers are longer than what the transform touches: clear them
    // so that copying them out whole gives the same values on every run.
    std::memset(inputBuffer_, 0, inputDoubles * sizeof(double));
    std::memset(outputBuffer_, 0, outputDoubles * sizeof(double));
    state_ = kPlanned;
    return true;
}

void CFFTProcessor::FreeResources() {
    {
        // FFTW's planner functions, fftw_destroy_plan included, are not thread-safe, hence the
        // lock; the block releases it before the buffers are freed. plan_ is set only by the
        // complex-to-complex kinds, as the others plan through fft_.
        FftwPlannerLock lock;
        if (plan_) fftw_destroy_plan(plan_);
    }
    plan_ = nullptr;
    FftFree(inputBuffer_);
    FftFree(outputBuffer_);
    inputBuffer_ = outputBuffer_ = nullptr;
    // This state is final: Plan accepts only kConstructed, so a released processor cannot be
    // initialised again.
    state_ = kReleased;
}

// ---------------------------------------------------------------------------------------------
// Complex to complex

CFFTC2CProcessor::~CFFTC2CProcessor() = default;

bool CFFTC2CProcessor::InitWithSign(int width, int height, int threadCount, int kind, int sign) {
    return Plan(width, height, threadCount, kind, true, true, [&] {
        FftwPlannerLock lock;
        plan_ =
            fftw_plan_dft_2d(height, width, AsComplex(inputBuffer_), AsComplex(outputBuffer_), sign, kFftwPlannerFlags);
        return plan_ != nullptr;
    });
}

// The pointer refers to the processor's own buffer and is valid only until Release or destruction.
// Filling it directly saves the copy made by the setters.
double* CFFTC2CProcessor::GetInputBuffer() { return IsPlanned() ? inputBuffer_ : nullptr; }
double* CFFTC2CProcessor::GetOutputBuffer() { return IsPlanned() ? outputBuffer_ : nullptr; }

// The layout argument is ignored here, since this kind works on the full spectrum of Count()
// complex values.
void CFFTC2CProcessor::SetInputComplex(const double* data, int) {
    if (!IsPlanned() || !data) return;
    std::memcpy(inputBuffer_, data, 2 * Count() * sizeof(double));
}

void CFFTC2CProcessor::SetInputReal(const double* data, int) {
    if (!IsPlanned() || !data) return;
    CopyRealToComplex(data, inputBuffer_, Count());
}

void CFFTC2CProcessor::GetOutputComplex(double* data, int) {
    if (!IsPlanned() || !data) return;
    std::memcpy(data, outputBuffer_, 2 * Count() * sizeof(double));
}

void CFFTC2CProcessor::GetOutputReal(double* data, int) {
    if (!IsPlanned() || !data) return;
    CopyRealParts(outputBuffer_, data, Count());
}

void CFFTC2CProcessor::Release() {
    if (IsPlanned()) FreeResources();
}

CFFTC2CForwardProcessor::~CFFTC2CForwardProcessor() = default;

bool CFFTC2CForwardProcessor::Init(int width, int height, int threadCount, int kind) {
    return InitWithSign(width, height, threadCount, kind, FFTW_FORWARD);
}

void CFFTC2CForwardProcessor::Execute() {
    // Runs on the buffers the plan was made with, so they must stay in place while the plan
    // exists. Executing needs no planner lock.
    if (IsPlanned()) fftw_execute(plan_);
}

CFFTC2CBackwardProcessor::~CFFTC2CBackwardProcessor() = default;

bool CFFTC2CBackwardProcessor::Init(int width, int height, int threadCount, int kind) {
    return InitWithSign(width, height, threadCount, kind, FFTW_BACKWARD);
}

void CFFTC2CBackwardProcessor::Execute() {
    if (!IsPlanned()) return;
    fftw_execute(plan_);
    // FFTW does not normalise, so forward followed by backward multiplies the data by the number
    // of values. For a 4 x 3 plane, all 24 doubles, real and imaginary, are divided by 12.
    vector_math::DivideByScalar(static_cast<std::ptrdiff_t>(2 * Count()), outputBuffer_, static_cast<double>(Count()));
}

// ---------------------------------------------------------------------------------------------
// Real to complex

CFFTR2CProcessor::~CFFTR2CProcessor() = default;

bool CFFTR2CProcessor::Init(int width, int height, int threadCount, int kind) {
    return Plan(width, height, threadCount, kind, false, true,
                [&] { return fft_.Plan(width, height, inputBuffer_, AsComplex(outputBuffer_)); });
}

double* CFFTR2CProcessor::GetInputBuffer() { return IsPlanned() ? inputBuffer_ : nullptr; }
double* CFFTR2CProcessor::GetOutputBuffer() { return IsPlanned() ? outputBuffer_ : nullptr; }

void CFFTR2CProcessor::SetInputComplex(const double* data, int) {
    if (!IsPlanned() || !data) return;
    CopyRealParts(data, inputBuffer_, Count());
}

void CFFTR2CProcessor::SetInputReal(const double* data, int) {
    if (!IsPlanned() || !data) return;
    std::memcpy(inputBuffer_, data, Count() * sizeof(double));
}

void CFFTR2CProcessor::GetOutputComplex(double* data, int halfLayout) {
    if (!IsPlanned() || !data) return;
    // With halfLayout set, data needs room for HalfCount() complex values only. Otherwise the
    // whole buffer is copied, and what lies past the transform's half holds the zeros written by
    // Plan.
    std::memcpy(data, outputBuffer_, 2 * (halfLayout ? HalfCount() : Count()) * sizeof(double));
}

void CFFTR2CProcessor::GetOutputReal(double* data, int) {
    if (!IsPlanned() || !data) return;
    CopyRealParts(outputBuffer_, data, Count());
}

void CFFTR2CProcessor::Execute() {
    if (IsPlanned()) fft_.Forward(inputBuffer_, AsComplex(outputBuffer_));
}

void CFFTR2CProcessor::Release() {
    if (!IsPlanned()) return;
    // fft_ was planned on these buffers, so it is released before they are freed.
    fft_.Release();
    FreeResources();
}

// ---------------------------------------------------------------------------------------------
// Complex to real

CFFTC2RProcessor::~CFFTC2RProcessor() = default;

bool CFFTC2RProcessor::Init(int width, int height, int threadCount, int kind) {
    // fft_.Plan takes the real array first and the complex one second in both directions, so the
    // output buffer leads here.
    return Plan(width, height, threadCount, kind, true, false,
                [&] { return fft_.Plan(width, height, outputBuffer_, AsComplex(inputBuffer_)); });
}

double* CFFTC2RProcessor::GetInputBuffer() { return IsPlanned() ? inputBuffer_ : nullptr; }
double* CFFTC2RProcessor::GetOutputBuffer() { return IsPlanned() ? outputBuffer_ : nullptr; }

void CFFTC2RProcessor::SetInputComplex(const double* data, int halfLayout) {
    if (!IsPlanned() || !data) return;
    // A half-layout copy leaves the rest of the buffer as it was, which does no harm because the
    // transform does not touch that part.
    std::memcpy(inputBuffer_, data, 2 * (halfLayout ? HalfCount() : Count()) * sizeof(double));
}

void CFFTC2RProcessor::SetInputReal(const double* data, int) {
    if (!IsPlanned() || !data) return;
    CopyRealToComplex(data, inputBuffer_, Count());
}

void CFFTC2RProcessor::GetOutputComplex(double* data, int) {
    if (!IsPlanned() || !data) return;
    CopyRealToComplex(outputBuffer_, data, Count());
}

void CFFTC2RProcessor::GetOutputReal(double* data, int) {
    if (!IsPlanned() || !data) return;
    std::memcpy(data, outputBuffer_, Count() * sizeof(double));
}

void CFFTC2RProcessor::Execute() {
    // Count() is the same number by which the complex backward processor divides its result.
    if (IsPlanned()) fft_.Backward(AsComplex(inputBuffer_), outputBuffer_, static_cast<double>(Count()));
}

void CFFTC2RProcessor::Release() {
    if (!IsPlanned()) return;
    fft_.Release();
    FreeResources();
}

// ---------------------------------------------------------------------------------------------

CFFTProcessorFactory::~CFFTProcessorFactory() = default;

// The caller owns the returned processor and deletes it. It comes back already planned, so input
// can be set at once.
CFFTProcessor* CFFTProcessorFactory::CreateProcessor(int width, int height, int kind, int threadCount) {
    CFFTProcessor* processor = nullptr;
    switch (kind) {
        case FftRealToComplex:
            processor = new CFFTR2CProcessor();
            break;
        case FftComplexForward:
            processor = new CFFTC2CForwardProcessor();
            break;
        case FftComplexBackward:
            processor = new CFFTC2CBackwardProcessor();
            break;
        case FftComplexToReal:
            processor = new CFFTC2RProcessor();
            break;
        default:
            return nullptr;
    }
    // A failed Init has already freed its buffers and left the state unplanned, so deleting the
    // processor has nothing more to release.
    if (!processor->Init(width, height, threadCount, kind)) {
        delete processor;
        return nullptr;
    }
    return processor;
}
