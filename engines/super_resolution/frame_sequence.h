// Numbered frame sequences for the video super-resolution engines: the argument record and the
// frame loop both engines run.
//
// RunFrameSequence runs n = first, first + step, ... while n <= last (signed, in 64 bits, so it
// ends for every first and last), printing "frame no. %04d \n" for each frame. It loads the input
// frame named by inputPattern with inputType and the reference frame named by referencePattern
// with outputType (a reference that cannot be loaded, or whose size is not the output size, is
// not used), hands both to the engine's frame work, and saves the result under outputPattern
// with outputType. The output picture is created once, black, at the output size, and reused.
//
// The sequence stops at the first frame that cannot be handled, with one message naming it, and
// no output is written for that frame: kFrameSequenceBadRecord (-1) for a null record, a step
// below 1, or an input or output pattern without exactly one integer conversion;
// kFrameSequenceUnreadableFrame (-2) for an input frame that cannot be read or is not of the
// input size; kFrameSequenceFrameFailed (-3) when the frame work fails; kFrameSequenceSaveFailed
// (-4) when the output frame cannot be written. 0 when every frame was written.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/imaging/picture.h"

constexpr std::size_t kFramePatternCharacters = 1024;

struct FrameSequenceParams {
    wchar_t inputPattern[kFramePatternCharacters];  // one integer conversion for the frame number
    wchar_t outputPattern[kFramePatternCharacters];
    wchar_t spare[kFramePatternCharacters];             // not read
    wchar_t referencePattern[kFramePatternCharacters];  // reference frames of the output size
    int first;
    int last;  // inclusive
    int step;
    int inputType;   // ImageFileType of the input frames
    int outputType;  // ImageFileType of the output and reference frames
};

constexpr int kFrameSequenceOk = 0;
constexpr int kFrameSequenceBadRecord = -1;
constexpr int kFrameSequenceUnreadableFrame = -2;
constexpr int kFrameSequenceFrameFailed = -3;
constexpr int kFrameSequenceSaveFailed = -4;

// The engine's work on one frame: input (width x height), reference (outWidth x outHeight) or
// null, output (outWidth x outHeight); 0 or a negative result.
using FrameWork =
    std::function<int(const imaging::Picture& input, const imaging::Picture* reference, imaging::Picture* output)>;

int RunFrameSequence(const FrameSequenceParams* params, int width, int height, int outWidth, int outHeight,
                     const FrameWork& work);

// The checks of the record and of the first input frame that RunFrameSequence makes, with its
// messages and results (0 for an empty sequence), for callers that must know the frames fit
// width x height before they allocate anything of that size.
int CheckFirstFrame(const FrameSequenceParams* params, int width, int height);
