// Placeholder tester of the Poisson operator: its one experiment does nothing and returns 0.
#pragma once

class CPoissonOperatorTester {
public:
    virtual ~CPoissonOperatorTester() = default;

    static int RunPoissonOperatorTest();
};
