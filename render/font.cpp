// Font: the engine's side of text. See font.h for the pen rule; this file holds the glyph mask
// cache.
//
// The cache is a two-level table indexed by the high and low byte of the code unit (pages are
// allocated on first use, so Latin text costs one page) threaded on a doubly linked recency
// list. Each entry's mask is a format-2 surface holding the glyph's exact-area coverage
// (EdgemapCell + RendererCell, copy blend, opaque paint), rendered with the pen at a whole pixel;
// the mask's origin relative to the pen is kept beside it. The byte counter sums width·height of
// the masks held; inserting past the budget evicts least recently used entries (never the new
// one) until the counter is back under it or only the new entry is left.
#include "render/font.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

int RoundSize(float v) { return int(std::floor(v + 0.5f)); }

// Sizes the platform can make: finite and at most 32767 pixels (larger ones would not fit the
// int arithmetic of the pen, let alone a surface).
bool SizeOk(const vec2f* s) {
    return s && std::isfinite(s->x) && std::isfinite(s->y) && std::fabs(s->x) <= 32767.0f &&
           std::fabs(s->y) <= 32767.0f;
}

}  // namespace

FontBase::FontBase() {
    path_obj_ = make_object<Path>();
    outline_obj_ = make_object<Outline>();
    fill_gen_ = make_object<OutlineGenPaint>();
    outline_gen_object(fill_gen_)->SetPrecision(2.0f);
    to_outline_ = make_object<PathToOutline>();
    cellmap_obj_ = make_object<EdgemapCell>();
    paint_obj_ = make_object<PaintSolidColor>(rgba{255, 0, 0, 0});
    blender_ = make_object<BlenderOnezero>();
    renderer_obj_ = make_object<RendererCell>();
    path_ = static_cast<Path*>(InterfaceOf<IPath, IPath_IID>(path_obj_));
    outline_ = static_cast<Outline*>(InterfaceOf<IOutline, IOutline_IID>(outline_obj_));
    to_outline_p_ =
        static_cast<PathToOutline*>(InterfaceOf<IPathToOutline, IPathToOutline_IID>(to_outline_));
    cellmap_ = static_cast<EdgemapCell*>(InterfaceOf<IEdgemapCell, IEdgemapCell_IID>(cellmap_obj_));
    renderer_ =
        static_cast<RendererCell*>(InterfaceOf<IRendererCell, IRendererCell_IID>(renderer_obj_));
    renderer_->SetPaint(paint_obj_);
    renderer_->SetBlender(blender_);
    over_obj_ = make_object<BlenderOverlap>();
    over_ = blender_object(over_obj_).get();
}

FontBase::~FontBase() { drop(); }

void FontBase::drop() {
    for (auto& page : pages_) {
        if (!page) continue;
        for (int i = 0; i < 256; ++i) delete page[i];
        page.reset();
    }
    lru_ = mru_ = nullptr;
    cache_bytes_ = 0;
    wide_advances_.clear();
    source_.reset();
    ascent_ = descent_ = average_ = 0;
    std::fill(std::begin(advances_), std::end(advances_), 0.0f);
}

bool FontBase::open(const platform::FontDescription& d) {
    drop();
    source_ = platform::FontSource::Create(d);
    if (!source_) return false;
    desc_ = source_->Description();
    const platform::FontMetrics m = source_->Metrics();
    ascent_ = m.ascent;
    descent_ = m.descent;
    average_ = m.average_width;
    for (int c = 0; c < 256; ++c) advances_[c] = source_->Advance(char16_t(c));
    return true;
}

bool FontBase::Create(const vec2f* size, const std::u16string* face, int charsetKey, int weight,
                      int italic, int quality) {
    if (!SizeOk(size)) {
        drop();
        return false;
    }
    platform::FontDescription d;
    d.width = size->x == 0 ? 0 : std::max(1, RoundSize(size->x));
    d.height = std::max(1, RoundSize(size->y));
    d.weight = std::clamp(weight, 0, 1000);
    d.italic = italic == 1;
    d.face = face ? *face : std::u16string();
    if (d.face.size() > 31) d.face.resize(31);
    d.charset = charsetKey == kCharsetJapanese ? 128 : 0;
    d.quality = quality == kQualityAntialiased ? 4
                : quality == kQualityClearType ? 5
                : quality == kQualityAliased   ? 3
                                               : 0;
    quality_ = quality;
    return open(d);
}

