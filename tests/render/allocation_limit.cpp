/*
 * Replaces the global operator new and new[] with versions backed by malloc; while a limit is set,
 * each request updates the largest size seen and any request above the limit throws
 * std::bad_alloc. Every delete form goes to free, matching the malloc. ScopedAllocationLimit sets
 * the two shared atomics when constructed and sets the limit back to 0 when destroyed.
 */
#include "allocation_limit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> g_limit{0};  // 0: no limit
std::atomic<size_t> g_largest{0};
}  // namespace

void* operator new(size_t n) {
    const size_t limit = g_limit.load(std::memory_order_relaxed);
    if (limit) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // The size is recorded before the limit check, so refused requests count toward Largest; a
        // failed exchange reloads seen, so racing requests keep the maximum.
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
        if (n > limit) throw std::bad_alloc();
    }
    // A zero-size request asks malloc for 1 byte, so new never returns null.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace korvel::testing {

ScopedAllocationLimit::ScopedAllocationLimit(size_t bytes) {
    g_largest.store(0);
    g_limit.store(bytes);
}

ScopedAllocationLimit::~ScopedAllocationLimit() { g_limit.store(0); }

size_t ScopedAllocationLimit::Largest() { return g_largest.load(); }

}  // namespace korvel::testing
