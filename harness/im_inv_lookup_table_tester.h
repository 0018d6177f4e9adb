// Fixed experiment on the modular tables: RunLookupTableTest builds the inverse tables of the
// moduli 17, 5, 7 and 31, finds the table of 31 and builds from it the inverse-power table of
// base 3 (cycle length 30), then releases everything. It prints nothing and writes no file.
// Result: 0; kLookupTableFailed (with a message) when a table cannot be built or found.
#pragma once

class CIMInvLookupTableTester {
public:
    virtual ~CIMInvLookupTableTester() = default;

    enum LookupTableTestResult {
        kLookupTableOk = 0,
        kLookupTableFailed = -1,
    };

    static int RunLookupTableTest();
};
