// One-time start-up and tear-down of the process-wide built-in libraries, guarded by one
// flag: Startup seeds the run-time random generator and builds the libraries once (a second
// call does nothing); Shutdown frees them and clears the flag (without a start-up it does
// nothing). Called from the single thread of a tool, before and after all other work.
#pragma once

class CSystemInitializer {
public:
    virtual ~CSystemInitializer() = default;
    static void Startup();
    static void Shutdown();
    static bool IsStarted();
};
