/*
 * Turns a small kernel into the matrix that applies it to an image flattened into one vector, with
 * reads outside the image clamped to the edge. The builders share one path: ProblemWith vets the
 * parameters, Geometry copies the kernel and walks its taps for one pixel, and a lambda decides
 * which taps become entries. The sparse builders hand that lambda to FillRecord, which gathers the
 * rows in order and writes the record last; the dense one adds straight into a zeroed array.
 * ProblemWith must come before Geometry, which dereferences and multiplies unchecked.
 */
#include "foundation/kernel_to_matrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const double kZero = 1e-10;

bool IsTap(double v) { return std::fabs(v) > kZero; }

// The kernel as used, its size and the image's, and the tap walk of one row.
class Geometry {
public:
    explicit Geometry(const KernelMatrixParams* p)
        : kW_(p->kernelWidth), kH_(p->kernelHeight), w_(p->width), h_(p->height),
          taps_(p->kernel, p->kernel + static_cast<size_t>(kW_) * kH_) {
        // Reversing the row-major array turns the kernel in both directions at once: a 2 x 2
        // kernel a b c d becomes d c b a. The caller's kernel stays as it was, because taps_ is a
        // copy.
        if (p->flip == 1) std::reverse(taps_.begin(), taps_.end());
    }

    int Pixels() const { return w_ * h_; }
    int TapsAbove() const { return static_cast<int>(std::count_if(taps_.begin(), taps_.end(), IsTap)); }

    // Calls visit(zero-based column, weight) for every tap of row p, in tap order.
    template <typename Visit>
    void ForEachTap(int p, Visit visit) const {
        const int x = p % w_, y = p / w_;
        for (int v = 0; v < kH_; ++v) {
            const int yy = std::clamp(y - (kH_ - 1) / 2 + v, 0, h_ - 1);
            for (int u = 0; u < kW_; ++u) {
                // Clamping folds taps together at the edges: with kW_ 3 at x = 0 the columns -1,
                // 0, 1 become 0, 0, 1, so visit gets column 0 twice. An even kW_ has its extra tap
                // on the right: kW_ 2 reads x and x + 1.
                const int xx = std::clamp(x - (kW_ - 1) / 2 + u, 0, w_ - 1);
                visit(yy * w_ + xx, taps_[static_cast<size_t>(v) * kW_ + u]);
            }
        }
    }

private:
    // The sizes must stay declared before taps_: members are initialised in this order, and taps_
    // takes its length from kW_ and kH_.
    int kW_, kH_, w_, h_;
    std::vector<double> taps_;
};

int Refuse(const char* problem) {
    std::printf("Cannot build the convolution matrix: %s.\n", problem);
    return -1;
}

// The reason the parameters cannot be used, or null.
const char* ProblemWith(const KernelMatrixParams* p) {
    if (!p || !p->kernel || !p->out) return "a null kernel or record";
    if (p->kernelWidth <= 0 || p->kernelHeight <= 0 || p->width <= 0 || p->height <= 0)
        return "the kernel and image sizes must be positive";
    // The limit INT_MAX - 1 leaves room for one-based column numbers and for the extra row start.
    // The products are formed in long long because int could overflow before the comparison.
    if (static_cast<long long>(p->width) * p->height > INT_MAX - 1 ||
        static_cast<long long>(p->kernelWidth) * p->kernelHeight > INT_MAX)
        return "the image or kernel is too large";
    return nullptr;
}

template <typename T>
T* Allocate(size_t count) {
    // calloc(0) may return null, so at least one element is requested and null can only mean no
    // memory.
    return static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}

// Fills a record from row-by-row entries. When trim is set the arrays hold exactly nnz
// entries, otherwise capacity entries. Rows are produced by row(p, emit(column, value)).
template <typename Row>
int FillRecord(CsrMatrix* m, int pixels, long long capacity, bool build, bool trim, Row row) {
    // Entries gather in vectors because their number is unknown until the last row. The record is
    // written once all three arrays exist, so a refusal leaves it unchanged.
    std::vector<double> values;
    std::vector<int> columns;
    // Row starts are one-based: two rows with 2 and 3 entries give 1, 3, 6. The initial 1
    // everywhere describes empty rows, which is what remains when build is false.
    std::vector<int> rowIndex(static_cast<size_t>(pixels) + 1, 1);
    if (build) {
        for (int p = 0; p < pixels; ++p) {
            row(p, values, columns);
            if (values.size() > static_cast<size_t>(INT_MAX - 1)) return Refuse("too many entries");
            rowIndex[static_cast<size_t>(p) + 1] = static_cast<int>(values.size()) + 1;
        }
    }
    const size_t nnz = values.size();
    // Untrimmed arrays keep spare slots behind the first nnz entries, left at 0 by Allocate.
    const size_t size = trim ? nnz : static_cast<size_t>(std::max<long long>(capacity, static_cast<long long>(nnz)));
    double* v = Allocate<double>(size);
    int* c = Allocate<int>(size);
    int* r = Allocate<int>(rowIndex.size());
    if (!v || !c || !r) {
        std::free(v);
        std::free(c);
        std::free(r);
        return Refuse("out of memory");
    }
    if (nnz > 0) {
        std::memcpy(v, values.data(), sizeof(double) * nnz);
        std::memcpy(c, columns.data(), sizeof(int) * nnz);
    }
    std::memcpy(r, rowIndex.data(), sizeof(int) * rowIndex.size());
    m->nnz = static_cast<int>(nnz);
    m->rows = m->cols = pixels;
    m->values = v;
    m->columns = c;
    m->rowIndex = r;
    return 0;
}

