// Plain-function access to CSRVideoEngine2 for callers that hold video frames as raw 24-bit
// frame buffers (platform/imaging/frame_buffer.h) of the configured size (input) and factor
// times that size (output). The caller owns an engine from CreateEngine until DestroyEngine,
// configures it once and then processes any number of frames.
#pragma once

#include "engines/super_resolution/sr_video_engine2.h"

class CSRVideoAgent {
public:
    virtual ~CSRVideoAgent() = default;

    // A new engine, or null when it cannot be allocated.
    static CSRVideoEngine2* CreateEngine();
    // CSRVideoEngine2::Initialize(width, height, factor, sigma) (weight 0.00004) and its result;
    // kSRNotReady for a null engine.
    static int ConfigureEngine(CSRVideoEngine2* engine, int width, int height, int factor, double sigma);
    // As ConfigureEngine with sigma x 1.5 when mode is 2.
    static int ConfigureEngineForMode(CSRVideoEngine2* engine, int width, int height, int factor, double sigma,
                                      int mode);
    // -1 when engine, frame or output is null; otherwise UpsampleFrameBuffer's result.
    static int ProcessFrame(CSRVideoEngine2* engine, const char* frame, char* output, int type);
    // Deletes the engine (null allowed); 0.
    static int DestroyEngine(CSRVideoEngine2* engine);
};
