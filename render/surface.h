// Surfaces: rectangular pixel buffers the renderers draw into.
//
// Pixel formats (carried by every surface, paint and texture; the numbers are the values
// stored and compared, and index the blend and sampler tables):
//   0 kColor       4 bytes {unused, r, g, b}: opaque colour; writers store 0 in the unused byte;
//   1 kColorAlpha  4 bytes {a, r, g, b}: colour premultiplied by alpha;
//   2 kCoverage    1 byte: alpha or coverage only.
// Rows run top to bottom. A 4-byte pixel read as a little-endian 32-bit word has alpha in bits
// 0–7, red 8–15, green 16–23, blue 24–31: the byte swap of a Qt ARGB32 premultiplied word,
// which is how the canvas hands a surface to the window.
//
// Surfaces are memory only: the window layer copies the rows itself.
#pragma once

#include <cstdint>

#include "base/object.h"

namespace korvel {

enum class PixelFormat : int { kColor = 0, kColorAlpha = 1, kCoverage = 2 };
inline constexpr int kPixelFormatCount = 3;

inline int BytesPerPixel(PixelFormat format) noexcept {
    static const int table[kPixelFormatCount] = {4, 4, 1};
    const int i = static_cast<int>(format);
    return i >= 0 && i < kPixelFormatCount ? table[i] : 0;
}

// Straight (not premultiplied) colour in pixel byte order.
struct rgba {
    uint8_t a, r, g, b;
    friend bool operator==(const rgba&, const rgba&) = default;
};

struct rect {
    int x0, y0, x1, y1;  // x1, y1 exclusive
    bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
    friend bool operator==(const rect&, const rect&) = default;
};

inline rect Intersect(const rect& a, const rect& b) noexcept {
    rect r{a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
           a.y1 < b.y1 ? a.y1 : b.y1};
    if (r.empty()) r = {0, 0, 0, 0};
    return r;
}

class ISurfaceSource {
public:
    virtual void GetResolution(float out[2]) = 0;
    // The readable area in own coordinates.
    virtual void GetSourceRect(rect& out) = 0;
    virtual void GetSize(int out[2]) = 0;
    virtual PixelFormat GetFormat() = 0;
    // Pixel (0, 0) for reading, or null; *stride in bytes.
    virtual const uint8_t* GetSourceBits(int* stride) = 0;

protected:
    ~ISurfaceSource() = default;
};

class ISurfaceDest {
public:
    virtual void GetResolution(float out[2]) = 0;
    virtual void GetSize(int out[2]) = 0;
    // The writable area in own coordinates (a viewport: its clip).
    virtual void GetDestRect(rect& out) = 0;
    virtual PixelFormat GetFormat() = 0;
    // Pixel (0, 0) for writing, or null; *stride in bytes.
    virtual uint8_t* GetBits(int* stride) = 0;

protected:
    ~ISurfaceDest() = default;
};

class ISurface : public ISurfaceDest, public ISurfaceSource {
public:
    // Unambiguous forms of the operations both sides declare.
    PixelFormat Format() { return static_cast<ISurfaceDest*>(this)->GetFormat(); }
    void Size(int out[2]) { static_cast<ISurfaceDest*>(this)->GetSize(out); }
    void Resolution(float out[2]) { static_cast<ISurfaceDest*>(this)->GetResolution(out); }

protected:
    ~ISurface() = default;
};

class ISurfaceViewport : public ISurface {
public:
    virtual void SetViewport(const rect& r) = 0;
    virtual void ResetViewport() = 0;
    virtual void GetViewport(rect& out) = 0;
    virtual void SetClip(const rect& r) = 0;
    virtual void ResetClip() = 0;
    virtual void GetTargetSize(int out[2]) = 0;

protected:
    ~ISurfaceViewport() = default;
};

KORVEL_DECLARE_IID(ISurfaceSource_IID, 0x52454e44, 0x53555246, 0, 1);
KORVEL_DECLARE_IID(ISurfaceDest_IID, 0x52454e44, 0x53555246, 0, 2);
KORVEL_DECLARE_IID(ISurface_IID, 0x52454e44, 0x53555246, 0, 3);
KORVEL_DECLARE_IID(ISurfaceViewport_IID, 0x52454e44, 0x53555246, 0, 4);

using surface_object = iface_object<ISurface, ISurface_IID>;

// Resolution a surface starts with when nothing better is known.
inline constexpr float kDefaultDpi = 96.0f;

class Surface final : public ISurface, public virtual object_base {
public:
    Surface() = default;
    ~Surface() override;
    void* query_interface(const iid& id) noexcept override;

    // A format-1 surface (what a device-backed surface is elsewhere). False on a negative size
    // or when memory runs out; a zero size gives a valid empty surface.
    bool Create(const int size[2]);
    // A memory surface of any format. The stride is width × bytes per pixel rounded up to a
    // multiple of 4; rows start 4-byte aligned. Pixels start zeroed.
    bool CreateBuffer(const int size[2], PixelFormat format);
    void Release() noexcept;
    void SetResolution(float x, float y) noexcept { dpi_[0] = x, dpi_[1] = y; }

    void GetResolution(float out[2]) override { out[0] = dpi_[0], out[1] = dpi_[1]; }
    void GetSize(int out[2]) override { out[0] = width_, out[1] = height_; }
    void GetSourceRect(rect& out) override { out = {0, 0, width_, height_}; }
    void GetDestRect(rect& out) override { out = {0, 0, width_, height_}; }
    PixelFormat GetFormat() override { return format_; }
    uint8_t* GetBits(int* stride) override;
    const uint8_t* GetSourceBits(int* stride) override { return GetBits(stride); }

    int Stride() const noexcept { return stride_; }

private:
    PixelFormat format_ = PixelFormat::kColorAlpha;
    uint8_t* bits_ = nullptr;
    uint8_t* raw_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    float dpi_[2] = {kDefaultDpi, kDefaultDpi};
};

// Shows a rectangle of another surface as a surface of its own, optionally clipped.
class SurfaceViewport final : public ISurfaceViewport, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;

    void SetTarget(const object& target) { target_ = target; }
    void ResetTarget() { target_.reset(); }

    void SetViewport(const rect& r) override;
    void ResetViewport() override;
    void GetViewport(rect& out) override { out = viewport_; }
    void SetClip(const rect& r) override;
    void ResetClip() override { clip_on_ = false; }
    void GetTargetSize(int out[2]) override;

    void GetResolution(float out[2]) override;
    void GetSize(int out[2]) override;
    void GetSourceRect(rect& out) override;
    void GetDestRect(rect& out) override;
    PixelFormat GetFormat() override { return target_ ? target_->Format() : PixelFormat::kColor; }
    uint8_t* GetBits(int* stride) override;
    const uint8_t* GetSourceBits(int* stride) override;

private:
    surface_object target_;
    bool viewport_on_ = false;
    rect viewport_{0, 0, 0, 0};
    bool clip_on_ = false;
    rect clip_{0, 0, 0, 0};
};

}  // namespace korvel
