/*
 * Collects output in a temporary file and puts it under the target's name by a rename, which on
 * POSIX replaces an existing file in one step. A short write is remembered in failed_ and makes
 * Commit discard everything; file_ becomes null once the file is committed or abandoned, so the
 * destructor then does nothing.
 */
#include "platform/console/output_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>

namespace console {

std::string TemporaryPathFor(const std::string& target) {
    // The process id keeps programs apart, and the atomic counter keeps threads and repeated calls
    // within one program apart.
    static std::atomic<unsigned> counter{0};
    return target + ".tmp." + std::to_string(static_cast<long>(getpid())) + "." + std::to_string(counter++);
}

bool CommitTemporaryFile(const std::string& temp, const std::string& target) {
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

OutputFile::OutputFile(const std::string& target) : target_(target), temp_(TemporaryPathFor(target)) {
    file_ = std::fopen(temp_.c_str(), "wb");
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Write(const void* data, size_t size, size_t count) {
    if (!file_ || failed_) return false;
    if (count == 0 || size == 0) return true;
    if (std::fwrite(data, size, count, file_) != count) failed_ = true;
    return !failed_;
}

bool OutputFile::Commit() {
    if (!file_) return false;
    bool good = !failed_ && std::fflush(file_) == 0;
    // fclose stands first so that the file is closed even after a failed write.
    good = (std::fclose(file_) == 0) && good;
    file_ = nullptr;
    if (!good) {
        std::remove(temp_.c_str());
        return false;
    }
    return CommitTemporaryFile(temp_, target_);
}

void OutputFile::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        std::remove(temp_.c_str());
    }
}

int64_t FileSizeOf(FILE* file) {
    if (!file) return -1;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace console