bool FontBase::CreateFromDescription(const platform::FontDescription* d) {
    quality_ = d->quality == 4   ? kQualityAntialiased
               : d->quality == 5 ? kQualityClearType
               : d->quality == 3 ? kQualityAliased
                                 : kQualityDefault;
    return open(*d);
}

bool FontBase::SetSize(const vec2f* size) {
    if (!SizeOk(size)) {
        drop();
        return false;
    }
    const int w = size->x == 0 ? 0 : std::max(1, RoundSize(size->x));
    const int h = std::max(1, RoundSize(size->y));
    if (source_ && w == desc_.width && h == desc_.height) return true;
    platform::FontDescription d = desc_;
    d.width = w;
    d.height = h;
    return open(d);
}

float FontBase::GetAverageWidthAt(float height) {
    if (!source_ || !std::isfinite(height) || std::fabs(height) > 32767.0f) return 0;
    platform::FontDescription d = desc_;
    d.height = std::max(1, RoundSize(height));
    d.width = 0;
    auto tmp = platform::FontSource::Create(d);
    return tmp ? tmp->Metrics().average_width : 0;
}

float FontBase::advance(char16_t c) {
    if (c < 256) return advances_[c];
    if (!source_) return 0;
    // Wide characters are asked from the platform once each and remembered for this size.
    auto it = wide_advances_.find(c);
    if (it != wide_advances_.end()) return it->second;
    const float a = source_->Advance(c);
    wide_advances_.emplace(c, a);
    return a;
}

void FontBase::GetAdvances(const char16_t* text, int count, float* out) {
    for (int i = 0; i < count; ++i) out[i] = advance(text[i]);
}

void FontBase::GetKerning(const char16_t* text, int count, float* out) {
    for (int i = 0; i + 1 < count; ++i)
        out[i] = source_ ? source_->Kerning(text[i], text[i + 1]) : 0.0f;
}

bool FontBase::GetGlyphPath(IPathTo* sink, char16_t c, const t_matrix3* m) {
    if (!source_ || !sink) return false;
    const t_matrix3 id = t_matrix3::identity();
    return source_->GlyphOutline(c, sink, m ? m : &id);
}

void FontBase::GetTextPath(IPathTo* sink, const char16_t* text, int count, const t_matrix3* m) {
    const t_matrix3 base = m ? *m : t_matrix3::identity();
    float x = 0;
    for (int i = 0; i < count; ++i) {
        const t_matrix3 gm = Mul(t_matrix3::translation(x, 0), base);
        GetGlyphPath(sink, text[i], &gm);
        x += std::floor(advance(text[i]) + 0.5f);
    }
}

vec2f* FontBase::MeasureText(vec2f* out, const object&, const char16_t* text, int count) {
    float w = 0;
    for (int i = 0; i < count; ++i) w += std::floor(advance(text[i]) + 0.5f);
    out->x = w;
    out->y = std::ceil(ascent_ + descent_);
    return out;
}

bool FontBase::IsCached(char16_t c) const {
    const auto& page = pages_[c >> 8];
    return page && page[c & 255];
}

void FontBase::unlink(Glyph* g) {
    (g->prev ? g->prev->next : lru_) = g->next;
    (g->next ? g->next->prev : mru_) = g->prev;
    g->prev = g->next = nullptr;
}

void FontBase::push_mru(Glyph* g) {
    g->prev = mru_;
    g->next = nullptr;
    (mru_ ? mru_->next : lru_) = g;
    mru_ = g;
}

void FontBase::evict(Glyph* g) {
    unlink(g);
    pages_[g->c >> 8][g->c & 255] = nullptr;
    cache_bytes_ -= size_t(g->w) * size_t(g->h);
    delete g;
}

