/*
 * Builds a few inverse tables, derives an inverse-power table from one of them, and stops with a
 * message at the first failing step. Both managers are locals, so their destructors clean up on
 * the early returns.
 */
#include "harness/im_inv_lookup_table_tester.h"

#include <cstdio>
#include <initializer_list>

#include "harness/im_inv_exp_fast_lookup_table_manager.h"
#include "harness/im_inv_lookup_table_manager.h"

int CIMInvLookupTableTester::RunLookupTableTest() {
    CIMInvLookupTableManager inverses;
    if (inverses.Init() != 0) {
        std::printf("Cannot create the list of inverse tables.\n");
        return kLookupTableFailed;
    }
    // The moduli must differ, since BuildTable returns nonzero for one already held.
    for (int modulus : {17, 5, 7, 31})
        if (inverses.BuildTable(modulus) != 0) {
            std::printf("Cannot build the inverse table of modulus %d.\n", modulus);
            return kLookupTableFailed;
        }
    const InverseTable* table31 = inverses.FindTable(31);
    if (!table31) {
        std::printf("The inverse table of modulus 31 is missing.\n");
        return kLookupTableFailed;
    }

    CIMInvExpFastLookupTableManager powers;
    // table31 is only borrowed from the first manager, so this build must precede that manager's
    // Release.
    if (powers.Init() != 0 || powers.BuildTableFromInverse(3, table31) != 0) {
        std::printf("Cannot build the inverse-power table of modulus 31 and base 3.\n");
        return kLookupTableFailed;
    }
    inverses.Release();
    powers.Release();
    return kLookupTableOk;
}
