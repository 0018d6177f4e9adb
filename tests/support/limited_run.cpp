/*
 * Builds the child's argument and environment lists, spawns prlimit with its output streams on two
 * pipes, drains both pipes until they close or the wall-clock deadline passes, then reaps the
 * child and decodes its wait status. A pipe or spawn failure returns early with started still
 * false, after closing the descriptors opened so far.
 */
#include "tests/support/limited_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The limits are set by util-linux's prlimit (an essential Debian package), which sets them on
// itself and execs the program, so no code of ours runs between fork and exec.
const char kPrlimit[] = "/usr/bin/prlimit";

}  // namespace

LimitedRun RunWithLimits(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, const RunLimits& limits) {
    LimitedRun run;
    // Everything the child needs is made before fork: argv and the environment.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        bool replaced = false;
        // The "=" is part of the comparison, so an addition named PATH replaces "PATH=..." but
        // leaves "PATHS=..." alone.
        for (const auto& added : limits.environment)
            replaced = replaced || variable.compare(0, added.first.size() + 1, added.first + "=") == 0;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : limits.environment) variables.push_back(name + "=" + value);
    std::vector<char*> environment;
    // These pointers refer into the strings of variables, which must therefore stay unchanged
    // until the spawn; the same holds for texts and argv.
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    // With seconds = 20 this gives --cpu=21:22: SIGXCPU at 21 seconds of processor time, SIGKILL
    // at 22.
    const long long cpu = static_cast<long long>(std::ceil(limits.seconds)) + 1;
    std::vector<std::string> texts = {kPrlimit, "--cpu=" + std::to_string(cpu) + ":" + std::to_string(cpu + 1)};
    if (limits.memoryBytes > 0) texts.push_back("--as=" + std::to_string(limits.memoryBytes));
    // Ends prlimit's own options, so that the program's arguments cannot be read as such.
    texts.push_back("--");
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    // posix_spawn runs no fork handlers (the OpenMP and sanitizer run-times' among them), so a
    // child started while other threads of the test hold their locks cannot wait on them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates lose the close-on-exec flag, so only they survive the exec and the pipe
    // reaches its end once their holders are gone.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, which is what lets kill(-pid) reach its
    // descendants too.
    posix_spawnattr_setpgroup(&attributes, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, kPrlimit, &actions, &attributes, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held a write end, read would never report end of file and the loop would
    // run to the deadline.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return run;
    }
    run.started = true;

    // For 20 seconds the deadline is 6 * 20 = 120 seconds after the start.
    const auto deadline = start + std::chrono::duration<double>(kWallClockFactor * limits.seconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    int open = 2;
    char buffer[8192];
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        // An interrupted poll goes round again with a recomputed remainder; a timeout returns 0,
        // finds no events below and is caught by the deadline check.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up must be read as well, since it may come with data still buffered and the
            // closing read of 0 is what ends the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    int status = 0;
    // Giving up on EINTR would leave status at 0, which decodes as a normal exit with status 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) {
        run.exited = true;
        run.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}