// The sparse forms that keep each tap above 1e-10 as its own entry; keep(p, column) filters.
template <typename Keep>
int BuildSeparateTaps(KernelMatrixParams* p, bool trim, Keep keep) {
    if (const char* problem = ProblemWith(p)) return Refuse(problem);
    const Geometry g(p);
    // Upper bound that counts repeated columns separately: 4 pixels and 3 taps give 12. Both
    // factors fit an int, so the long long product cannot overflow.
    const long long capacity = static_cast<long long>(g.Pixels()) * g.TapsAbove();
    if (capacity > INT_MAX - 1) return Refuse("the matrix has too many entries");
    return FillRecord(static_cast<CsrMatrix*>(p->out), g.Pixels(), capacity, p->border == 2, trim,
                      [&](int row, std::vector<double>& values, std::vector<int>& columns) {
                          g.ForEachTap(row, [&](int column, double weight) {
                              // The filter compares zero-based columns; the shift to one-based
                              // happens when the column is stored.
                              if (!IsTap(weight) || !keep(row, column)) return;
                              values.push_back(weight);
                              columns.push_back(column + 1);
                          });
                      });
}

}  // namespace

int CTWKernel2Matrix::BuildSparse(KernelMatrixParams* p) {
    return BuildSeparateTaps(p, false, [](int, int) { return true; });
}

int CTWKernel2Matrix::BuildSparseVariant(KernelMatrixParams* p) {
    // With three taps above the threshold on a 3 x 1 image, row 1 visits columns 0, 1, 2 and keeps
    // 1 and 2.
    return BuildSeparateTaps(p, true, [](int row, int column) { return column >= row; });
}

int CTWKernel2Matrix::BuildSparseMerged(KernelMatrixParams* p) {
    if (const char* problem = ProblemWith(p)) return Refuse(problem);
    const Geometry g(p);
    // The limit is tested on the count before merging, which is never below the merged count.
    const long long capacity = static_cast<long long>(g.Pixels()) * g.TapsAbove();
    if (capacity > INT_MAX - 1) return Refuse("the matrix has too many entries");
    return FillRecord(static_cast<CsrMatrix*>(p->out), g.Pixels(), capacity, p->border == 2, true,
                      [&](int row, std::vector<double>& values, std::vector<int>& columns) {
                          // Entries from first on belong to this row. The search must start there,
                          // since earlier rows may hold the same column.
                          const size_t first = values.size();
                          g.ForEachTap(row, [&](int column, double weight) {
                              // Small taps are dropped before merging and the sums are not tested
                              // again, so 0.5 and -0.5 meeting on one edge pixel stay as a stored
                              // 0.
                              if (!IsTap(weight)) return;
                              for (size_t j = first; j < values.size(); ++j)
                                  if (columns[j] == column + 1) {
                                      values[j] += weight;
                                      return;
                                  }
                              values.push_back(weight);
                              columns.push_back(column + 1);
                          });
                      });
}

int CTWKernel2Matrix::BuildSparseCompact(KernelMatrixParams* p) {
    if (const char* problem = ProblemWith(p)) return Refuse(problem);
    const Geometry g(p);
    // Declared outside the lambda so that the rows reuse their memory; they must be cleared per
    // row, or one row's taps would leak into the next.
    std::vector<int> scratchColumns;
    std::vector<double> scratchValues;
    return FillRecord(static_cast<CsrMatrix*>(p->out), g.Pixels(), 0, p->border == 2, true,
                      [&](int row, std::vector<double>& values, std::vector<int>& columns) {
                          scratchColumns.clear();
                          scratchValues.clear();
                          g.ForEachTap(row, [&](int column, double weight) {
                              for (size_t j = 0; j < scratchColumns.size(); ++j)
                                  if (scratchColumns[j] == column) {
                                      scratchValues[j] += weight;
                                      return;
                                  }
                              scratchColumns.push_back(column);
                              scratchValues.push_back(weight);
                          });
                          // Here the threshold applies to the sums: two taps of 6e-11 on one pixel
                          // stay as 1.2e-10, while 0.5 and -0.5 vanish.
                          for (size_t j = 0; j < scratchColumns.size(); ++j)
                              if (IsTap(scratchValues[j])) {
                                  values.push_back(scratchValues[j]);
                                  columns.push_back(scratchColumns[j] + 1);
                              }
                      });
}

int CTWKernel2Matrix::BuildDense(KernelMatrixParams* p) {
    if (const char* problem = ProblemWith(p)) return Refuse(problem);
    const Geometry g(p);
    const size_t n = static_cast<size_t>(g.Pixels());
    // Dividing twice tests n * n * sizeof(double) without overflow; n is at least 1 after
    // ProblemWith.
    if (n > SIZE_MAX / sizeof(double) / n) return Refuse("the matrix is too large");
    double* data = static_cast<double*>(std::calloc(n * n, sizeof(double)));
    if (!data) return Refuse("out of memory");
    DenseMatrix* m = static_cast<DenseMatrix*>(p->out);
    // The old matrix goes only once the new block exists, so a refusal leaves the record intact.
    // data must be null or come from malloc or calloc; a fresh record needs it set to null.
    std::free(m->data);
    m->data = data;
    m->cols = m->rows = g.Pixels();
    if (p->border != 2) return 0;
    for (size_t row = 0; row < n; ++row)
        g.ForEachTap(static_cast<int>(row), [&](int column, double weight) {
            // Adding matters at the edges: for a 4 x 1 image and taps 0.25, 0.5, 0.25, row 0
            // becomes 0.75, 0.25, 0, 0.
            if (IsTap(weight)) data[row * n + static_cast<size_t>(column)] += weight;
        });
    return 0;
}