void FontBase::build_mask(Glyph* g) {
    path_->Clear();
    const t_matrix3 id = t_matrix3::identity();
    if (!GetGlyphPath(path_, g->c, &id)) return;
    outline_->Clear();
    to_outline_p_->Convert(outline_obj_, path_->GetInfo(), fill_gen_, &id);
    OutlineInfo info;
    if (!outline_->GetInfo(&info)) return;
    const int x0 = int(std::floor(info.bbox[0])), y0 = int(std::floor(info.bbox[1]));
    const int x1 = int(std::ceil(info.bbox[2])), y1 = int(std::ceil(info.bbox[3]));
    // A degenerate or absurd outline gets no mask rather than a giant allocation.
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > 4096 || y1 - y0 > 4096) return;
    auto mask = surface_object::create<Surface>();
    const int size[2] = {x1 - x0, y1 - y0};
    if (!static_cast<Surface*>(mask.get())->CreateBuffer(size, PixelFormat::kCoverage)) return;
    const int rc[4] = {0, 0, size[0], size[1]};
    cellmap_->Reset(rc);
    const t_matrix3 shift = t_matrix3::translation(float(-x0), float(-y0));
    cellmap_->AddOutline(outline_, &shift);
    cellmap_->Finish();
    renderer_->Render(mask, cellmap_obj_, nullptr, 256);
    int mstride = 0;
    const uint8_t* mbits = mask->GetSourceBits(&mstride);
    g->rows.resize(size_t(size[1]));
    for (int y = 0; y < size[1]; ++y) {
        const uint8_t* r = mbits + intptr_t(y) * mstride;
        int a = 0, b = size[0];
        while (a < b && r[a] == 0) ++a;
        while (b > a && r[b - 1] == 0) --b;
        g->rows[size_t(y)] = {uint16_t(a), uint16_t(b)};
    }
    g->mask = mask;
    g->ox = x0;
    g->oy = y0;
    g->w = size[0];
    g->h = size[1];
    ++masks_built_;
}

FontBase::Glyph* FontBase::glyph(char16_t c) {
    auto& page = pages_[c >> 8];
    if (!page) {
        page.reset(new Glyph*[256]);
        std::fill_n(page.get(), 256, nullptr);
    }
    Glyph*& slot = page[c & 255];
    if (slot) {
        unlink(slot);
        push_mru(slot);
        return slot;
    }
    Glyph* g = new Glyph;
    g->c = c;
    build_mask(g);
    slot = g;
    push_mru(g);
    cache_bytes_ += size_t(g->w) * size_t(g->h);
    while (cache_bytes_ > kCacheBudget && lru_ != g) evict(lru_);
    return g;
}

void FontBase::DrawText(const object& surface, const char16_t* text, int count, const vec2f* pos,
                        const rgba* colour, const float clip[4]) {
    surface_object surf(surface);
    if (!surf || !source_ || count <= 0 || !text || !pos || !colour) return;
    if (!std::isfinite(pos->x) || !std::isfinite(pos->y)) return;
    rect area;
    surf->GetDestRect(area);
    if (clip) {
        // A clip edge at ±infinity leaves that side open; a NaN clip admits nothing.
        for (int i = 0; i < 4; ++i)
            if (std::isnan(clip[i])) return;
        auto edge = [](float v) {
            return int(std::clamp(std::floor(double(v) + 0.5), -1073741824.0, 1073741824.0));
        };
        area = Intersect(area, {edge(clip[0]), edge(clip[1]), edge(clip[2]), edge(clip[3])});
    }
    if (area.empty()) return;
    // Positions far outside any surface draw nothing; the clamp keeps the pen in int range.
    if (std::fabs(pos->x) > 1e8f || std::fabs(pos->y) > 1e8f) return;
    int penx = int(std::floor(pos->x + 0.5f));
    const int peny = int(std::floor(pos->y + 0.5f));
    const int height = int(std::ceil(ascent_ + descent_));
    if (peny + height <= area.y0 || peny - height >= area.y1) return;
    int stride = 0;
    uint8_t* bits = surf->GetBits(&stride);
    if (!bits) return;
    const PixelFormat fmt = surf->Format();
    const int bpp = BytesPerPixel(fmt);
    IBlender* blend = over_;
    const bool opaque = colour->a == 255;
    for (int i = 0; i < count && penx < area.x1; ++i) {
        const int adv = int(std::floor(advance(text[i]) + 0.5f));
        Glyph* g = glyph(text[i]);
        if (g->mask) {
            const rect cell{penx + g->ox, peny + g->oy, penx + g->ox + g->w, peny + g->oy + g->h};
            const rect vis = Intersect(cell, area);
            if (!vis.empty()) {
                int mstride = 0;
                const uint8_t* mbits = g->mask->GetSourceBits(&mstride);
                for (int y = vis.y0; y < vis.y1; ++y) {
                    const auto [first, last] = g->rows[size_t(y - cell.y0)];
                    const int x0 = std::max(vis.x0, cell.x0 + first);
                    const int x1 = std::min(vis.x1, cell.x0 + last);
                    if (x0 >= x1) continue;
                    const uint8_t* src = mbits + intptr_t(y - cell.y0) * mstride + (x0 - cell.x0);
                    uint8_t* dst = bits + intptr_t(y) * stride + intptr_t(x0) * bpp;
                    // With an opaque colour, source-over of the mask tinted by the colour is
                    // the colour with its alpha replaced by the mask. The per-pixel-alpha fill
                    // computes that in another order (within 1 level of the mask blend) and has
                    // a vector form, which the mask blend lacks: about four times faster.
                    if (opaque)
                        blend->FillSpanAlpha(fmt, dst, x1 - x0, colour, src);
                    else
                        blend->BlendSpan(fmt, dst, PixelFormat::kCoverage, src, x1 - x0, colour,
                                         255);
                }
            }
        }
        penx += adv;
    }
}

