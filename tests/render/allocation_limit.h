// A cap on single allocations through operator new, for tests that show a reader does not
// allocate more than its input can fill. The test binary that links allocation_limit.cpp
// replaces the global operator new; with no limit set it behaves as the standard one.
#pragma once

#include <cstddef>

namespace korvel::testing {

// While alive, any single operator new request above `bytes` throws std::bad_alloc instead of
// reaching the system, so a faulty reader fails the test instead of exhausting the machine.
class ScopedAllocationLimit {
public:
    explicit ScopedAllocationLimit(size_t bytes);
    ~ScopedAllocationLimit();
    ScopedAllocationLimit(const ScopedAllocationLimit&) = delete;
    ScopedAllocationLimit& operator=(const ScopedAllocationLimit&) = delete;

    // The largest single request seen while this limit was alive (refused ones included).
    static size_t Largest();
};

}  // namespace korvel::testing
