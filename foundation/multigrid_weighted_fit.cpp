#include "foundation/multigrid_weighted_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/clamped_bilaplacian.h"
#include "platform/console/process_memory.h"

double MultigridWeightedFit::BytesNeeded(int width, int height) {
    const double n = static_cast<double>(width) * height + 1.0;
    return WeightedFitMultigrid::BytesNeeded(width, height) +
           sparse_iterative::GmresCycle::BytesNeeded(static_cast<size_t>(n), kRestart) + 8.0 * 2.0 * n;
}

bool MultigridWeightedFit::Prepare(const double* weights, int width, int height, double rhsScale) {
    width_ = width;
    height_ = height;
    rhsScale_ = rhsScale;
    if (!multigrid_.Prepare(weights, width, height, rhsScale)) {
        failure_ = "the coarsest grid's system is singular";
        return false;
    }
    const size_t order = multigrid_.Order();
    gmres_.Reserve(order, kRestart);
    residual_.Resize(order);
    correction_.Resize(order);
    return true;
}

bool MultigridWeightedFit::GrowRestart() {
    const int now = gmres_.Restart();
    if (now >= kMaxRestart) return false;
    const size_t order = multigrid_.Order();
    const int next = std::min(kMaxRestart, 2 * now);
    using sparse_iterative::GmresCycle;
    if (!console::FitsTheMachine(GmresCycle::BytesNeeded(order, next) - GmresCycle::BytesNeeded(order, now)))
        return false;
    try {
        gmres_.Reserve(order, next);
        return true;
    } catch (const std::bad_alloc&) {
        // What it held a moment ago, freed by the attempt (should that fail too, the bad_alloc
        // leaves the solver unusable until the next Prepare).
        gmres_.Reserve(order, now);
        return false;
    }
}

bool MultigridWeightedFit::Solve(const double* const* rowWeights, const double* in, double tolerance, double* rest,
                                 double* level) {
    const size_t n = static_cast<size_t>(width_) * height_;
    steps_ = 0;
    failure_.clear();
    std::fill(rest, rest + n, 0.0);
    *level = 0.0;
    double previous = HUGE_VAL;
    using Operator = sparse_iterative::GmresCycle::Operator;
    const Operator apply = [this](const double* v, double* out) { multigrid_.Apply(v, out); };
    const Operator precondition = [this](const double* v, double* out) { multigrid_.Cycle(v, out); };
    for (int cycle = 0;; ++cycle) {
        // The true residual of the bordered system and the backward error the refinement judges.
        const double error = WeightedBiLaplacianBackwardError(rest, *level, in, residual_.data(), width_, height_,
                                                              rowWeights, rhsScale_);
        if (!(error <= previous) && cycle > 0 && !std::isnan(error)) {
            // Worse than before (rounding at the bottom): the previous iterate stands.
            for (size_t i = 0; i < n; ++i) rest[i] -= correction_[i];
            *level -= correction_[n];
            if (previous <= tolerance) return true;
            failure_ =
                "the iterations stopped short of the accuracy asked (backward error " + std::to_string(previous) + ")";
            return false;
        }
        if (std::isnan(error)) {
            failure_ = "the iterations gave a value that is not finite";
            return false;
        }
        if (error <= kGoal) return true;
        const bool slow = cycle > 0 && error > kSlowCycle * previous && error > 1e3 * kGoal;
        if (slow && GrowRestart()) {
            // Carries on from here with the longer basis.
        } else if (cycle > 0 && error > 0.5 * previous) {
            if (error <= tolerance) return true;
            failure_ =
                "the iterations stopped short of the accuracy asked (backward error " + std::to_string(error) + ")";
            return false;
        }
        if (cycle == kMaxCycles) {
            if (error <= tolerance) return true;
            failure_ = "the iterations did not reach the accuracy asked (backward error " + std::to_string(error) +
                       ") in " + std::to_string(steps_) + " steps";
            return false;
        }
        previous = error;
        // The constraint's residual: the rest's mean, which the bordered system holds at 0.
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) sum += rest[i];
        residual_[n] = -sum / static_cast<double>(n);
        // The rows balanced as the operator's (weighted_fit_multigrid.h), then brought near 1 by a
        // power of two (exact), so that its norm neither overflows under huge weights nor
        // underflows; the correction is scaled back.
        multigrid_.ScaleRows(residual_.data());
        double largest = 0.0;
        for (size_t i = 0; i <= n; ++i) largest = std::max(largest, std::fabs(residual_[i]));
        const int exponent = largest > 0.0 ? std::ilogb(largest) : 0;
        for (size_t i = 0; i <= n; ++i) residual_[i] = std::ldexp(residual_[i], -exponent);
        // Aim the cycle at the goal with a margin, the norm falling as the backward error does.
        double norm = 0.0;
        for (size_t i = 0; i <= n; ++i) norm += residual_[i] * residual_[i];
        norm = std::sqrt(norm);
        const double reduction = std::max(1e-10, 0.1 * kGoal / error);
        sparse_iterative::GmresCycle::Outcome outcome;
#pragma omp parallel num_threads(multigrid_.Threads())
        {
            const sparse_iterative::GmresCycle::Outcome mine =
                gmres_.Run(apply, precondition, residual_.data(), reduction * norm, correction_.data());
#pragma omp single
            outcome = mine;
        }
        steps_ += outcome.steps;
        if (outcome.breakdown) {
            failure_ = "the iterations broke down";
            return false;
        }
        for (size_t i = 0; i <= n; ++i) correction_[i] = std::ldexp(correction_[i], exponent);
        for (size_t i = 0; i < n; ++i) rest[i] += correction_[i];
        *level += correction_[n];
    }
}
