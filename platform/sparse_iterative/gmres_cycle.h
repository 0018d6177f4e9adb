// One cycle of restarted GMRES, preconditioned on the right, for large systems whose operator and
// preconditioner share their own work among the threads of an OpenMP team: Run is called by every
// thread of the team (or outside a parallel region), with the same arguments, and its vector work
// runs in orphaned work-sharing loops over fixed chunks, its dot products summed chunk by chunk in
// chunk order, so results do not depend on the team's size.
//
// From a residual r, Run builds the Krylov basis V of A M (classical Gram-Schmidt, orthogonalised
// twice: two passes over the basis instead of one per vector) for at most Restart() steps, stopping
// early once the estimated residual norm falls to `target`, and writes the correction M V y that
// minimises the residual over the basis; the caller adds it to its iterate, forms the true residual
// and runs another cycle if needed. The preconditioner must be the same linear map at every step.
// apply and precondition are called by every thread with arrays of Order() values that do not
// alias; they share their own work (or run it on one thread) and return with every thread done.
//
// Outcome: the steps taken, the final residual estimate (relative to nothing: the norm itself),
// and breakdown when the basis could not grow although the residual did not vanish, or the
// least-squares solution was not finite (correction then 0).
// Reserve sizes the basis for systems of order n (may throw std::bad_alloc); BytesNeeded tells
// its size beforehand.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sparse_iterative/hessenberg_least_squares.h"

namespace sparse_iterative {

class GmresCycle {
public:
    using Operator = std::function<void(const double* in, double* out)>;
    struct Outcome {
        int steps = 0;
        double estimate = 0.0;
        bool breakdown = false;
    };

    static double BytesNeeded(size_t n, int restart);
    void Reserve(size_t n, int restart);
    size_t Order() const { return n_; }
    int Restart() const { return restart_; }

    Outcome Run(const Operator& apply, const Operator& precondition, const double* r, double target,
                double* correction);

private:
    // Over fixed chunks of the vectors: body(first, last) on each chunk, shared among the team.
    template <class Body>
    void ForChunks(Body body);
    double* Basis(int j) { return basis_.get() + static_cast<size_t>(j) * n_; }
    // Sums of the partial sums of the first count columns, chunk by chunk, into sums.
    void Combine(int count, double* sums) const;

    size_t n_ = 0;
    int restart_ = 0;
    size_t chunks_ = 0;
    // Large and written before they are read: allocated without a clearing pass.
    std::unique_ptr<double[]> basis_, z_, w_;
    std::vector<double> partial_;  // chunks x (restart + 1)
    std::vector<double> first_, second_, y_;
    HessenbergLeastSquares ls_;
    Outcome outcome_;
    double norm_ = 0.0;
    bool stop_ = false;
};

}  // namespace sparse_iterative
