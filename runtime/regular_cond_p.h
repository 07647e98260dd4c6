// What the two code unit widths of the regular-expression condition share: regular_cond.cpp
// (16-bit) and regular_cond_utf8.cpp (8-bit, UTF mode) include this after pcre2.h.
#pragma once

#include <cstddef>
#include <type_traits>

namespace korvel::regex_detail {

// One JIT stack per thread and code unit width, grown on demand by PCRE2 up to kJitStackMax.
// Patterns whose backtracking needs more fail their link, like the reference library's
// complexity limit. `Create` and `Free` are the width's pcre2_jit_stack_create and _free.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;

template <auto Create, auto Free>
auto* ThreadJitStack(void*) {
    using Stack = std::remove_pointer_t<decltype(Create(0, 0, nullptr))>;
    struct Holder {
        Stack* stack = nullptr;
        ~Holder() {
            if (stack) Free(stack);
        }
    };
    thread_local Holder holder;
    if (!holder.stack) holder.stack = Create(kJitStackStart, kJitStackMax, nullptr);
    return holder.stack;
}

}  // namespace korvel::regex_detail