void* Font::query_interface(const iid& id) noexcept {
    if (id == IFont_IID::get()) return static_cast<IFont*>(this);
    if (id == IFontPlatform_IID::get()) return static_cast<IFontPlatform*>(this);
    return object_base::query_interface(id);
}

void FontManagerBase::enumerate() {
    if (enumerated_) return;
    enumerated_ = true;
    for (const platform::FamilyInfo& f : platform::EnumerateFamilies()) {
        FontsetInfoEx e;
        e.info.flags = f.outline ? 2 : 1;
        e.info.pitch = f.fixed_pitch ? 1 : 2;
        e.info.face = f.face;
        e.info.charsetKey = f.charset == 0     ? kCharsetLatin
                            : f.charset == 128 ? kCharsetJapanese
                                               : kCharsetOther;
        e.desc.face = f.face.substr(0, 31);
        e.desc.charset = f.charset;
        e.desc.height = 10;
        list_.push_back(std::move(e));
    }
}

bool FontManagerBase::GetDefault(FontsetInfo* out) {
    enumerate();
    if (default_ < 0) {
        const std::u16string face = platform::DefaultFace();
        default_ = 0;
        for (size_t i = 0; i < list_.size(); ++i)
            if (list_[i].info.face == face) {
                default_ = int(i);
                break;
            }
    }
    if (list_.empty()) {
        *out = FontsetInfo{};
        return false;
    }
    *out = list_[size_t(default_)].info;
    return true;
}

int FontManagerBase::GetCount() {
    enumerate();
    return int(list_.size());
}

bool FontManagerBase::Get(FontsetInfo* out, int index) {
    enumerate();
    if (index < 0 || size_t(index) >= list_.size()) return false;
    *out = list_[size_t(index)].info;
    return true;
}

bool FontManagerBase::GetDescription(platform::FontDescription* out, int index) {
    enumerate();
    if (index < 0 || size_t(index) >= list_.size()) return false;
    *out = list_[size_t(index)].desc;
    return true;
}

void* FontManager::query_interface(const iid& id) noexcept {
    if (id == IFontManager_IID::get()) return static_cast<IFontManager*>(this);
    return object_base::query_interface(id);
}

font_object MakeFont(const char16_t* face, const vec2f* size, int italic) {
    std::u16string name;
    if (face) {
        name = face;
    } else {
        // The default face is a process-wide fact; one enumeration answers it for good.
        static const std::u16string def = [] {
            FontManagerBase mgr;
            FontsetInfo info;
            mgr.GetDefault(&info);
            return info.face;
        }();
        name = def;
    }
    auto f = font_object::create<Font>();
    if (!f->Create(size, &name, kCharsetLatin, 400, italic, kQualityDefault)) return {};
    return f;
}

}  // namespace korvel
