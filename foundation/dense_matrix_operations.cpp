/*
 * Runs small dense products, sums and solves on arrays the caller owns, through CBLAS or plain
 * loops. The CBLAS products go through two shared helpers, one for vectors and one for matrices,
 * which hold BLAS to one thread and let the output take an input's place. The solves check the
 * record, leave the elimination to dense_numerics and turn its answer into a result code and a
 * message. No state is kept between calls, and operand sizes must already agree, since the
 * products read them from one side only.
 */
#include "foundation/dense_matrix_operations.h"

#include <cblas.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/aliased_output.h"
#include "platform/dense_numerics/blas_threads.h"
#include "platform/dense_numerics/dense_solve.h"

namespace {

const char kSolveFailed[] = "Something's wrong in solving the linear system.\n";

bool IsTransposed(int op) { return op == MatrixOpTransposed || op == MatrixOpConjugateTransposed; }

CBLAS_TRANSPOSE BlasTranspose(int op) { return IsTransposed(op) ? CblasTrans : CblasNoTrans; }

size_t Count(const DenseMatrix* m) { return static_cast<size_t>(m->rows) * static_cast<size_t>(m->cols); }

int MultiplyVectorThroughBlas(DenseMatVecOp* op) {
    const DenseMatrix* a = op->matrix;
    const int length = IsTransposed(op->op) ? a->cols : a->rows;
    auto product = [&](double* y) {
        const dense_numerics::SingleThreadedBlas oneThread;  // bit-identical on any machine
        // dgemv wants the stored shape whatever the transposition, with cols as the row stride.
        // With beta 0 it does not read y, which may start uninitialised.
        cblas_dgemv(CblasRowMajor, BlasTranspose(op->op), a->rows, a->cols, 1.0, a->data, a->cols, op->input, 1, 0.0, y,
                    1);
    };
    // BLAS does not allow y to share memory with x, so the product is passed on as a callable that
    // writes to whatever target it is given.
    ComputeIntoOutput(op->output, op->input, static_cast<size_t>(length), product);
    return 0;
}

// product = op(A) op(B) with M x K and K x N operands as taken.
void Gemm(CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int m, int n, int k, const DenseMatrix* a,
          const DenseMatrix* b, DenseMatrix* product) {
    auto run = [&](double* c) {
        const dense_numerics::SingleThreadedBlas oneThread;  // bit-identical on any machine
        cblas_dgemm(CblasRowMajor, transA, transB, m, n, k, 1.0, a->data, a->cols, b->data, b->cols, 0.0, c, n);
    };
    // Only equal start addresses count as sharing, so product must not overlap an operand in any
    // other way. A shared array needs room for m x n values, which can exceed the operand: A^T A
    // of a 2 x 3 matrix turns 6 values into 9.
    if (product->data == a->data || product->data == b->data) {
        std::vector<double> temporary(static_cast<size_t>(m) * static_cast<size_t>(n));
        run(temporary.data());
        std::memcpy(product->data, temporary.data(), sizeof(double) * temporary.size());
    } else {
        run(product->data);
    }
}

}  // namespace

double CTWDenseMatrix::ComputeMeasure(const DenseMatrix* m, unsigned kind) {
    // Multiplied as double, so a large count cannot overflow here; the other kinds need rows x
    // cols to fit an int.
    if (kind == 0) return static_cast<double>(m->rows) * m->cols;
    return ComputeVectorMeasure(m->data, m->rows * m->cols, kind);
}

double CTWDenseMatrix::ComputeVectorMeasure(const double* data, int count, unsigned kind) {
    double measure = 0.0;
    switch (kind) {
        case 0:
            return count;
        case 1:
            for (int i = 0; i < count; ++i) measure += std::fabs(data[i]);
            return measure;
        case 2:
        case 3:
            for (int i = 0; i < count; ++i) measure += data[i] * data[i];
            return measure;
        case 4:
            for (int i = 0; i < count; ++i) measure += data[i] > measure ? data[i] : measure;
            return measure;
        default:
            return 0.0;
    }
}

int CTWDenseMatrix::MultiplyVectorBlas(DenseMatVecOp* op) { return MultiplyVectorThroughBlas(op); }

int CTWDenseMatrix::MultiplyVectorBlasSwapped(DenseMatVecOp* op) { return MultiplyVectorThroughBlas(op); }

int CTWDenseMatrix::MultiplyVector(DenseMatVecOp* op) {
    const DenseMatrix* a = op->matrix;
    const double* x = op->input;
    double* y = op->output;
    if (op->op == MatrixOpAsStored) {
        for (int r = 0; r < a->rows; ++r) {
            const double* row = a->data + static_cast<size_t>(r) * a->cols;
            double sum = 0.0;
            for (int c = 0; c < a->cols; ++c) sum += row[c] * x[c];
            y[r] = sum;
        }
    } else if (op->op == MatrixOpTransposed) {
        // Walks A in storage order by adding x[r] times row r to the whole output, which therefore
        // has to start at zero. Clearing it first is also why output cannot be the input array.
        for (int c = 0; c < a->cols; ++c) y[c] = 0.0;
        for (int r = 0; r < a->rows; ++r) {
            const double* row = a->data + static_cast<size_t>(r) * a->cols;
            const double xr = x[r];
            for (int c = 0; c < a->cols; ++c) y[c] += row[c] * xr;
        }
    }
    return 0;
}

