/*
 * Drives a per-frame callback over numbered picture files, from loading the input to saving the
 * result. RunFrameSequence and CheckFirstFrame share the same record check and the same input
 * loader, so a caller can test the first frame beforehand and get the same messages. Inside the
 * loop a problem with the input, the callback or the save ends the run, while a problem with the
 * reference merely drops the reference. Frames saved before a stop remain on disk.
 */
#include "engines/super_resolution/frame_sequence.h"

#include <cstdio>
#include <string>

#include "platform/console/numbered_file_name.h"

namespace {

// The record's checks: 0 or kFrameSequenceBadRecord with a message.
int CheckRecord(const FrameSequenceParams* params) {
    if (!params) return kFrameSequenceBadRecord;
    // A step of 0 would keep the frame loop on one number without end, and a negative step would
    // move it away from last.
    if (params->step < 1) {
        std::printf("The frame step must be at least 1 (it is %d).\n", params->step);
        return kFrameSequenceBadRecord;
    }
    // The reference pattern is left out of this check, because a reference name that cannot be
    // formed just means that the frame has no reference.
    if (!console::HasOneIntegerConversion(params->inputPattern, kFramePatternCharacters) ||
        !console::HasOneIntegerConversion(params->outputPattern, kFramePatternCharacters)) {
        std::printf("The input and output frame names need one integer conversion for the frame number.\n");
        return kFrameSequenceBadRecord;
    }
    return 0;
}

// Loads input frame `frame` into input and checks its size: 0 or kFrameSequenceUnreadableFrame
// with a message naming it.
int LoadInputFrame(const FrameSequenceParams* params, int frame, int width, int height, imaging::Picture* input,
                   std::string* name) {
    // The name is formed before the load is tried, so the message can show which file was wanted.
    if (!console::FormatNumberedName(params->inputPattern, kFramePatternCharacters, frame, name) ||
        !input->Load(*name, params->inputType)) {
        std::printf("Cannot read frame %d (%s).\n", frame, name->c_str());
        return kFrameSequenceUnreadableFrame;
    }
    if (input->Width() != width || input->Height() != height) {
        std::printf("Frame %d (%s) is %d x %d, not %d x %d.\n", frame, name->c_str(), input->Width(), input->Height(),
                    width, height);
        return kFrameSequenceUnreadableFrame;
    }
    return 0;
}

}  // namespace

int CheckFirstFrame(const FrameSequenceParams* params, int width, int height) {
    if (int refused = CheckRecord(params)) return refused;
    // An empty range succeeds without opening a file, which matches the loop below making no pass.
    if (params->first > params->last) return 0;
    imaging::Picture input;
    std::string name;
    return LoadInputFrame(params, params->first, width, height, &input, &name);
}

int RunFrameSequence(const FrameSequenceParams* params, int width, int height, int outWidth, int outHeight,
                     const FrameWork& work) {
    if (int refused = CheckRecord(params)) return refused;
    imaging::Picture output;
    if (!output.Create24(outWidth, outHeight)) {
        std::printf("Cannot make an output frame of %d x %d.\n", outWidth, outHeight);
        return kFrameSequenceFrameFailed;
    }
    // The counter is wider than int so that stepping past last cannot overflow: with last =
    // 2147483647 and step 2, n reaches at most 2147483649 and the loop ends. With first 1, last 10
    // and step 4, the frames are 1, 5 and 9.
    for (long long n = params->first; n <= params->last; n += params->step) {
        const int frame = static_cast<int>(n);
        std::printf("frame no. %04d \n", frame);
        std::string inputName, outputName, referenceName;
        imaging::Picture input;
        if (int unreadable = LoadInputFrame(params, frame, width, height, &input, &inputName)) return unreadable;
        imaging::Picture reference;
        bool haveReference =
            console::FormatNumberedName(params->referencePattern, kFramePatternCharacters, frame, &referenceName) &&
            reference.Load(referenceName, params->outputType);
        if (haveReference && (reference.Width() != outWidth || reference.Height() != outHeight)) {
            std::printf("Reference frame %s is %d x %d, not the output size %d x %d; not used.\n",
                        referenceName.c_str(), reference.Width(), reference.Height(), outWidth, outHeight);
            haveReference = false;
        }
        // The output picture still holds the previous frame's pixels here, so the callback has to
        // write all those it wants changed. A negative result alone counts as failure.
        if (work(input, haveReference ? &reference : nullptr, &output) < 0) {
            std::printf("Cannot enlarge frame %d (%s).\n", frame, inputName.c_str());
            return kFrameSequenceFrameFailed;
        }
        if (!console::FormatNumberedName(params->outputPattern, kFramePatternCharacters, frame, &outputName) ||
            !output.Save(outputName, params->outputType)) {
            std::printf("Cannot save frame %d as %s.\n", frame, outputName.c_str());
            return kFrameSequenceSaveFailed;
        }
    }
    return kFrameSequenceOk;
}
