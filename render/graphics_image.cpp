// Graphics: textured polygons and images. An axis-aligned rectangle with whole-pixel
// corners and no clip path is sampled row by row; any other polygon goes to the polygon map
// and its renderer, or, with coordinates beyond what that map holds, to the general filler
// with the texture as a span paint. Meshes are cut to the image in texture space first.
#include <cmath>
#include <cstring>
#include <vector>

#include "render/graphics.h"
#include "render/graphics_p.h"

namespace korvel {

namespace {

// A texture seen as a span paint: device positions are mapped to whole-image units by an
// affine matrix before the texture samples them.
class TexturePaint final : public IPaint, public virtual object_base {
public:
    TexturePaint(const texture_object& t, const t_matrix3& m) : tex_(t), m_(m) {}
    void* query_interface(const iid& id) noexcept override {
        if (id == IPaint_IID::get()) return static_cast<IPaint*>(this);
        return object_base::query_interface(id);
    }
    int GetKind() override { return 1; }
    void GetColor(rgba* out) override { tex_->GetColor(out); }
    PixelFormat GetFormat() override { return tex_->GetFormat(); }
    bool BeginSpan() override { return tex_->IsReady(); }
    void GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) override {
        const vec2f a = m_.apply(*from), b = m_.apply(*to);
        tex_->GetSpan(buffer, count, &a, &b);
    }
    void EndSpan() override { tex_->EndSpan(); }

private:
    texture_object tex_;
    t_matrix3 m_;
};

// The affine map taking device points d[0..2] to texture points t[0..2]; false when the three
// points are collinear.
bool AffineFrom3(const vec2f d[3], const vec2f t[3], t_matrix3& out) {
    const t_matrix3 dm{{{d[1].x - d[0].x, d[2].x - d[0].x, d[0].x},
                        {d[1].y - d[0].y, d[2].y - d[0].y, d[0].y},
                        {0, 0, 1}}};
    const t_matrix3 tm{{{t[1].x - t[0].x, t[2].x - t[0].x, t[0].x},
                        {t[1].y - t[0].y, t[2].y - t[0].y, t[0].y},
                        {0, 0, 1}}};
    t_matrix3 inv;
    if (!Inverse(dm, inv)) return false;
    out = Mul(inv, tm);  // device → barycentric frame → texture
    return true;
}

}  // namespace

void GraphicsBase::texture_rect(const vec2f* q, const vec2f* uv, ITexture* tex) {
    // q and uv: top-left, top-right, bottom-right, bottom-left.
    const rect r{int(q[0].x), int(q[0].y), int(q[2].x), int(q[2].y)};
    if (tex->GetKind() == 0) {
        rgba c;
        tex->GetColor(&c);
        c.a = uint8_t(c.a * top().alpha / 255);
        blend_rows(r, &c, PixelFormat::kColor, [](int, int, uint8_t*, int) {});
        return;
    }
    if (!tex->IsReady()) return;
    const float w = float(r.x1 - r.x0), h = float(r.y1 - r.y0);
    auto at = [&](float x, float y) {
        const float s = (x - r.x0) / w, t = (y - r.y0) / h;
        const vec2f top{uv[0].x + (uv[1].x - uv[0].x) * s, uv[0].y + (uv[1].y - uv[0].y) * s};
        const vec2f bot{uv[3].x + (uv[2].x - uv[3].x) * s, uv[3].y + (uv[2].y - uv[3].y) * s};
        return vec2f{top.x + (bot.x - top.x) * t, top.y + (bot.y - top.y) * t};
    };
    blend_rows(r, nullptr, tex->GetFormat(), [&](int y, int x0, uint8_t* buf, int n) {
        const vec2f from = at(float(x0), y + 0.5f), to = at(float(x0 + n), y + 0.5f);
        tex->GetSpan(buf, n, &from, &to);
    });
    tex->EndSpan();
}

bool GraphicsBase::image_rect(const vec2f* q, const vec2f* uv, const object& texture) {
    ITextureImage* image = InterfaceOf<ITextureImage, ITextureImage_IID>(texture);
    if (!image) return false;
    t_matrix3 m;
    image->GetMatrix(m);
    const surface_source_object source(image->GetSource());
    if (!m.is_identity() || !source) return false;
    int size[2];
    source->GetSize(size);
    const rect r{int(q[0].x), int(q[0].y), int(q[2].x), int(q[2].y)};
    if (r.x1 - r.x0 != size[0] || r.y1 - r.y0 != size[1]) return false;
    const vec2f unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        if (uv[i].x != unit[i].x || uv[i].y != unit[i].y) return false;
    int stride = 0;
    const uint8_t* bits = source->GetSourceBits(&stride);
    const PixelFormat format = source->GetFormat();
    if (!bits) return false;
    // At whole pixels and 1:1, nearest sampling picks texel (x − left, y − top) exactly.
    const int bpp = BytesPerPixel(format);
    blend_rows(r, nullptr, format, [&](int y, int x0, uint8_t* buf, int n) {
        std::memcpy(buf, bits + intptr_t(y - r.y0) * stride + intptr_t(x0 - r.x0) * bpp,
                    size_t(n) * size_t(bpp));
    });
    return true;
}

