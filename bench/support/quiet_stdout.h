// Standard output goes to /dev/null while the guard lives (routines' progress lines would
// otherwise mix with the benchmark table); the original stream is restored afterwards.
#pragma once

#include <unistd.h>

#include <cstdio>

class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(fileno(stdout));
        if (!std::freopen("/dev/null", "w", stdout)) saved_ = -1;
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, fileno(stdout));
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};
