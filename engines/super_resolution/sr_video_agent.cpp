/*
 * Hands static calls on to an engine the caller holds; nothing is kept here between calls, so the
 * caller has to configure the engine before its first frame, and the engine's result codes pass
 * back unchanged.
 */
#include "engines/super_resolution/sr_video_agent.h"

#include <new>

CSRVideoEngine2* CSRVideoAgent::CreateEngine() { return new (std::nothrow) CSRVideoEngine2; }

int CSRVideoAgent::ConfigureEngine(CSRVideoEngine2* engine, int width, int height, int factor, double sigma) {
    if (!engine) return kSRNotReady;
    return engine->Initialize(width, height, factor, sigma, 0.00004);
}

int CSRVideoAgent::ConfigureEngineForMode(CSRVideoEngine2* engine, int width, int height, int factor, double sigma,
                                          int mode) {
    // A sigma of 2.0 reaches the engine as 3.0 in mode 2.
    return ConfigureEngine(engine, width, height, factor, mode == 2 ? sigma * 1.5 : sigma);
}

int CSRVideoAgent::ProcessFrame(CSRVideoEngine2* engine, const char* frame, char* output, int type) {
    if (!engine || !frame || !output) return -1;
    return engine->UpsampleFrameBuffer(frame, output, type);
}

int CSRVideoAgent::DestroyEngine(CSRVideoEngine2* engine) {
    delete engine;
    return 0;
}
