/*
 * Implements a one-colour paint, a nearest-texel image texture and the span sampler the texture
 * uses. The texture forwards size, resolution and format to its source and falls back to defaults
 * when none is set. GetSpan maps the span ends through its matrix and hands them to
 * SampleImageSpan, which fills SamplerArgs from the source and calls SampleSpan.
 */
#include "render/paint.h"

#include "render/sampler.h"

namespace korvel {

void* PaintSolidColor::query_interface(const iid& id) noexcept {
    if (id == IPaintSolidColor_IID::get()) return static_cast<IPaintSolidColor*>(this);
    if (id == IPaint_IID::get()) return static_cast<IPaint*>(this);
    return object_base::query_interface(id);
}

void* TextureImageNearest::query_interface(const iid& id) noexcept {
    if (id == ITextureImage_IID::get()) return static_cast<ITextureImage*>(this);
    if (id == ITexture_IID::get()) return static_cast<ITexture*>(this);
    return object_base::query_interface(id);
}

void TextureImageNearest::GetSize(int out[2]) {
    // Zeros are written first, so a missing source reads as an empty image.
    out[0] = out[1] = 0;
    if (source_) source_->GetSize(out);
}

void TextureImageNearest::GetResolution(float out[2]) {
    out[0] = out[1] = kDefaultDpi;
    if (source_) source_->GetResolution(out);
}

PixelFormat TextureImageNearest::GetFormat() {
    return source_ ? source_->GetFormat() : PixelFormat::kColorAlpha;
}

bool TextureImageNearest::IsReady() {
    if (!source_) return false;
    int s[2];
    source_->GetSize(s);
    int stride = 0;
    // Ready needs a non-empty size and readable pixel bits, the same bits SampleImageSpan would
    // otherwise refuse.
    return s[0] > 0 && s[1] > 0 && source_->GetSourceBits(&stride) != nullptr;
}

void SampleImageSpan(ISurfaceSource& image, ImageQuality quality, WrapMode wrap, void* dst,
                     int count, vec2f from, vec2f to) {
    int size[2];
    image.GetSize(size);
    SamplerArgs a{};
    a.dst = dst;
    a.count = count;
    a.u0 = from.x, a.v0 = from.y, a.u1 = to.x, a.v1 = to.y;
    a.src = image.GetSourceBits(&a.stride);
    if (!a.src) return;
    a.width = size[0];
    a.height = size[1];
    a.factors[0] = a.factors[1] = a.factors[2] = a.factors[3] = 256;
    // Static, so the pointer stored in a stays valid while the sampler reads it; source and
    // destination share the image's format.
    static const uint16_t opaque = 256;
    a.alpha = &opaque;
    const PixelFormat fmt = image.GetFormat();
    SampleSpan(quality, fmt, fmt, wrap, a);
}

void TextureImageNearest::GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) {
    if (count < 1 || !IsReady()) return;
    SampleImageSpan(*source_, ImageQuality::kNearest, wrap_, buffer, count, matrix_.apply(*from),
                    matrix_.apply(*to));
}

}  // namespace korvel
