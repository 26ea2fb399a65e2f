// SPDX-License-Identifier: MIT
// The codec's objects over the test companion as one shared library, for the
// Python module's tests. The module loads it through VIQLIB_LIBRARY as it
// loads libviqlib and finds the companion's calls in the same file; the
// tests reach the companion through these hooks, to count the blocks left
// live and to refuse allocations.
#include <cstddef>
#include <memory>

#include "test_companion.h"

#define VIQ_TEST_HOOK extern "C" __attribute__((visibility("default")))

namespace
{

// The companion is one per process; this holds the one that is running.
std::unique_ptr<viq::test::TestCompanion> running;

} // namespace

// Starts a fresh companion (ending the one before), trimming as `trim`
// says: 0 as libviqc does, 1 spaces alone, 2 not at all.
VIQ_TEST_HOOK void viq_test_begin(int trim)
{
    running.reset();
    const viq::test::Trim trims[] = {viq::test::Trim::real, viq::test::Trim::spaces,
                                     viq::test::Trim::none};
    running = std::make_unique<viq::test::TestCompanion>(trims[trim >= 0 && trim <= 2 ? trim : 0]);
}

VIQ_TEST_HOOK void viq_test_end()
{
    running.reset();
}

VIQ_TEST_HOOK std::size_t viq_test_live_blocks()
{
    return running ? running->live_blocks() : 0;
}

VIQ_TEST_HOOK int viq_test_allocations()
{
    return running ? running->allocations() : 0;
}

// Refuses the nth allocation from now on (1 is the next); 0 refuses none.
VIQ_TEST_HOOK void viq_test_fail_allocation(int nth)
{
    if (running)
        running->fail_allocation(nth);
}
