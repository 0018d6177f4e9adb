// Results of the super-resolution engines of kit pictures and video frames.
#pragma once

constexpr int kSROk = 0;
constexpr int kSRNotReady = -1;   // a null argument, or an engine not initialised
constexpr int kSRWrongSize = -2;  // a picture of another size than the engine's
constexpr int kSRNoMemory = -3;   // no memory, no FFT plan, or a step of the engine failed
constexpr int kSRBadSetup = -4;   // sizes, factor or blur model an engine cannot be set up for
constexpr int kSRNotFinite = -5;  // the enlarged picture came out with a sample that is not a finite number
