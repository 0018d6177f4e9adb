/*
 * Checks the validator, the two release functions and the scoped holder of the sparse matrix
 * record. The record only points at its arrays, so a damaged fixture is seen through a record
 * built earlier. Row starts and columns count from 1, while the messages number entries and rows
 * from 0.
 */
#include "foundation/csr_matrix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A 3 x 3 matrix with entries (0,0), (0,2), (2,1): row 1 is empty.
struct Fixture {
    // Row r owns entries rowIndex[r] to rowIndex[r + 1] - 1, counted from 1: row 0 has entries 1
    // and 2, row 1 has 3 to 2 (none), row 2 has entry 3.
    std::vector<double> values{1.0, 2.0, 3.0};
    std::vector<int> columns{1, 3, 2};
    std::vector<int> rowIndex{1, 3, 3, 4};
    // The record borrows the vectors' storage, so the fixture must outlive it.
    CsrMatrix matrix() { return CsrMatrix{3, 3, 3, values.data(), columns.data(), rowIndex.data()}; }
};

TEST(CsrMatrix, CheckAcceptsSoundMatricesAndNamesWhatIsWrong) {
    Fixture f;
    CsrMatrix sound = f.matrix();
    std::string reason = "unchanged";
    EXPECT_TRUE(CheckCsrMatrix(&sound, &reason));
    EXPECT_EQ(reason, "unchanged");
    // One row without entries: its start and the closing start are both 1, and null entry arrays
    // are accepted because the count is 0.
    int emptyStarts[] = {1, 1};
    const CsrMatrix empty{0, 1, 1, nullptr, nullptr, emptyStarts};
    EXPECT_TRUE(CheckCsrMatrix(&empty));

    const struct {
        const char* what;
        void (*damage)(Fixture&, CsrMatrix&);
        const char* reason;
    } cases[] = {
        {"column 0", [](Fixture& x, CsrMatrix&) { x.columns[1] = 0; },
         "entry 1 of the matrix has a column outside 1..3"},
        {"column beyond cols", [](Fixture& x, CsrMatrix&) { x.columns[2] = 4; },
         "entry 2 of the matrix has a column outside 1..3"},
        {"first start not 1", [](Fixture& x, CsrMatrix&) { x.rowIndex[0] = 0; },
         "the row starts of the matrix do not run from 1 to the entry count + 1"},
        {"last start not nnz + 1", [](Fixture& x, CsrMatrix&) { x.rowIndex[3] = 3; },
         "the row starts of the matrix do not run from 1 to the entry count + 1"},
        {"decreasing starts", [](Fixture& x, CsrMatrix&) { x.rowIndex[2] = 2; },
         "the row starts of the matrix decrease at row 1"},
        {"negative count", [](Fixture&, CsrMatrix& m) { m.nnz = -1; }, "the matrix has a negative count"},
        {"no row starts", [](Fixture&, CsrMatrix& m) { m.rowIndex = nullptr; },
         "the row starts of the matrix are missing"},
        {"no entries", [](Fixture&, CsrMatrix& m) { m.values = nullptr; }, "the entries of the matrix are missing"},
    };
    for (const auto& c : cases) {
        Fixture damaged;
        CsrMatrix m = damaged.matrix();
        // Damage comes after the record is built: element writes reach it through the shared
        // arrays, and the other cases change the record itself.
        c.damage(damaged, m);
        EXPECT_FALSE(CheckCsrMatrix(&m, &reason)) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
    EXPECT_FALSE(CheckCsrMatrix(nullptr, &reason));
}

TEST(CsrMatrix, ReleaseFreesAndNullsTheArrays) {
    // The zeroed record leaves columns null, so the release also meets an array that was never
    // allocated.
    CsrMatrix* heap = static_cast<CsrMatrix*>(std::calloc(1, sizeof(CsrMatrix)));
    heap->rows = 2;
    heap->rowIndex = static_cast<int*>(std::malloc(3 * sizeof(int)));
    heap->values = static_cast<double*>(std::malloc(sizeof(double)));
    ReleaseCsrArrays(heap);
    EXPECT_EQ(heap->rowIndex, nullptr);
    EXPECT_EQ(heap->values, nullptr);
    EXPECT_EQ(heap->rows, 2);
    FreeCsrMatrix(&heap);
    EXPECT_EQ(heap, nullptr);
    FreeCsrMatrix(&heap);  // a null record is ignored
    ReleaseCsrArrays(nullptr);

    ScopedCsrMatrix scoped;  // released at the end of the scope (the sanitizer run shows a leak)
    scoped->columns = static_cast<int*>(std::malloc(4 * sizeof(int)));
}

}  // namespace
