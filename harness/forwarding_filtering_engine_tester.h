// Fixed experiment on start-up: RunStartupTest builds the built-in libraries (the filter bank is
// built through the forward filtering engine) and leaves them built; no tear-down. Returns 0.
#pragma once

class CForwardingFilteringEngineTester {
public:
    virtual ~CForwardingFilteringEngineTester() = default;

    static int RunStartupTest();
};
