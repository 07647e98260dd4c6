/*
 * Surface owns a zeroed pixel buffer whose rows start 4-byte aligned. SurfaceViewport owns no
 * pixels: it shows a rectangle of a target surface as a surface of its own, moving sizes,
 * rectangles and the pixel origin into viewport-local coordinates. A clip, when on, limits only
 * the writable rectangle. SetClip reads the current size, so the target and viewport should be set
 * before it.
 */
#include "render/surface.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace korvel {

Surface::~Surface() { Release(); }

void* Surface::query_interface(const iid& id) noexcept {
    if (id == ISurface_IID::get()) return static_cast<ISurface*>(this);
    if (id == ISurfaceDest_IID::get()) return static_cast<ISurfaceDest*>(this);
    if (id == ISurfaceSource_IID::get()) return static_cast<ISurfaceSource*>(this);
    return object_base::query_interface(id);
}

// raw_ is the pointer new[] returned and bits_ points into it, so only raw_ is deleted; afterwards
// GetBits answers null and every size is 0.
void Surface::Release() noexcept {
    delete[] raw_;
    raw_ = bits_ = nullptr;
    width_ = height_ = stride_ = 0;
}

bool Surface::Create(const int size[2]) { return CreateBuffer(size, PixelFormat::kColorAlpha); }

bool Surface::CreateBuffer(const int size[2], PixelFormat format) {
    Release();
    if (size[0] < 0 || size[1] < 0 || BytesPerPixel(format) == 0) return false;
    format_ = format;
    // Example: width 3 of kColor gives 12 + 3 = 15, masked to 12; width 5 of kCoverage gives 5 + 3
    // = 8, masked to 8.
    const int64_t stride = (int64_t(size[0]) * BytesPerPixel(format) + 3) & ~int64_t(3);
    const int64_t bytes = stride * size[1];
    // The stride must fit the int field and the buffer may not exceed 2^34 bytes.
    if (stride > INT32_MAX || bytes > (int64_t(1) << 34)) return false;
    // A zero width or height allocates nothing: bits_ stays null, yet the call succeeds.
    if (bytes > 0) {
        // The 3 spare bytes let bits_ be rounded up to a 4-byte boundary and still reach `bytes`
        // bytes; the () zeroes every pixel.
        raw_ = new (std::nothrow) uint8_t[size_t(bytes) + 3]();
        if (!raw_) return false;
        bits_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw_) + 3) & ~uintptr_t(3));
    }
    width_ = size[0];
    height_ = size[1];
    stride_ = int(stride);
    return true;
}

uint8_t* Surface::GetBits(int* stride) {
    if (stride) *stride = stride_;
    return bits_;
}

void* SurfaceViewport::query_interface(const iid& id) noexcept {
    if (id == ISurfaceViewport_IID::get()) return static_cast<ISurfaceViewport*>(this);
    if (id == ISurface_IID::get()) return static_cast<ISurface*>(this);
    if (id == ISurfaceDest_IID::get()) return static_cast<ISurfaceDest*>(this);
    if (id == ISurfaceSource_IID::get()) return static_cast<ISurfaceSource*>(this);
    return object_base::query_interface(id);
}

void SurfaceViewport::SetViewport(const rect& r) {
    viewport_on_ = true;
    if (!r.empty()) {
        viewport_ = r;
        // The clip is reset to the whole viewport in local coordinates, but clip_on_ is left as it
        // was. An empty rectangle still turns the viewport on, with size 0 × 0.
        clip_ = {0, 0, r.x1 - r.x0, r.y1 - r.y0};
    } else {
        viewport_ = {0, 0, 0, 0};
        clip_ = {0, 0, 0, 0};
    }
}

void SurfaceViewport::ResetViewport() {
    viewport_on_ = false;
    viewport_ = {0, 0, 0, 0};
}

void SurfaceViewport::SetClip(const rect& r) {
    int s[2];
    GetSize(s);
    // Example: viewport 100 × 50 and clip {-10, 0, 30, 80} give {0, 0, 30, 50}.
    clip_ = Intersect(r, {0, 0, s[0], s[1]});
    clip_on_ = true;
}

void SurfaceViewport::GetTargetSize(int out[2]) {
    out[0] = out[1] = 0;
    if (target_) target_->Size(out);
}

void SurfaceViewport::GetResolution(float out[2]) {
    if (target_)
        target_->Resolution(out);
    else
        out[0] = out[1] = kDefaultDpi;
}

void SurfaceViewport::GetSize(int out[2]) {
    if (!target_) {
        out[0] = out[1] = 0;
    } else if (viewport_on_) {
        out[0] = viewport_.x1 - viewport_.x0 > 0 ? viewport_.x1 - viewport_.x0 : 0;
        out[1] = viewport_.y1 - viewport_.y0 > 0 ? viewport_.y1 - viewport_.y0 : 0;
    } else {
        target_->Size(out);
    }
}

void SurfaceViewport::GetDestRect(rect& out) {
    out = {0, 0, 0, 0};
    if (!target_) return;
    rect t;
    target_->GetDestRect(t);
    if (viewport_on_) {
        // Example: target area {0, 0, 100, 100} and viewport {80, 10, 120, 40} meet in {80, 10,
        // 100, 40}, which is shifted to {0, 0, 20, 30}.
        t = Intersect(t, viewport_);
        if (!t.empty())
            t = {t.x0 - viewport_.x0, t.y0 - viewport_.y0, t.x1 - viewport_.x0,
                 t.y1 - viewport_.y0};
    }
    if (clip_on_) t = Intersect(t, clip_);
    out = t;
}

void SurfaceViewport::GetSourceRect(rect& out) {
    out = {0, 0, 0, 0};
    if (!target_) return;
    rect t;
    target_->GetSourceRect(t);
    if (viewport_on_) {
        t = Intersect(t, viewport_);
        if (!t.empty())
            t = {t.x0 - viewport_.x0, t.y0 - viewport_.y0, t.x1 - viewport_.x0,
                 t.y1 - viewport_.y0};
    }
    out = t;
}

uint8_t* SurfaceViewport::GetBits(int* stride) {
    if (stride) *stride = 0;
    if (!target_) return nullptr;
    int st = 0;
    uint8_t* b = target_->GetBits(&st);
    if (!b) return nullptr;
    if (stride) *stride = st;
    if (!viewport_on_) return b;
    // Pointer arithmetic may leave the buffer (a viewport partly outside its target); the
    // destination rectangle keeps every write inside, so compute the address in integers.
    const int bpp = BytesPerPixel(target_->Format());
    // The viewport origin in the target; it may lie outside the target buffer.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(b) + intptr_t(viewport_.y0) * st +
                                      intptr_t(viewport_.x0) * bpp);
}

const uint8_t* SurfaceViewport::GetSourceBits(int* stride) {
    if (stride) *stride = 0;
    if (!target_) return nullptr;
    int st = 0;
    const uint8_t* b = target_->GetSourceBits(&st);
    if (!b) return nullptr;
    if (!viewport_on_) {
        if (stride) *stride = st;
        return b;
    }
    rect t;
    target_->GetSourceRect(t);
    // Unlike GetBits, reading asks that the viewport origin lie inside the target's readable area;
    // otherwise the answer is null.
    if (viewport_.x0 < t.x0 || viewport_.x0 >= t.x1 || viewport_.y0 < t.y0 || viewport_.y0 >= t.y1)
        return nullptr;
    if (stride) *stride = st;
    const int bpp = BytesPerPixel(target_->Format());
    return b + intptr_t(viewport_.y0) * st + intptr_t(viewport_.x0) * bpp;
}

}  // namespace korvel
