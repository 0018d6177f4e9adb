// Tables of inverse powers: for a modulus n and a base a, the inverses modulo n of a, a^2, ...
// over one cycle of the powers.
//
// An InversePowerTable (valid 1 once built) holds cycleLength values: entry i is the inverse of
// a^(i+1) mod n as the inverse table of modulus n gives it (0 for a power without an inverse or
// equal to 0). The cycle is found by following the powers (ModPower) until one repeats: for a
// coprime to n its length is the multiplicative order of a; otherwise the powers enter a cycle
// later and the length is that cycle's. The table copies what it needs, so the inverse table may
// be released afterwards.
//
// CIMInvExpFastLookupTableManager keeps a list of such tables. Init creates it (0, or -1 when
// memory is short; a second Init releases the tables held). BuildTable(n, a, inverses): 0 when
// built and appended; 1 when a valid table of n and a is held already (nothing changes); -1 when
// memory is short or Init has not run; -2 for arguments outside the tables' domain (inverses null
// or not of modulus n, n below 2, a negative). BuildTableFromInverse(a, inverses) is
// BuildTable(inverses' modulus, a, inverses). FindTable gives the first valid table of n and a, or
// null, and changes nothing. RemoveTable unlinks a table from the list (1) without freeing it
// (the caller then owns it: its values go with free, the record with delete; 0 when it is not in
// the list). Release frees every table held and the list (0); the destructor releases what is
// still held.
//
// LookupInversePower(index, table): entry index (taken modulo the cycle length when it is that
// length or more) of a valid table; 0 for a table that is null or not valid, or a negative index.
#pragma once

#include "harness/im_inv_lookup_table_manager.h"
#include "harness/table_list.h"

struct InversePowerTable {
    int valid;
    int modulus;
    int base;
    int cycleLength;
    int* values;  // cycleLength entries, from malloc, owned
};

int LookupInversePower(int index, const InversePowerTable* table);

class CIMInvExpFastLookupTableManager {
public:
    CIMInvExpFastLookupTableManager() = default;
    virtual ~CIMInvExpFastLookupTableManager();
    CIMInvExpFastLookupTableManager(const CIMInvExpFastLookupTableManager&) = delete;
    CIMInvExpFastLookupTableManager& operator=(const CIMInvExpFastLookupTableManager&) = delete;

    int Init();
    int BuildTable(int n, int a, const InverseTable* inverses);
    int BuildTableFromInverse(int a, const InverseTable* inverses);
    InversePowerTable* FindTable(int n, int a) const;
    int RemoveTable(InversePowerTable* table);
    int GetTableCount() const;
    int Release();

private:
    TableList* tables_ = nullptr;
};
