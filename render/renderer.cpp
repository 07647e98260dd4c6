#include "render/renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korvel {

namespace {

// The box around rects[0, count), count >= 1.
rect BoundsOf(const int rects[][4], int count) {
    rect area{rects[0][0], rects[0][1], rects[0][2], rects[0][3]};
    for (int i = 1; i < count; ++i) {
        area.x0 = std::min(area.x0, rects[i][0]);
        area.y0 = std::min(area.y0, rects[i][1]);
        area.x1 = std::max(area.x1, rects[i][2]);
        area.y1 = std::max(area.y1, rects[i][3]);
    }
    return area;
}

}  // namespace

const uint16_t* IdentityCoverageTable() {
    static const auto table = [] {
        static uint16_t t[257];
        for (int i = 0; i <= 256; ++i) t[i] = uint16_t(i);
        return t;
    }();
    return table;
}

RendererBase::RendererBase() { blender_ = blender_object::create<BlenderOverlap>(); }

const uint16_t* RendererBase::table() { return IdentityCoverageTable(); }

bool RendererBase::begin_paint(PixelFormat dstFormat) {
    if (!paint_ || !blender_) return false;
    dst_format_ = dstFormat;
    dst_bpp_ = BytesPerPixel(dstFormat);
    if (dst_bpp_ == 0) return false;
    kind_ = paint_->GetKind();
    if (kind_ == 0) {
        paint_->GetColor(&colour_);
        return true;
    }
    if (kind_ == 1) {
        src_format_ = paint_->GetFormat();
        if (BytesPerPixel(src_format_) == 0) return false;
        return paint_->BeginSpan();
    }
    return false;
}

void RendererBase::end_paint() {
    if (kind_ == 1) paint_->EndSpan();
    kind_ = -1;
}

void RendererBase::paint_run(uint8_t* row, int y, int x0, int x1, int cov) {
    if (cov <= 0 || x1 <= x0) return;
    uint8_t* dst = row + intptr_t(x0) * dst_bpp_;
    const int n = x1 - x0;
    if (kind_ == 0) {
        rgba c = colour_;
        c.a = uint8_t(cov * colour_.a / 255);
        if (c.a == 0) return;
        blender_->FillSpan(dst_format_, dst, n, &c);
        return;
    }
    const size_t need = size_t(n) * size_t(BytesPerPixel(src_format_));
    if (buffer_.size() < need) buffer_.resize(need);
    const vec2f from{float(x0), float(y) + 0.5f}, to{float(x1), float(y) + 0.5f};
    paint_->GetSpan(buffer_.data(), n, &from, &to);
    blender_->BlendSpan(dst_format_, dst, src_format_, buffer_.data(), n, &kNoTint, cov);
}

// ---- RendererOutline -----------------------------------------------------------------------

void* RendererOutline::query_interface(const iid& id) noexcept {
    if (id == IRendererOutline_IID::get()) return static_cast<IRendererOutline*>(this);
    return object_base::query_interface(id);
}

