// Runs a test inside its own temporary working directory, so files that routines write into the
// working directory never land in the checkout; the previous directory is restored and the
// temporary one removed at the end.
#pragma once

#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"

class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.path());
    }
    ~ScopedWorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    std::filesystem::path previous_;
    TempDir dir_;  // destroyed after the previous directory is restored
};
