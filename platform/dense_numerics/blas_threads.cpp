#include "platform/dense_numerics/blas_threads.h"

#include <cblas.h>

namespace dense_numerics {

SingleThreadedBlas::SingleThreadedBlas() : previous_(openblas_get_num_threads()) {
    if (previous_ != 1) openblas_set_num_threads(1);
}

SingleThreadedBlas::~SingleThreadedBlas() {
    if (previous_ != 1) openblas_set_num_threads(previous_);
}

}  // namespace dense_numerics
