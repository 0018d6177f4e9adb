#include "platform/sparse_iterative/gmres_cycle.h"

#include <algorithm>
#include <cmath>

namespace sparse_iterative {

namespace {

// Values per chunk: small enough that a chunk of every basis vector stays in cache between the
// update of a vector and its next dot product.
constexpr size_t kChunk = 1024;

// The dot product of a chunk in eight interleaved sums added in a fixed order: the same bits on
// every run, without the latency of one long chain of additions.
double ChunkDot(const double* a, const double* b, size_t first, size_t last) {
    double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    size_t i = first;
    for (; i + 8 <= last; i += 8)
        for (int k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
    for (; i < last; ++i) s[0] += a[i] * b[i];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

}  // namespace

double GmresCycle::BytesNeeded(size_t n, int restart) {
    const double chunks = std::ceil(static_cast<double>(n) / kChunk);
    return 8.0 * ((restart + 3.0) * static_cast<double>(n) + chunks * (restart + 1.0));
}

void GmresCycle::Reserve(size_t n, int restart) {
    n_ = n;
    restart_ = std::max(1, restart);
    chunks_ = (n + kChunk - 1) / kChunk;
    basis_.reset();
    z_.reset();
    w_.reset();
    basis_.reset(new double[(static_cast<size_t>(restart_) + 1) * n]);
    z_.reset(new double[n]);
    w_.reset(new double[n]);
    partial_.resize(chunks_ * (static_cast<size_t>(restart_) + 1));
    first_.resize(static_cast<size_t>(restart_) + 1);
    second_.resize(first_.size());
    y_.resize(first_.size());
    ls_.Reserve(restart_);
}

template <class Body>
void GmresCycle::ForChunks(Body body) {
    const long chunks = static_cast<long>(chunks_);
#pragma omp for schedule(static)
    for (long c = 0; c < chunks; ++c) {
        const size_t first = static_cast<size_t>(c) * kChunk;
        body(static_cast<size_t>(c), first, std::min(n_, first + kChunk));
    }
}

void GmresCycle::Combine(int count, double* sums) const {
    const size_t stride = static_cast<size_t>(restart_) + 1;
    for (int j = 0; j < count; ++j) sums[j] = 0.0;
    for (size_t c = 0; c < chunks_; ++c)
        for (int j = 0; j < count; ++j) sums[j] += partial_[c * stride + static_cast<size_t>(j)];
}

GmresCycle::Outcome GmresCycle::Run(const Operator& apply, const Operator& precondition, const double* r, double target,
                                    double* correction) {
    const size_t stride = static_cast<size_t>(restart_) + 1;
    double* w = w_.get();
    ForChunks([&](size_t c, size_t first, size_t last) { partial_[c * stride] = ChunkDot(r, r, first, last); });
#pragma omp single
    {
        Combine(1, &norm_);
        norm_ = std::sqrt(norm_);
        outcome_ = Outcome{0, norm_, !std::isfinite(norm_)};
        stop_ = !(norm_ > target);
        ls_.Reset(norm_);
    }
    if (stop_) {
        ForChunks([&](size_t, size_t first, size_t last) { std::fill(correction + first, correction + last, 0.0); });
        return outcome_;
    }
    ForChunks([&](size_t, size_t first, size_t last) {
        double* v0 = Basis(0);
        for (size_t i = first; i < last; ++i) v0[i] = r[i] / norm_;
    });
    for (int j = 0; j < restart_; ++j) {
        precondition(Basis(j), z_.get());
        apply(z_.get(), w);
        const int count = j + 1;
        // Classical Gram-Schmidt twice; the second pass's dot products are taken on each chunk
        // right after the first pass's update of it.
        // The chunk's dot products of w with the basis, and w less its projections h on it.
        auto project = [&](size_t c, size_t first, size_t last) {
            for (int l = 0; l < count; ++l)
                partial_[c * stride + static_cast<size_t>(l)] = ChunkDot(w, Basis(l), first, last);
        };
        auto subtract = [&](const std::vector<double>& h, size_t first, size_t last) {
            for (int l = 0; l < count; ++l) {
                const double* v = Basis(l);
                const double hl = h[static_cast<size_t>(l)];
                for (size_t i = first; i < last; ++i) w[i] -= hl * v[i];
            }
        };
        ForChunks(project);
#pragma omp single
        Combine(count, first_.data());
        ForChunks([&](size_t c, size_t first, size_t last) {
            subtract(first_, first, last);
            project(c, first, last);
        });
#pragma omp single
        Combine(count, second_.data());
        ForChunks([&](size_t c, size_t first, size_t last) {
            subtract(second_, first, last);
            partial_[c * stride] = ChunkDot(w, w, first, last);
        });
#pragma omp single
        {
            double next = 0.0;
            Combine(1, &next);
            next = std::sqrt(next);
            for (int l = 0; l < count; ++l)
                ls_.H(l, j) = first_[static_cast<size_t>(l)] + second_[static_cast<size_t>(l)];
            ls_.H(j + 1, j) = next;
            const double estimate = ls_.Rotate(j);
            outcome_.steps = count;
            outcome_.estimate = estimate;
            // A basis that cannot grow spans an invariant space: the residual is then exactly
            // what the least-squares solution leaves.
            const bool exhausted = !(next > 0.0) || !std::isfinite(next);
            outcome_.breakdown = !std::isfinite(estimate) || (exhausted && !(estimate <= target));
            stop_ = exhausted || !(estimate > target) || count == restart_;
            norm_ = next;
        }
        if (stop_) break;
        ForChunks([&](size_t, size_t first, size_t last) {
            double* v = Basis(j + 1);
            for (size_t i = first; i < last; ++i) v[i] = w[i] / norm_;
        });
    }
#pragma omp single
    {
        if (outcome_.breakdown || !ls_.Solve(outcome_.steps, y_.data())) {
            outcome_.breakdown = true;
            std::fill(y_.begin(), y_.end(), 0.0);
        }
    }
    const int steps = outcome_.steps;
    ForChunks([&](size_t, size_t first, size_t last) {
        std::fill(w + first, w + last, 0.0);
        for (int l = 0; l < steps; ++l) {
            const double* v = Basis(l);
            const double y = y_[static_cast<size_t>(l)];
            for (size_t i = first; i < last; ++i) w[i] += y * v[i];
        }
    });
    precondition(w, correction);
    return outcome_;
}

}  // namespace sparse_iterative
