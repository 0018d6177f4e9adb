// The weighted smooth fit (B + diag(w)) x = w .* data solved the direct way, as a reference for
// the fast solvers: B the bi-Laplacian of the filter bank written as a sparse matrix with clamped
// borders (merged taps), the weights added to its diagonal, one sparse LU solve.
#pragma once

#include <vector>

#include "foundation/csr_matrix.h"
#include "foundation/kernel_to_matrix.h"
#include "kernel_library/filter_bank.h"
#include "platform/sparse_direct/sparse_direct.h"

inline std::vector<double> DirectWeightedFit(const std::vector<double>& data, const std::vector<double>& weights,
                                             int width, int height) {
    using TWKernelLib::CTWKernelLibManager;
    CTWKernelLibManager::EnsureBiLaplacian();
    const KernelRecord* b = CTWKernelLibManager::Entry(CTWKernelLibManager::kBiLaplacianEntry);
    ScopedCsrMatrix m;
    KernelMatrixParams build{b->data, b->width, b->height, width, height, m.get(), 2, 2};
    std::vector<double> x(data.size(), 0.0);
    if (CTWKernel2Matrix::BuildSparseCompact(&build) != 0) return {};
    for (int row = 0; row < m->rows; ++row)
        for (int k = m->rowIndex[row] - 1; k < m->rowIndex[row + 1] - 1; ++k)
            if (m->columns[k] == row + 1) m->values[k] += weights[static_cast<size_t>(row)];
    std::vector<double> rhs(data.size());
    for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = weights[i] * data[i];
    const sparse_direct::OneBasedCsr a{m->rows, m->rowIndex, m->columns, m->values};
    if (sparse_direct::SolveGeneral(a, rhs.data(), x.data()) != sparse_direct::Status::kSolved) return {};
    return x;
}
