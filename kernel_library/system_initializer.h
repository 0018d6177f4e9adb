// One-time start-up and tear-down of the process-wide built-in libraries, guarded by one flag.
//
// Startup (only while not started): seeds the run-time random generator with the time in
// seconds, builds the filter bank with the first sample-kernel instance, then the image-patch
// library with the second sample-kernel instance its entries point at, and sets the flag.
// Shutdown (only while started): frees the filter bank with the first instance, then the
// image-patch library and the second instance, and clears the flag. A second start-up does
// nothing; start-up after tear-down builds everything afresh. Every reader of the built-in
// libraries relies on start-up having run. Called from the single thread of a tool, before and
// after all other work.
#pragma once

class CSystemInitializer {
public:
    virtual ~CSystemInitializer() = default;
    static void Startup();
    static void Shutdown();
    // Whether start-up has run and tear-down has not.
    static bool IsStarted();
};
