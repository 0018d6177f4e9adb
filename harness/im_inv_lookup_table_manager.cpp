/*
 * Computes the inverses modulo n one residue at a time and keeps the finished arrays in a linked
 * list that is searched by modulus. BuildTable fills an array, wraps it in a record and appends
 * it, which requires the list made by Init.
 */
#include "harness/im_inv_lookup_table_manager.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "foundation/malloc_array.h"

namespace {

// The inverse of i modulo n by the extended Euclidean algorithm, or 0 when there is none.
int InverseOf(int i, int n) {
    // Each pair keeps r = t * i (mod n), so when r1 reaches 0, r0 is the greatest common divisor
    // and t0 its coefficient. For i = 3, n = 7, r runs 7, 3, 1, 0 and t runs 0, 1, -2, 7; r0 = 1
    // and t0 = -2, which becomes 5.
    int64_t r0 = n, r1 = i, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        const int64_t r2 = r0 - q * r1, t2 = t0 - q * t1;
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    if (r0 != 1) return 0;
    t0 %= n;
    return static_cast<int>(t0 < 0 ? t0 + n : t0);
}

}  // namespace

void ComputeModularInverses(int n, int* values) {
    for (int i = 1; i < n; ++i) values[i - 1] = InverseOf(i, n);
}

CIMInvLookupTableManager::~CIMInvLookupTableManager() { Release(); }

int CIMInvLookupTableManager::Init() {
    Release();
    tables_ = CreateTableList();
    return tables_ ? 0 : -1;
}

int CIMInvLookupTableManager::BuildTable(int n) {
    if (n < 2 || n > kMaxInverseModulus) return -3;
    if (FindTable(n)) return -1;
    if (!tables_) return -2;
    MallocArray<int> values = AllocateMallocArray<int>(static_cast<size_t>(n - 1));
    if (!values) return -2;
    ComputeModularInverses(n, values.get());
    InverseTable* table = new (std::nothrow) InverseTable{n, values.get()};
    if (!table) return -2;
    // The record borrows the array until the append succeeds, so a failure deletes the record
    // alone and the local owner frees the values.
    if (!AppendToTableList(tables_, table)) {
        delete table;
        return -2;
    }
    values.release();  // held by the table from here on
    return 0;
}

InverseTable* CIMInvLookupTableManager::FindTable(int n) const {
    if (!tables_) return nullptr;
    for (TableListNode* node = tables_->head; node; node = node->next) {
        InverseTable* table = static_cast<InverseTable*>(node->data);
        if (table->modulus == n) return table;
    }
    return nullptr;
}

int CIMInvLookupTableManager::Release() {
    if (!tables_) return 0;
    for (TableListNode* node = tables_->head; node; node = node->next) {
        InverseTable* table = static_cast<InverseTable*>(node->data);
        std::free(table->values);
        delete table;
    }
    FreeTableList(tables_);
    tables_ = nullptr;
    return 0;
}
