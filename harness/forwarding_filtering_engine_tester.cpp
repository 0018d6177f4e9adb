/*
 * Calls the system start-up once and then returns 0 unconditionally.
 */
#include "harness/forwarding_filtering_engine_tester.h"

#include "kernel_library/system_initializer.h"

int CForwardingFilteringEngineTester::RunStartupTest() {
    CSystemInitializer::Startup();
    return 0;
}
