/*
 * Tabulates, for a modulus and a base, the inverses of the base's successive powers over one
 * period, and looks them up by index. BuildTable walks the powers once to measure the period and a
 * second time to fill the entries from an inverse table, then hands the record to a linked list
 * that FindTable scans from the head. Init has to come first, because without its list a build
 * with valid arguments returns -1.
 */
#include "harness/im_inv_exp_fast_lookup_table_manager.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "foundation/malloc_array.h"

namespace {

// ModPower(a, i, n) from ModPower(a, i - 1, n): one more of its steps (a not negative).
int NextPower(int power, int a, int n) {
    // The 64-bit product cannot overflow for two ints. A base above n is reduced on the first
    // step: a = 10, n = 7 takes power 1 to 10 and then to 3.
    const int64_t product = static_cast<int64_t>(power) * a;
    return static_cast<int>(product >= n ? product % n : product);
}

}  // namespace

int LookupInversePower(int index, const InversePowerTable* table) {
    // Entry 0 belongs to a^1, not a^0. For n = 7 and a = 3 the cycle length is 6, so index 6 wraps
    // to entry 0, which is 5, the inverse of 3.
    if (!table || table->valid != 1 || index < 0 || table->cycleLength < 1) return 0;
    return table->values[index % table->cycleLength];
}

CIMInvExpFastLookupTableManager::~CIMInvExpFastLookupTableManager() { Release(); }

int CIMInvExpFastLookupTableManager::Init() {
    Release();
    tables_ = CreateTableList();
    return tables_ ? 0 : -1;
}

int CIMInvExpFastLookupTableManager::BuildTable(int n, int a, const InverseTable* inverses) {
    // The matching modulus keeps the later index power - 1 within the n - 1 inverses, and n of at
    // least 2 makes scratch[1] exist.
    if (!inverses || !inverses->values || inverses->modulus != n || n < 2 || a < 0) return -2;
    if (FindTable(n, a)) return 1;
    if (!tables_) return -1;

    // The powers a^0 = 1, a^1, ... until one repeats: scratch[v] is the exponent that gave v.
    // Residues lie in 0 .. n - 1, so a repeat turns up within n steps.
    MallocArray<int> scratch = AllocateMallocArray<int>(static_cast<size_t>(n));
    if (!scratch) return -1;
    for (int v = 0; v < n; ++v) scratch[v] = -1;
    scratch[1] = 0;
    int cycleLength = 0;
    for (int i = 1, power = 1; i <= n && cycleLength == 0; ++i) {
        power = NextPower(power, a, n);
        // For n = 7, a = 2 the powers 1, 2, 4, 1 repeat at i = 3 with scratch[1] = 0, giving
        // length 3. For n = 12, a = 2 the powers 1, 2, 4, 8, 4 repeat at i = 4 with scratch[4] =
        // 2, giving length 2.
        if (scratch[power] >= 0) cycleLength = i - scratch[power];
        else scratch[power] = i;
    }

    MallocArray<int> values = AllocateMallocArray<int>(static_cast<size_t>(cycleLength));
    if (!values) return -1;
    for (int i = 0, power = 1; i < cycleLength; ++i) {
        power = NextPower(power, a, n);
        // Zero has no slot in the inverse table; without the test the index would be -1.
        values[i] = power == 0 ? 0 : inverses->values[power - 1];
    }
    InversePowerTable* table = new (std::nothrow) InversePowerTable{1, n, a, cycleLength, values.get()};
    if (!table) return -1;
    // Until the append succeeds the array still belongs to the local owner, so a failure here
    // deletes just the record.
    if (!AppendToTableList(tables_, table)) {
        delete table;
        return -1;
    }
    values.release();  // held by the table from here on
    return 0;
}

int CIMInvExpFastLookupTableManager::BuildTableFromInverse(int a, const InverseTable* inverses) {
    if (!inverses) return -2;
    return BuildTable(inverses->modulus, a, inverses);
}

InversePowerTable* CIMInvExpFastLookupTableManager::FindTable(int n, int a) const {
    if (!tables_) return nullptr;
    for (TableListNode* node = tables_->head; node; node = node->next) {
        InversePowerTable* table = static_cast<InversePowerTable*>(node->data);
        if (table->valid == 1 && table->modulus == n && table->base == a) return table;
    }
    return nullptr;
}

int CIMInvExpFastLookupTableManager::RemoveTable(InversePowerTable* table) {
    return tables_ ? RemoveFromTableList(tables_, table) : 0;
}

int CIMInvExpFastLookupTableManager::GetTableCount() const { return GetTableListCount(tables_); }

int CIMInvExpFastLookupTableManager::Release() {
    if (!tables_) return 0;
    // The tables go before the list whose nodes lead to them; the null pointer left afterwards
    // makes a repeated Release do nothing.
    for (TableListNode* node = tables_->head; node; node = node->next) {
        InversePowerTable* table = static_cast<InversePowerTable*>(node->data);
        std::free(table->values);
        delete table;
    }
    FreeTableList(tables_);
    tables_ = nullptr;
    return 0;
}