void GraphicsBase::FillPolygonTexture(int count, const vec2f* pts, const vec2f* tc,
                                      const t_matrix3* m, const object& texture) {
    texture_object tex(texture);
    if (count < 3 || !pts || !tc || !tex || !BeginSpan()) return;
    rect r;
    if (fast_rect(count, pts, m, r)) {
        vec2f q[4], uv[4];
        const vec2f want[4] = {{float(r.x0), float(r.y0)},
                               {float(r.x1), float(r.y0)},
                               {float(r.x1), float(r.y1)},
                               {float(r.x0), float(r.y1)}};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i) {
                const vec2f p = m ? m->apply(pts[i]) : pts[i];
                if (p.x == want[k].x && p.y == want[k].y) q[k] = p, uv[k] = tc[i];
            }
        if (image_rect(q, uv, texture)) return;
        return texture_rect(q, uv, tex.get());
    }
    int vr[4];
    viewport_rect(vr);
    // The polygon map is only given coordinates it can hold in its fixed-point units; anything
    // beyond (non-finite, or farther out than any map reaches) takes the general filler below,
    // which drops non-finite edges and clips huge ones in double precision.
    bool tame = true;
    for (int i = 0; i < count && tame; ++i) {
        const vec2f d = m ? m->apply(pts[i]) : pts[i];
        tame = std::fabs(d.x) <= float(kMaxMapCoord) && std::fabs(d.y) <= float(kMaxMapCoord);
    }
    if (tame) {
        poly_->Reset(subsample(), vr);
        poly_->AddPolygon(count, pts, tc, m);
        if (top().clip_path) {
            EdgemapOutline* clip = clip_map();
            if (!clip) return;
            poly_->Combine(0, clip);  // keep what lies inside the clip
        }
        renderer_polygon_->SetTexture(texture);
        renderer_polygon_->SetBlender(blender());
        const int rects[1][4] = {{vr[0], vr[1], vr[2], vr[3]}};
        renderer_polygon_->Render(viewport_obj_, polymap_, rects, 1, top().alpha);
        return;
    }
    // From far away: the general filler with the texture as an affine span paint.
    object paint;
    if (tex->GetKind() == 0) {
        rgba c;
        tex->GetColor(&c);
        paint = make_object<PaintSolidColor>(c);
    } else {
        // The map is fixed by any three corners that span an area.
        t_matrix3 a;
        bool found = false;
        for (int i = 1; i + 1 < count && !found; ++i)
            for (int j = i + 1; j < count && !found; ++j) {
                const vec2f d[3] = {m ? m->apply(pts[0]) : pts[0], m ? m->apply(pts[i]) : pts[i],
                                    m ? m->apply(pts[j]) : pts[j]};
                const vec2f t[3] = {tc[0], tc[i], tc[j]};
                found = AffineFrom3(d, t, a);
            }
        if (!found) return;
        paint = make_object<TexturePaint>(tex, a);
    }
    outline_gen_object(fill_gen_)->SetPrecision(1.0f);
    build(fill_gen_, &pts[0], m, true, [&](IPathTo* p) { p->Lines(count - 1, pts + 1); });
    render_outline(paint, FillRule::kNonZero, nullptr);
}

void GraphicsBase::DrawImage(const vec2f* pos, const object& texture, const vec2f* hotspot) {
    texture_object tex(texture);
    if (!tex || !pos) return;
    int size[2];
    tex->GetSize(size);
    if (size[0] <= 0 || size[1] <= 0) return;
    const vec2f o{pos->x - (hotspot ? hotspot->x : 0), pos->y - (hotspot ? hotspot->y : 0)};
    const float w = float(size[0]), h = float(size[1]);
    const vec2f pts[4] = {{o.x, o.y}, {o.x + w, o.y}, {o.x + w, o.y + h}, {o.x, o.y + h}};
    static const vec2f uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const t_matrix3 id = t_matrix3::identity();
    FillPolygonTexture(4, pts, uv, &id, texture);
}

void GraphicsBase::DrawImageMesh(int count, const vec2f* pts, const vec2f* imagePts,
                                 const t_matrix3* m, const t_matrix3* imageMatrix,
                                 const object& texture) {
    texture_object tex(texture);
    if (count < 3 || !pts || !imagePts || !tex) return;
    int size[2];
    tex->GetSize(size);
    if (size[0] <= 0 || size[1] <= 0) return;
    struct V {
        vec2f p, t;
    };
    std::vector<V> poly, next;
    poly.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const vec2f ip = imageMatrix ? imageMatrix->apply(imagePts[i]) : imagePts[i];
        poly[size_t(i)] = {pts[i], {ip.x / float(size[0]), ip.y / float(size[1])}};
    }
    // Sutherland–Hodgman in texture space against 0 <= u, v <= 1.
    for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
        auto dist = [edge](const V& v) {
            switch (edge) {
                case 0:
                    return v.t.x;
                case 1:
                    return 1 - v.t.x;
                case 2:
                    return v.t.y;
                default:
                    return 1 - v.t.y;
            }
        };
        next.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const V& a = poly[i];
            const V& b = poly[(i + 1) % poly.size()];
            const float da = dist(a), db = dist(b);
            if (da >= 0) next.push_back(a);
            if ((da >= 0) != (db >= 0)) {
                const float t = da / (da - db);
                next.push_back({{a.p.x + (b.p.x - a.p.x) * t, a.p.y + (b.p.y - a.p.y) * t},
                                {a.t.x + (b.t.x - a.t.x) * t, a.t.y + (b.t.y - a.t.y) * t}});
            }
        }
        poly.swap(next);
    }
    if (poly.size() < 3) return;
    std::vector<vec2f> p(poly.size()), t(poly.size());
    for (size_t i = 0; i < poly.size(); ++i) p[i] = poly[i].p, t[i] = poly[i].t;
    FillPolygonTexture(int(p.size()), p.data(), t.data(), m, texture);
}

}  // namespace korvel