// Merges the row's 2^s toggle lists into cells keyed by pixel column: an enter at x adds +1 to
// the count of column x >> 8 and −(x & 255) to its area, a leave −1 and +(x & 255). Walking the
// cells with the running count n (sub-scanlines inside after the column), the cell's pixel gets
// (n·256 + area) >> s and the pixels up to the next cell n << (8 − s).
void RendererOutline::build_row(const EdgemapOutlineInfo& info, int y, int alpha, int ax0,
                                int ax1) {
    const int s = info.s;
    const int sub = 1 << s;
    cells_.clear();
    Crossing* const* heads = info.heads + (size_t(y - info.y0) << s);
    for (int j = 0; j < sub; ++j)
        for (const Crossing* c = heads[j]; c; c = c->next) {
            const int f = c->x & 255;
            cells_.emplace_back(c->x >> 8, c->winding > 0 ? (1 << 16) - f : -(1 << 16) + f);
        }
    std::sort(cells_.begin(), cells_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const uint16_t* tab = table();
    auto byte_of = [&](int raw) -> uint8_t {
        raw = std::clamp(raw, 0, 256);
        if (s == 0) return tab[raw] < 128 ? 0 : uint8_t(alpha);
        return uint8_t((tab[raw] * alpha) >> 8);
    };
    int n = 0;
    for (size_t i = 0; i < cells_.size();) {
        const int col = cells_[i].first;
        int dn = 0, area = 0;
        for (; i < cells_.size() && cells_[i].first == col; ++i) {
            // Each entry packs ±1 in the high part and the signed area in the low 16 bits.
            const int v = cells_[i].second;
            const int cnt = v > 0 ? 1 : -1;
            dn += cnt;
            area += v - cnt * (1 << 16);
        }
        n += dn;
        const int raw = (n * 256 + area) >> s;
        if (col >= ax0 && col < ax1) {
            const uint8_t b = byte_of(raw);
            if (b) spans_.push_back({col, col + 1, b});
        }
        if (n != 0 && i < cells_.size()) {
            const int nx = cells_[i].first;
            const int a = std::max(col + 1, ax0), e = std::min(nx, ax1);
            if (a < e) {
                const uint8_t b = byte_of(n << (8 - s));
                if (b) spans_.push_back({a, e, b});
            }
        }
    }
}

void RendererOutline::Render(const object& surface, const object& edgemap, const int rects[][4],
                             int rectCount, int alpha) {
    rows_built_ = 0;
    surface_object surf(surface);
    iface_object<IEdgemapOutlineInfo, IEdgemapOutlineInfo_IID> map(edgemap);
    if (!surf || !map || rectCount < 1 || !rects) return;
    alpha = std::clamp(alpha, 0, 255);
    const EdgemapOutlineInfo* info = map->GetInfo();
    if (!info->heads) return;
    rect area = BoundsOf(rects, rectCount);
    rect dest;
    surf->GetDestRect(dest);
    area = Intersect(Intersect(area, {info->x0, info->y0, info->x1, info->y1}), dest);
    if (area.empty()) return;
    int stride = 0;
    uint8_t* bits = surf->GetBits(&stride);
    if (!bits) return;
    if (!begin_paint(surf->Format())) return;
    const int h = area.y1 - area.y0;
    spans_.clear();
    row_first_.assign(size_t(h), -1);
    row_end_.assign(size_t(h), -1);
    for (int r = 0; r < rectCount; ++r) {
        const rect rr = Intersect({rects[r][0], rects[r][1], rects[r][2], rects[r][3]}, area);
        if (rr.empty()) continue;
        for (int y = rr.y0; y < rr.y1; ++y) {
            const size_t ri = size_t(y - area.y0);
            if (row_first_[ri] < 0) {
                row_first_[ri] = int(spans_.size());
                build_row(*info, y, alpha, area.x0, area.x1);
                row_end_[ri] = int(spans_.size());
                ++rows_built_;
            }
            uint8_t* row =
                reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(bits) + intptr_t(y) * stride);
            for (int i = row_first_[ri]; i < row_end_[ri]; ++i) {
                const Span& sp = spans_[size_t(i)];
                paint_run(row, y, std::max(sp.x0, rr.x0), std::min(sp.x1, rr.x1), sp.coverage);
            }
        }
    }
    end_paint();
}

// ---- RendererCell --------------------------------------------------------------------------

void* RendererCell::query_interface(const iid& id) noexcept {
    if (id == IRendererCell_IID::get()) return static_cast<IRendererCell*>(this);
    return object_base::query_interface(id);
}

