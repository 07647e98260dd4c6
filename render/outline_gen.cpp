/*
 * Clamps sample precision and turns each segment into evenly spaced points appended to one contour
 * per figure.
 */
#include "render/outline_gen.h"

#include <algorithm>
#include <cmath>

namespace korvel {

float ClampPrecision(float p) {
    // Only NaN fails p == p, and it becomes 1, while 100 clamps to 16.
    if (!(p == p)) return 1.0f;
    return std::clamp(p, kMinPrecision, kMaxPrecision);
}

void* OutlineGenPaint::query_interface(const iid& id) noexcept {
    if (id == IOutlineGen_IID::get()) return static_cast<IOutlineGen*>(this);
    return object_base::query_interface(id);
}

OutlineHandle OutlineGenPaint::BeginFigure(const object& outline, bool) {
    outline_ = outline;
    // With no outline the handle is null, and AddSegment then adds nothing.
    handle_ = outline_ ? outline_->NewContour() : nullptr;
    return handle_;
}

void OutlineGenPaint::AddSegment(const IPathSegment* seg) {
    if (!handle_ || !seg->IsValid()) return;
    const int n = seg->GetDivision(precision_);
    // n = 5 steps t through 0, 0.25, 0.5, 0.75, 1.
    const float step = 1.0f / float(n - 1);
    float t = 0;
    for (int i = 0; i < n; ++i) {
        vec2f p;
        seg->GetPoint(&p, t);
        handle_ = outline_->InsertPoint(handle_, &p);
        t += step;
    }
}

void OutlineGenPaint::EndFigure() {
    outline_.reset();
    handle_ = nullptr;
}

}  // namespace korvel
