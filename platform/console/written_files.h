// The files one run of a tool has written, removed again when the run fails.
//
// A tool that writes several files (its output and pictures of its intermediate steps under fixed
// names) writes them only once its work is done, the output first, and adds each to a
// WrittenFiles after it was written. Keep() at the end of a successful run keeps them; when the
// record goes without Keep() (a later write failed, the run returned early), every file it holds
// is removed, so a failed run leaves none of them behind.
#pragma once

#include <string>
#include <vector>

namespace console {

class WrittenFiles {
public:
    WrittenFiles() = default;
    ~WrittenFiles();
    WrittenFiles(const WrittenFiles&) = delete;
    WrittenFiles& operator=(const WrittenFiles&) = delete;

    void Add(const std::string& name) { names_.push_back(name); }
    void Keep() { names_.clear(); }

private:
    std::vector<std::string> names_;
};

}  // namespace console