int RendererCell::Render(const object& surface, const object& cellmap, const int* rc, int alpha) {
    // The caller's holders keep both objects alive for the call: plain interface pointers
    // spare the reference counting (this runs once per shape).
    if (!surface || !cellmap) return 0;
    auto* surf = InterfaceOf<ISurface, ISurface_IID>(surface);
    auto* map = InterfaceOf<IEdgemapCellInfo, IEdgemapCellInfo_IID>(cellmap);
    if (!surf || !map) return 0;
    EdgemapCellInfo info;
    if (!map->GetInfo(&info)) return 0;
    alpha = std::clamp(alpha, 0, 256);
    rect area;
    surf->GetDestRect(area);
    area = Intersect(area, {info.x0, info.y0, info.x1, info.y1});
    if (rc) area = Intersect(area, {rc[0], rc[1], rc[2], rc[3]});
    area = Intersect(area, {area.x0, info.cy0, area.x1, info.cy1});
    if (area.empty()) return 0;
    int stride = 0;
    uint8_t* bits = surf->GetBits(&stride);
    if (!bits) return 0;
    if (!begin_paint(surf->Format())) return 0;
    const int painted = kind_ == 0 ? render_solid(info, area, bits, stride, alpha)
                                   : render_general(info, area, bits, stride, alpha);
    end_paint();
    return painted;
}

// Walks the cells of each row with the running cover sum F: a cell's pixel gets
// |F·256 − area/2| / 256, the pixels up to the next cell min(|F|, 256). A callback per painted
// piece: pixel(row, y, x, byte) for cell pixels, span(row, y, x0, x1, byte) for the runs
// between cells; byte is the coverage after the table and the call's alpha (never 0).
template <class Pixel, class Span>
int RendererCell::walk_cells(const EdgemapCellInfo& info, const rect& area, uint8_t* bits,
                             int stride, int alpha, Pixel&& pixel, Span&& span) {
    const uint16_t* tab = table();
    const unsigned ualpha = unsigned(alpha);
    auto byte_of = [&](int raw) { return int(std::min(255u, (tab[raw] * ualpha) >> 8)); };
    int painted = 0;
    for (int y = area.y0; y < area.y1; ++y) {
        const int r = y - info.cy0;
        const CellEdge* c = info.cells + info.row_start[r];
        const CellEdge* e = info.cells + info.row_start[r + 1];
        if (c == e) continue;
        uint8_t* row =
            reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(bits) + intptr_t(y) * stride);
        int F = 0;
        bool any = false;
        while (c < e) {
            const int col = c->x;
            int A = 0;
            for (; c < e && c->x == col; ++c) {
                F += c->cover;
                A += c->area;
            }
            if (col >= area.x1) break;  // nothing right of the area is painted
            if (col >= area.x0) {
                int raw = std::abs(F * 256 - (A >> 1)) >> 8;
                if (raw > 256) raw = 256;
                const int b = byte_of(raw);
                if (b) {
                    any = true;
                    pixel(row, y, col, b);
                }
            }
            if (F != 0) {
                const int next = c < e ? c->x : area.x1;
                const int a = std::max(col + 1, area.x0), z = std::min(next, area.x1);
                if (a < z) {
                    const int b = byte_of(std::min(std::abs(F), 256));
                    if (b) {
                        span(row, y, a, z, b);
                        any = true;
                    }
                }
            }
        }
        painted += any;
    }
    return painted;
}

int RendererCell::render_general(const EdgemapCellInfo& info, const rect& area, uint8_t* bits,
                                 int stride, int alpha) {
    auto run = [this](uint8_t* row, int y, int x0, int x1, int b) { paint_run(row, y, x0, x1, b); };
    return walk_cells(
        info, area, bits, stride, alpha,
        [&](uint8_t* row, int y, int x, int b) { run(row, y, x, x + 1, b); }, run);
}

