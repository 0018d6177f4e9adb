// Waiting of idle worker threads. The OpenMP runtime lets a thread that waits at a barrier spin
// on its core by default; on a machine where other processes keep the cores busy, the spinning
// threads steal the time the one late thread needs, and a run with many short barriers becomes
// many times slower than on one thread. Threads that sleep while they wait cost a wake-up of a
// few microseconds per barrier instead.
//
// UsePassiveThreadWaiting: when the environment chooses no waiting policy (neither
// OMP_WAIT_POLICY nor GOMP_SPINCOUNT is set), sets OMP_WAIT_POLICY=passive, and
// OPENBLAS_NUM_THREADS=1 unless that is set (BLAS runs on one thread anyway, and OpenBLAS's
// workers spin for a while after they start), and runs the program again with the same arguments
// (the runtimes read their settings once, when they are loaded). It returns only when nothing had
// to change or the program could not be run again; a user's own setting is kept.
#pragma once

namespace console {

void UsePassiveThreadWaiting(char** argv);

}  // namespace console
