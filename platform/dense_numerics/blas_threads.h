// Runs BLAS (and the LAPACK routines inside the sparse factorisations) on one thread for the
// lifetime of a guard. OpenBLAS blocks and splits its sums by thread count, so without this
// the same product or factorisation differs in its last bits from machine to machine; with
// it, results are bit-identical whatever the thread settings. Guards may be held by several
// threads at once (the channels of a picture are padded in parallel): BLAS stays on one thread
// until the last of them ends.
#pragma once

namespace dense_numerics {

class SingleThreadedBlas {
public:
    SingleThreadedBlas();
    ~SingleThreadedBlas();
    SingleThreadedBlas(const SingleThreadedBlas&) = delete;
    SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;
};

}  // namespace dense_numerics
