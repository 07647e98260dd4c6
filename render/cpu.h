// The one process-wide choice between the portable and the SSE2 forms of the hot loops.
#pragma once

namespace korvel {

// True when the SSE2 forms are compiled in and the processor reports them. Decided on the
// first call; GORVA_RENDER_PORTABLE=1 in the environment forces the portable forms (to compare
// whole renders).
bool UseSimd() noexcept;

}  // namespace korvel
