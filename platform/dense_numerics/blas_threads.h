// Runs BLAS (and the LAPACK routines inside the sparse factorisations) on one thread from the
// first guard on. OpenBLAS blocks and splits its sums by thread count, so without this the same
// product or factorisation differs in its last bits from machine to machine; with it, results
// are bit-identical whatever the thread settings. The count is not put back when a guard ends:
// every change of it wakes OpenBLAS's idle workers, which then spin (sched_yield) on every core
// for a while, taking processors from the library's own parallel loops and from other users of
// a shared machine, and nothing in this library wants BLAS threaded. A caller that does may set
// the count again itself; the next guard sets one thread again. Guards may be made by several
// threads at once.
#pragma once

namespace dense_numerics {

class SingleThreadedBlas {
public:
    SingleThreadedBlas();
    SingleThreadedBlas(const SingleThreadedBlas&) = delete;
    SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;
};

}  // namespace dense_numerics
