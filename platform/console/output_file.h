// Safe file output and checked file input helpers shared by every writer and reader.
//
// OutputFile writes into a temporary file beside the target and renames it into place on
// Commit(), so a failed or abandoned write never leaves a half-written file under the
// target name. FileSizeOf tells a reader how many bytes an open file really holds, so that
// counts read from a header can be checked before anything is allocated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace console {

class OutputFile {
public:
    // Opens "<target>.tmp.<pid>.<n>" for binary writing; ok() tells whether that worked.
    explicit OutputFile(const std::string& target);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return file_ != nullptr; }
    FILE* get() const { return file_; }
    const std::string& temporaryPath() const { return temp_; }

    // Writes count items of size bytes; false (and the file marked failed) on a short write.
    bool Write(const void* data, size_t size, size_t count);

    // Flushes, closes and renames the temporary file onto the target. False when any write,
    // the close or the rename failed; the temporary file is then removed.
    bool Commit();

    // Closes and removes the temporary file without touching the target.
    void Abandon();

private:
    std::string target_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool failed_ = false;
};

// A temporary name beside target for writers that must hand a path to a library
// (the library writes it, the caller renames it with CommitTemporaryFile).
std::string TemporaryPathFor(const std::string& target);

// Renames temp onto target; on failure removes temp and returns false.
bool CommitTemporaryFile(const std::string& temp, const std::string& target);

// Size in bytes of an open file (its position is kept), or -1 when it cannot be told.
int64_t FileSizeOf(FILE* file);

}  // namespace console
