// The programs' switch to sleeping waits: a run without a policy is started again with
// OMP_WAIT_POLICY=passive and OPENBLAS_NUM_THREADS=1; a user's own settings are kept.
#include "platform/console/thread_waiting.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kProbe[] = "RESTORATION_THREAD_WAITING_PROBE";

// In a child: clears the policy variables, sets those given, and calls the switch with a command
// line that runs this binary's probe test. The exit status says what the probe saw: 0 passive with
// one BLAS thread, 4 passive with another BLAS setting, 3 another policy; 99 when the switch
// returned without running the program again.
int StatusOfChild(const char* name, const char* value) {
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("OMP_WAIT_POLICY");
        unsetenv("GOMP_SPINCOUNT");
        unsetenv("OPENBLAS_NUM_THREADS");
        if (name) setenv(name, value, 1);
        setenv(kProbe, "1", 1);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=ThreadWaiting.Probe";
        char* argv[] = {self.data(), filter.data(), nullptr};
        console::UsePassiveThreadWaiting(argv);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Only acts when started by StatusOfChild.
TEST(ThreadWaiting, Probe) {
    if (!std::getenv(kProbe)) return;
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    const char* blas = std::getenv("OPENBLAS_NUM_THREADS");
    if (!policy || std::strcmp(policy, "passive") != 0) std::_Exit(3);
    std::_Exit(blas && std::strcmp(blas, "1") == 0 ? 0 : 4);
}

TEST(ThreadWaiting, RunsTheProgramAgainWithPassiveWaitingUnlessAPolicyIsSet) {
    EXPECT_EQ(StatusOfChild(nullptr, nullptr), 0);
    EXPECT_EQ(StatusOfChild("OMP_WAIT_POLICY", "active"), 99);
    EXPECT_EQ(StatusOfChild("GOMP_SPINCOUNT", "1000"), 99);
    EXPECT_EQ(StatusOfChild("OPENBLAS_NUM_THREADS", "4"), 4);
}