// Solid colour: the alpha of a pixel is byte·A/255 (what paint_run gives a run). Adjacent
// pixels of a row, cell pixels and short runs between cells alike, gather into alpha runs
// that go to the blender together, a whole shape per call (or per kMaxRunBytes of alphas);
// only long runs take FillSpan, whose loop needs no per-pixel alpha. Every pixel is written
// as before: cell pixels whatever their alpha, runs between cells only when their alpha is not
// 0 (paint_run skips those); a run's bytes are its pixels' FillSpan bytes (the blender's
// contract), so grouping changes nothing in the result.
int RendererCell::render_solid(const EdgemapCellInfo& info, const rect& area, uint8_t* bits,
                               int stride, int alpha) {
    constexpr int kLongRun = 24;
    constexpr size_t kMaxRunBytes = 16384;
    const unsigned ca = colour_.a;
    const int bpp = dst_bpp_;
    // A run never leaves its row, so the open run adds at most a row's width past the limit;
    // 8 more bytes let short runs be written as whole words.
    const size_t width = size_t(area.x1 - area.x0);
    if (alpha_run_.size() < kMaxRunBytes + width + 8) alpha_run_.resize(kMaxRunBytes + width + 8);
    uint8_t* const abuf = alpha_run_.data();
    size_t used = 0;                  // alpha bytes in use
    size_t runStart = 0;              // the open run's first alpha byte
    const uint8_t* runRow = nullptr;  // the open run's row (null: no open run)
    int runX = 0;                     // the pixel after the open run
    runs_.clear();
    auto close_run = [&] {
        if (runRow && used > runStart)
            runs_.push_back(
                {const_cast<uint8_t*>(runRow) + intptr_t(runX - int(used - runStart)) * bpp,
                 abuf + runStart, int(used - runStart)});
        runRow = nullptr;
    };
    auto flush = [&] {
        close_run();
        if (!runs_.empty())
            blender_->FillRunsAlpha(dst_format_, runs_.data(), int(runs_.size()), &colour_);
        runs_.clear();
        used = 0;
    };
    // Appends n pixels of alpha a at x of row, continuing the open run when adjacent.
    auto append = [&](uint8_t* row, int x, int n, uint8_t a) {
        if (row != runRow || x != runX) {
            close_run();
            if (used > kMaxRunBytes) flush();
            runRow = row;
            runStart = used;
        }
        if (n == 1) {
            abuf[used] = a;
        } else {  // n < kLongRun: a few word stores (the buffer has room for the overshoot)
            const uint64_t word = a * uint64_t(0x0101010101010101);
            for (int i = 0; i < n; i += 8) std::memcpy(abuf + used + size_t(i), &word, 8);
        }
        used += size_t(n);
        runX = x + n;
    };
    const int painted = walk_cells(
        info, area, bits, stride, alpha,
        [&](uint8_t* row, int, int x, int b) {
            append(row, x, 1, uint8_t(unsigned(b) * ca / 255));
        },
        [&](uint8_t* row, int, int x0, int x1, int b) {
            const uint8_t a = uint8_t(unsigned(b) * ca / 255);
            if (a == 0) return;
            if (x1 - x0 < kLongRun) {
                append(row, x0, x1 - x0, a);
                return;
            }
            rgba c = colour_;
            c.a = a;
            blender_->FillSpan(dst_format_, row + intptr_t(x0) * bpp, x1 - x0, &c);
        });
    flush();
    return painted;
}

// ---- RendererPolygon -----------------------------------------------------------------------

void* RendererPolygon::query_interface(const iid& id) noexcept {
    if (id == IRendererPolygon_IID::get()) return static_cast<IRendererPolygon*>(this);
    return object_base::query_interface(id);
}

