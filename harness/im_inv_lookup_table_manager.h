// Tables of modular inverses: for a modulus n, the inverse of every residue 1 .. n - 1.
//
// An InverseTable holds n - 1 values: entry i - 1 is the j in 1 .. n - 1 with i j = 1 (mod n), or
// 0 when i and n are not coprime. ComputeModularInverses fills such entries (moduli 2 ..
// kMaxInverseModulus, the range in which products of two residues stay below 2^31).
//
// CIMInvLookupTableManager keeps a list of tables, at most one per modulus. Init creates the list
// (0, or -1 when memory is short; a second Init releases the tables held). BuildTable(n): 0 when
// built and appended; -1 when a table of modulus n is held already (nothing changes); -2 when
// memory is short or Init has not run; -3 for n outside 2 .. kMaxInverseModulus. FindTable gives
// the table of modulus n, or null. Release frees every table and the list (0); the destructor
// releases what is still held. The tables are lent to callers until Release.
#pragma once

#include "harness/table_list.h"

constexpr int kMaxInverseModulus = 46341;

struct InverseTable {
    int modulus;
    int* values;  // modulus - 1 entries, from malloc, owned
};

void ComputeModularInverses(int n, int* values);

class CIMInvLookupTableManager {
public:
    CIMInvLookupTableManager() = default;
    virtual ~CIMInvLookupTableManager();
    CIMInvLookupTableManager(const CIMInvLookupTableManager&) = delete;
    CIMInvLookupTableManager& operator=(const CIMInvLookupTableManager&) = delete;

    int Init();
    int BuildTable(int n);
    InverseTable* FindTable(int n) const;
    int Release();

private:
    TableList* tables_ = nullptr;
};