int CTWDenseMatrix::MultiplyMatrix(DenseMatMulOp* op) {
    const DenseMatrix* a = op->a;
    const DenseMatrix* b = op->b;
    // For A 2 x 3 transposed and B 2 x 4 as stored, m = 3, k = 2 and n = 4. k comes from A alone,
    // so op(B) must have k rows.
    const int m = IsTransposed(op->opA) ? a->cols : a->rows;
    const int k = IsTransposed(op->opA) ? a->rows : a->cols;
    const int n = IsTransposed(op->opB) ? b->rows : b->cols;
    Gemm(BlasTranspose(op->opA), BlasTranspose(op->opB), m, n, k, a, b, op->product);
    return 0;
}

int CTWDenseMatrix::MultiplyMatrixTransposedA(DenseMatMulOp* op) {
    Gemm(CblasTrans, CblasNoTrans, op->a->cols, op->b->cols, op->a->rows, op->a, op->b, op->product);
    return 0;
}

int CTWDenseMatrix::ComputeNormalMatrix(const DenseMatrix* a, DenseMatrix* out) {
    if (!a || !out) return -2;
    const int n = a->cols;
    double* o = out->data;
    // The sum is built in place from zero, so out must not share a's data.
    std::memset(o, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n));
    // A product with a zero of a finite row adds a zero, which leaves every sum as it is (the sums
    // start at +0 and never become -0): such rows (the difference operators of the kernel priors
    // have two values in hundreds) add only the products of their non-zero values, in the same
    // order. A row with an infinity or a NaN adds every product, as its zeros give NaN there.
    std::vector<int> used(static_cast<size_t>(n));
    for (int r = 0; r < a->rows; ++r) {
        const double* row = a->data + static_cast<size_t>(r) * n;
        int count = 0;
        bool finite = true;
        for (int i = 0; i < n; ++i) {
            finite = finite && std::isfinite(row[i]);
            if (row[i] != 0.0) used[static_cast<size_t>(count++)] = i;
        }
        // A row without zeros also takes the plain loops, which need no index list. For rows (1,
        // 2) and (3, 0), the first adds 1, 2, 2, 4 here, and the second adds only 9 to the first
        // element below, giving 10, 2, 2, 4.
        if (!finite || count == n) {
            for (int i = 0; i < n; ++i) {
                const double ri = row[i];
                double* target = o + static_cast<size_t>(i) * n;
                for (int j = 0; j < n; ++j) target[j] += ri * row[j];
            }
            continue;
        }
        for (int k = 0; k < count; ++k) {
            const int i = used[static_cast<size_t>(k)];
            const double ri = row[i];
            double* target = o + static_cast<size_t>(i) * n;
            for (int m = 0; m < count; ++m)
                target[used[static_cast<size_t>(m)]] += ri * row[used[static_cast<size_t>(m)]];
        }
    }
    return 0;
}

int CTWDenseMatrix::Add(DenseAddOp* op) {
    const size_t count = Count(op->a);
    for (size_t i = 0; i < count; ++i) op->out->data[i] = op->a->data[i] + op->b->data[i];
    return 0;
}

int CTWDenseMatrix::NormalizeToUnitSum(const double* data, int count, double* out) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += data[i];
    // Written as a negation so that a NaN sum, which fails every comparison, is refused too. An
    // empty input has sum 0 and ends here as well.
    if (!(std::fabs(sum) > 1e-10)) {
        if (out != data) std::memcpy(out, data, sizeof(double) * static_cast<size_t>(count > 0 ? count : 0));
        std::printf("Cannot normalise values whose sum is zero.\n");
        return -1;
    }
    // The sum is complete before the first write, which is what lets out be data.
    for (int i = 0; i < count; ++i) out[i] = data[i] / sum;
    return 0;
}

bool CTWDenseMatrix::IsSquare(const DenseMatrix* m) { return m && m->rows == m->cols; }

int CTWDenseMatrix::Solve(DenseSolveOp* op) {
    if (!op || !op->matrix || !op->matrix->data || !op->rhs || !op->solution) return -2;
    const DenseMatrix* a = op->matrix;
    // The square test comes first, so the solver never sees a matrix whose data does not match the
    // order it is given.
    if (a->rows != a->cols ||
        !dense_numerics::SolveFullPivot(a->cols, a->data, IsTransposed(op->op), op->rhs, op->solution)) {
        std::fputs(kSolveFailed, stdout);
        return -1;
    }
    return 0;
}

int CTWDenseMatrix::SolveSymmetric(DenseSolveOp* op) {
    if (!op || !op->matrix || !op->matrix->data || !op->rhs || !op->solution) return -2;
    const DenseMatrix* a = op->matrix;
    // The op code is not passed on, because a symmetric matrix equals its transpose.
    if (a->rows != a->cols || !dense_numerics::SolveSymmetric(a->cols, a->data, op->rhs, op->solution)) {
        std::fputs(kSolveFailed, stdout);
        return -1;
    }
    return 0;
}
