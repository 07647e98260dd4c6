/*
 * Decides once per process, from the environment and the processor's reported features, whether
 * the SSE2 loop forms run.
 */
#include "render/cpu.h"

#include <cstdlib>

namespace korvel {

bool UseSimd() noexcept {
    static const bool use = [] {
        const char* env = std::getenv("GORVA_RENDER_PORTABLE");
        // Only a leading '1' forces the portable forms.
        if (env && env[0] == '1') return false;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
#else
        return false;
#endif
    }();
    return use;
}

}  // namespace korvel
