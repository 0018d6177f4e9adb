/*
 * Forks a child that sends its standard output into a pipe and becomes the program through execv.
 * The parent reads the pipe to its end, then collects the exit status. Both public functions share
 * one helper and differ only in the limit passed.
 */
#include "tests/support/run_program.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// addressSpaceBytes 0: no limit.
ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments, int64_t addressSpaceBytes) {
    ProgramRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (addressSpaceBytes > 0) {
            const rlimit limit{static_cast<rlim_t>(addressSpaceBytes), static_cast<rlim_t>(addressSpaceBytes)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
            // Set after the fork, so the caller's own environment stays unchanged.
            setenv("OMP_NUM_THREADS", "1", 1);
            setenv("OPENBLAS_NUM_THREADS", "1", 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file.
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    // Waiting only after the pipe is drained keeps a child with much output from blocking on a
    // full pipe.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    return Run(program, arguments, 0);
}

ProgramRun RunProgramWithMemoryLimit(const std::string& program, const std::vector<std::string>& arguments,
                                     int64_t addressSpaceBytes) {
    return Run(program, arguments, addressSpaceBytes);
}
