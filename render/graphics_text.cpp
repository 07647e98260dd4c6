// Graphics: text. Text is laid out in lines at line feeds, each line measured by the
// current font; the block is aligned as a whole vertically and line by line horizontally.
// Without a clip path the font draws into the viewport directly; with one, the text is drawn
// into a scratch surface that is then drawn through the clip as an image.
#include <algorithm>
#include <cmath>

#include "render/graphics.h"
#include "render/graphics_p.h"

namespace korvel {

void GraphicsBase::SetFont(const object& f) {
    if (font_object(f)) top().font = f;
}

void GraphicsBase::SetTextAlign(int h, int v) {
    top().halign = h;
    top().valign = v;
}

void GraphicsBase::GetTextAlign(int* h, int* v) {
    if (h) *h = top().halign;
    if (v) *v = top().valign;
}

IFont* GraphicsBase::CurrentFont() {
    if (top().font) return font_object(top().font).get();
    if (!default_font_) {
        const vec2f size{0, 10};
        default_font_ = MakeFont(nullptr, &size, 0);
    }
    return default_font_ ? font_object(default_font_).get() : nullptr;
}

void GraphicsBase::layout(const char16_t* text, int count, float& width, float& height) {
    lines_.clear();
    width = height = 0;
    IFont* font = CurrentFont();
    if (!font || !text || count <= 0) return;
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && text[i] != u'\n') continue;
        if (i == count && start == count && count > 0 && text[count - 1] == u'\n') break;
        vec2f size{0, 0};
        font->MeasureText(&size, viewport_obj_, text + start, i - start);
        lines_.push_back({text + start, i - start, size.x, size.y});
        width = std::max(width, size.x);
        height += size.y;
        start = i + 1;
    }
}

void GraphicsBase::MeasureText(float out[4], const char16_t* text, int count, const vec2f* pos) {
    float w, h;
    layout(text, count, w, h);
    const int ha = top().halign, va = top().valign;
    const float y = pos->y - (va == 1 ? h / 2 : va == 2 ? h : 0);
    const float x = pos->x - (ha == 1 ? w / 2 : ha == 2 ? w : 0);
    out[0] = x, out[1] = y, out[2] = x + w, out[3] = y + h;
}

void GraphicsBase::DrawText(const char16_t* text, int count, const vec2f* pos, const rgba* colour,
                            const float clip[4]) {
    if (count <= 0 || !text || !pos || !colour || !BeginSpan()) return;
    if (!std::isfinite(pos->x) || !std::isfinite(pos->y)) return;
    IFont* font = CurrentFont();
    if (!font) return;
    float w, h;
    layout(text, count, w, h);
    const int ha = top().halign, va = top().valign;
    const float y = pos->y - (va == 1 ? h / 2 : va == 2 ? h : 0);
    const float ascent = font->GetAscent();
    auto line_x = [&](const TextLine& l) {
        return pos->x - (ha == 1 ? l.width / 2 : ha == 2 ? l.width : 0);
    };
    if (!top().clip_path) {
        rgba c = *colour;
        c.a = uint8_t(c.a * top().alpha / 255);
        float baseline = y + ascent;
        for (const TextLine& l : lines_) {
            const vec2f p{line_x(l), baseline};
            font->DrawText(viewport_obj_, l.text, l.length, &p, &c, clip);
            baseline += l.height;
        }
        return;
    }
    // Through a clip path: draw into a scratch surface over the text's box, then draw that
    // through the clip. Glyphs may reach past their advance box (overhangs, accents), so the
    // box is widened by a margin before it is cut to the viewport and the clip rectangle.
    const float x0 = pos->x - (ha == 1 ? w / 2 : ha == 2 ? w : 0);
    const int margin = int(std::ceil(ascent / 4)) + 1;
    int vr[4];
    viewport_rect(vr);
    // Pixel edges clamped to a range where adding the margin cannot overflow; the box is cut
    // to the viewport right after, so only the order of the values matters out there.
    auto lo = [](double v) { return int(std::clamp(std::floor(v), -1073741824.0, 1073741824.0)); };
    auto hi = [](double v) { return int(std::clamp(std::ceil(v), -1073741824.0, 1073741824.0)); };
    if (clip)
        for (int i = 0; i < 4; ++i)
            if (std::isnan(clip[i])) return;
    rect box{lo(x0) - margin, lo(y) - margin, hi(double(x0) + w) + margin,
             hi(double(y) + h) + margin};
    box = Intersect(box, {vr[0], vr[1], vr[2], vr[3]});
    if (clip) box = Intersect(box, {lo(clip[0]), lo(clip[1]), hi(clip[2]), hi(clip[3])});
    if (box.empty()) return;
    if (!scratch_) scratch_ = make_object<Surface>();
    auto* scratch = static_cast<Surface*>(InterfaceOf<ISurface, ISurface_IID>(scratch_));
    const int size[2] = {box.x1 - box.x0, box.y1 - box.y0};
    if (!scratch->CreateBuffer(size, PixelFormat::kColorAlpha)) return;  // zeroed
    float dpi[2];
    viewport_->GetResolution(dpi);
    scratch->SetResolution(dpi[0], dpi[1]);
    float local_clip[4];
    if (clip) {
        local_clip[0] = clip[0] - box.x0, local_clip[1] = clip[1] - box.y0;
        local_clip[2] = clip[2] - box.x0, local_clip[3] = clip[3] - box.y0;
    }
    float baseline = y + ascent;
    for (const TextLine& l : lines_) {
        const vec2f p{line_x(l) - box.x0, baseline - box.y0};
        font->DrawText(scratch_, l.text, l.length, &p, colour, clip ? local_clip : nullptr);
        baseline += l.height;
    }
    object tex = make_object<TextureImageNearest>();
    iface_object<ITextureImage, ITextureImage_IID>(tex)->SetSource(scratch_);
    const object saved = top().blender;
    top().blender.reset();
    const vec2f at{float(box.x0), float(box.y0)};
    DrawImage(&at, tex, nullptr);
    top().blender = saved;
}

}  // namespace korvel
