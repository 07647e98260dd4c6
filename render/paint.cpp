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
    out[0] = out[1] = 0;
    if (source_) source_->GetSize(out);
}

void TextureImageNearest::GetResolution(float out[2]) {
    out[0] = out[1] = kDefaultDpi;
    if (source_) source_->GetResolution(out);
}

int TextureImageNearest::GetFormat() { return source_ ? source_->GetFormat() : kFormatARGB; }

bool TextureImageNearest::IsReady() {
    if (!source_) return false;
    int s[2];
    source_->GetSize(s);
    int stride = 0;
    return s[0] > 0 && s[1] > 0 && source_->GetSourceBits(&stride) != nullptr;
}

void TextureImageNearest::GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) {
    if (count < 1 || !IsReady()) return;
    int size[2];
    source_->GetSize(size);
    SamplerArgs a{};
    a.dst = buffer;
    a.count = count;
    const vec2f f = matrix_.apply(*from), t = matrix_.apply(*to);
    a.u0 = f.x, a.v0 = f.y, a.u1 = t.x, a.v1 = t.y;
    a.src = source_->GetSourceBits(&a.stride);
    a.width = size[0];
    a.height = size[1];
    a.factors[0] = a.factors[1] = a.factors[2] = a.factors[3] = 256;
    static const uint16_t opaque = 256;
    a.alpha = &opaque;
    const int fmt = source_->GetFormat();
    SampleSpan(kSampleNearest, fmt, fmt, wrap_, a);
}

}  // namespace korvel