int RendererPolygon::Render(const object& surface, const object& polygonmap, const int rects[][4],
                            int rectCount, int alpha) {
    surface_object surf(surface);
    iface_object<IEdgemapPolygonInfo, IEdgemapPolygonInfo_IID> map(polygonmap);
    if (!surf || !map || !texture_ || !blender_ || rectCount < 1 || !rects) return 0;
    EdgemapPolygonInfo info;
    if (!map->GetInfo(&info)) return 0;
    alpha = std::clamp(alpha, 0, 255);
    rect area = BoundsOf(rects, rectCount);
    rect dest;
    surf->GetDestRect(dest);
    area = Intersect(Intersect(area, dest), {area.x0, info.min_row, area.x1, info.max_row});
    if (area.empty()) return 0;
    int stride = 0;
    uint8_t* bits = surf->GetBits(&stride);
    const PixelFormat df = surf->Format();
    const int bpp = BytesPerPixel(df);
    if (!bits || bpp == 0) return 0;
    const int kind = texture_->GetKind();
    const PixelFormat tf = texture_->GetFormat();
    if (kind == 1 && (!texture_->IsReady() || BytesPerPixel(tf) == 0)) return 0;
    rgba colour;
    texture_->GetColor(&colour);
    const int s = info.s, sub = 1 << s;
    int painted = 0;
    for (const PolygonRecord& poly : *info.polygons) {
        const int y0 = std::max(area.y0, poly.first_row), y1 = std::min(area.y1, poly.last_row);
        for (int y = y0; y < y1; ++y) {
            const size_t first = size_t(y - poly.first_row) * sub;
            const PolygonSubline* lines = poly.sub.data() + first;
            cells_.clear();
            const PolygonSubline* mid = nullptr;
            auto add = [&](const PolygonSubline& l, int j) {
                if (!(l.lx < l.rx)) return;
                // The texture runs along the row as on the middle sub-scanline; after a cut,
                // along the widest piece, as a tiny one gives an imprecise slope.
                if (!mid || (poly.cut ? l.rx - l.lx > mid->rx - mid->lx : j == sub / 2)) mid = &l;
                const int a = int(std::floor(l.lx * 256)), b = int(std::floor(l.rx * 256));
                cells_.emplace_back(a >> 8, (1 << 16) - (a & 255));
                cells_.emplace_back(b >> 8, -(1 << 16) + (b & 255));
            };
            for (int j = 0; j < sub; ++j) add(lines[j], j);
            // Pieces of spans a clip cut apart (all on the same texture mapping as the rest).
            auto piece = std::lower_bound(
                poly.extra.begin(), poly.extra.end(), int(first),
                [](const PolygonRecord::Extra& x, int index) { return x.index < index; });
            for (; piece != poly.extra.end() && piece->index < int(first) + sub; ++piece)
                add(piece->span, piece->index - int(first));
            if (!mid) continue;
            std::sort(cells_.begin(), cells_.end(),
                      [](const auto& p, const auto& q) { return p.first < q.first; });
            // Spans of constant coverage, as in RendererOutline.
            uint8_t* row =
                reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(bits) + intptr_t(y) * stride);
            const float du = (mid->ru - mid->lu) / std::max(mid->rx - mid->lx, 1e-6f);
            const float dv = (mid->rv - mid->lv) / std::max(mid->rx - mid->lx, 1e-6f);
            auto paint = [&](int x0, int x1, int raw) {
                x0 = std::max(x0, area.x0);
                x1 = std::min(x1, area.x1);
                if (x0 >= x1) return;
                const int cov =
                    (std::clamp(table()[std::clamp(raw, 0, 256)], uint16_t(0), uint16_t(256)) *
                     alpha) >>
                    8;
                if (cov <= 0) return;
                uint8_t* dst = row + intptr_t(x0) * bpp;
                if (kind == 1) {
                    const size_t need = size_t(x1 - x0) * size_t(BytesPerPixel(tf));
                    if (texels_.size() < need) texels_.resize(need);
                    const vec2f from{mid->lu + (float(x0) - mid->lx) * du,
                                     mid->lv + (float(x0) - mid->lx) * dv};
                    const vec2f to{mid->lu + (float(x1) - mid->lx) * du,
                                   mid->lv + (float(x1) - mid->lx) * dv};
                    texture_->GetSpan(texels_.data(), x1 - x0, &from, &to);
                    blender_->BlendSpan(df, dst, tf, texels_.data(), x1 - x0, &kNoTint, cov);
                } else {
                    rgba c = colour;
                    c.a = uint8_t(cov * colour.a / 255);
                    if (c.a) blender_->FillSpan(df, dst, x1 - x0, &c);
                }
            };
            int n = 0;
            for (size_t i = 0; i < cells_.size();) {
                const int col = cells_[i].first;
                int dn = 0, areaSum = 0;
                for (; i < cells_.size() && cells_[i].first == col; ++i) {
                    const int v = cells_[i].second, cnt = v > 0 ? 1 : -1;
                    dn += cnt;
                    areaSum += v - cnt * (1 << 16);
                }
                n += dn;
                paint(col, col + 1, (n * 256 + areaSum) >> s);
                if (n != 0 && i < cells_.size()) paint(col + 1, cells_[i].first, n << (8 - s));
            }
            ++painted;
        }
    }
    if (kind == 1) texture_->EndSpan();
    return painted;
}

}  // namespace korvel
