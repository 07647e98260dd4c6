// Paints and textures: where renderers get colours from.
//
// A paint of kind 0 is one solid colour; kind 1 fetches pixels span by span (GetSpan maps the
// span's two ends, in device coordinates, to whatever it samples). Textures are the same idea
// for the polygon renderer and the drawing context's images.
#pragma once

#include "base/object.h"
#include "render/sampler.h"
#include "render/surface.h"
#include "render/vector.h"

namespace korvel {

class IPaint {
public:
    virtual int GetKind() = 0;
    virtual void GetColor(rgba* out) = 0;
    virtual PixelFormat GetFormat() = 0;
    virtual bool BeginSpan() = 0;
    virtual void GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) = 0;
    virtual void EndSpan() = 0;

protected:
    ~IPaint() = default;
};

class IPaintSolidColor : public IPaint {
public:
    virtual void SetColor(const rgba* c) = 0;

protected:
    ~IPaintSolidColor() = default;
};

KORVEL_DECLARE_IID(IPaint_IID, 0x52454e44, 0x5041494e, 0, 1);
KORVEL_DECLARE_IID(IPaintSolidColor_IID, 0x52454e44, 0x5041494e, 0, 2);

using paint_object = iface_object<IPaint, IPaint_IID>;

class PaintSolidColor final : public IPaintSolidColor, public virtual object_base {
public:
    PaintSolidColor() = default;
    explicit PaintSolidColor(rgba c) : colour_(c) {}
    void* query_interface(const iid& id) noexcept override;

    int GetKind() override { return 0; }
    void GetColor(rgba* out) override { *out = colour_; }
    PixelFormat GetFormat() override { return PixelFormat::kColorAlpha; }
    bool BeginSpan() override { return false; }
    void GetSpan(void*, int, const vec2f*, const vec2f*) override {}
    void EndSpan() override {}
    void SetColor(const rgba* c) override { colour_ = *c; }

private:
    rgba colour_{255, 0, 0, 0};
};

// Samples count pixels of an image along the line from `from` to `to` (image coordinates) with
// the given quality (0 nearest, 1 smooth, 2 cubic) and wrap mode, opaque, into dst in the
// image's own format. Nothing is written when the image has no readable pixels.
void SampleImageSpan(ISurfaceSource& image, ImageQuality quality, WrapMode wrap, void* dst,
                     int count, vec2f from, vec2f to);

class ITexture {
public:
    virtual void GetSize(int out[2]) = 0;
    virtual void GetResolution(float out[2]) = 0;
    virtual int GetKind() = 0;
    virtual void GetColor(rgba* out) = 0;
    virtual PixelFormat GetFormat() = 0;
    virtual bool IsReady() = 0;
    virtual void GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) = 0;
    virtual void EndSpan() = 0;

protected:
    ~ITexture() = default;
};

class ITextureImage : public ITexture {
public:
    virtual void SetMatrix(const t_matrix3& m) = 0;
    virtual void GetMatrix(t_matrix3& out) = 0;
    virtual void SetWrap(WrapMode wrap) = 0;
    virtual WrapMode GetWrap() = 0;
    virtual void SetSource(const object& source) = 0;
    virtual void ResetSource() = 0;
    virtual object GetSource() = 0;

protected:
    ~ITextureImage() = default;
};

KORVEL_DECLARE_IID(ITexture_IID, 0x52454e44, 0x54455854, 0, 1);
KORVEL_DECLARE_IID(ITextureImage_IID, 0x52454e44, 0x54455854, 0, 2);

using texture_object = iface_object<ITexture, ITexture_IID>;
using surface_source_object = iface_object<ISurfaceSource, ISurfaceSource_IID>;

// An image sampled with the nearest texel. The matrix maps device (x, y) to texture (u, v) in
// units of the whole image ((0, 0) top-left corner, (1, 1) bottom-right). Wrap 0 repeats,
// 1 clamps to the edge.
class TextureImageNearest final : public ITextureImage, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;

    void GetSize(int out[2]) override;
    void GetResolution(float out[2]) override;
    int GetKind() override { return 1; }
    void GetColor(rgba* out) override { *out = {255, 255, 255, 255}; }
    PixelFormat GetFormat() override;
    bool IsReady() override;
    void GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) override;
    void EndSpan() override {}
    void SetMatrix(const t_matrix3& m) override { matrix_ = m; }
    void GetMatrix(t_matrix3& out) override { out = matrix_; }
    void SetWrap(WrapMode wrap) override { wrap_ = wrap; }
    WrapMode GetWrap() override { return wrap_; }
    void SetSource(const object& source) override { source_ = source; }
    void ResetSource() override { source_.reset(); }
    object GetSource() override { return source_; }

private:
    t_matrix3 matrix_ = t_matrix3::identity();
    surface_source_object source_;
    WrapMode wrap_ = WrapMode::kRepeat;
};

}  // namespace korvel
