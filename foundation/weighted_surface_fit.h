// The weighted smooth fit of planes with its factorisation kept: (B + diag(w)) x = w .* data, B
// the bi-Laplacian (filter-bank entry 2, built on demand, so no start-up is needed) over a
// width x height plane with clamped borders.
//
// Prepare builds the matrix for one weight map and factorises it (sparse LU of the platform's
// direct solver); Fit then solves for any number of planes at the cost of one solve each. A
// later Prepare of the same size keeps the bi-Laplacian matrix and the solver's ordering and
// redoes only the numerical factorisation. CTWForwardFilteringSurfaceFitter::FitWeighted is one
// Prepare and one Fit, so the two give the same numbers.
//
// Results, with a one-line message on failure: 0; -1 a refused call (null pointers, sizes below
// 1 or above INT_MAX pixels, a weight negative or not finite, Fit before a successful Prepare)
// or a matrix the solver refuses; -2 no positive weight (the surface is not determined), a
// singular matrix or a solution that is not finite; -4 no memory. A failed Prepare leaves the
// object unprepared; a failed Fit leaves result as it was. result may equal data.
#pragma once

#include <vector>

#include "foundation/csr_matrix.h"
#include "platform/sparse_direct/lu_factorization.h"

class WeightedSurfaceFit {
public:
    WeightedSurfaceFit() = default;
    WeightedSurfaceFit(const WeightedSurfaceFit&) = delete;
    WeightedSurfaceFit& operator=(const WeightedSurfaceFit&) = delete;

    // weights: width * height values, one per pixel, copied.
    int Prepare(const double* weights, int width, int height);
    // data and result: width * height values of the prepared size.
    int Fit(const double* data, double* result);

    bool Prepared() const { return prepared_; }

private:
    int BuildBiLaplacian(int width, int height);

    ScopedCsrMatrix biLaplacian_;
    std::vector<int> diagonal_;  // position of each row's diagonal entry in biLaplacian_, or -1
    std::vector<double> values_;
    std::vector<double> weights_;
    sparse_direct::LuFactorization lu_;
    int width_ = 0;
    int height_ = 0;
    bool prepared_ = false;
};
