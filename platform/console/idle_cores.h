// Thread counts fitted to the cores other processes leave idle.
//
// A solve whose threads meet at a barrier many times a second runs at the pace of its slowest
// thread; on a machine where other processes keep some cores busy, threads beyond the idle cores
// are descheduled in turn and every barrier waits for them, so such a run can be slower than one
// on a single thread. The programs' results do not depend on the thread count, only their time.
//
// CountOtherRunnableThreads: the machine's runnable threads that belong to other processes: the
//   "procs_running" line of a file in the /proc/stat format less this process's threads in state
//   R (read from the stat files under a folder in the /proc/self/task format; waiting worker
//   threads may still be spinning), the median of `samples` readings `pauseMicroseconds` apart;
//   -1 when the count cannot be read.
// IdleCoreCount: the online cores minus the other processes' runnable threads now, at least 1;
//   the online cores when the count cannot be read.
// FitThreadsToIdleCores: when the user chose no thread count (OMP_NUM_THREADS unset), sets the
//   OpenMP thread count of the following parallel regions to IdleCoreCount() and returns it;
//   otherwise changes nothing and returns the thread count in force.
#pragma once

#include <string>

namespace console {

int CountOtherRunnableThreads(const std::string& statPath, const std::string& taskFolder, int samples,
                              int pauseMicroseconds);
int IdleCoreCount();
int FitThreadsToIdleCores();

}  // namespace console
