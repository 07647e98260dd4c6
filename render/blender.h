// Blenders: composite colours or fetched pixels into destination memory.
//
// Arithmetic (both forms, bit for bit): a pixel byte v stands for v/255; a colour component or
// coverage c is first widened to 0..256 by c + c/255 and stands for w/256. The source S is
// premultiplied: format 1 as it is, format 0 as (1, r, g, b), an 8-bit mask m with tint
// (A, R, G, B) as (m·A, m·A·R, m·A·G, m·A·B), a solid colour as (A, A·R, A·G, A·B); a
// coverage below 1 scales all four components. Each result component is computed in single
// precision in 0..255 units as  v = S·255 + d·(1 − S.a)  (d the destination byte; the second
// term is absent for BlenderOnezero), then rounded by adding 0.5, clamped to 0..255 and
// truncated. Writing format 0 stores 0 in the unused byte; format 2 keeps only the alpha.
//
// Every loop exists in a portable form and an SSE2 form that performs the same float
// operations in the same order, so the two give identical bytes (the tests hold them to that).
// The form is chosen once per process (see cpu.h).
#pragma once

#include "base/object.h"
#include "render/surface.h"

namespace korvel {

// One run of IBlender::FillRunsAlpha: count pixels at dst, pixel i with alpha[i].
struct AlphaRun {
    void* dst;
    const uint8_t* alpha;
    int count;
};

class IBlender {
public:
    virtual void FillSpan(PixelFormat dstFormat, void* dst, int count, const rgba* colour) = 0;
    virtual void BlendSpan(PixelFormat dstFormat, void* dst, PixelFormat srcFormat, const void* src,
                           int count, const rgba* tint, int coverage) = 0;
    // FillSpan of `colour` on each pixel i with its alpha replaced by alpha[i], in one call:
    // exactly the bytes of count separate one-pixel FillSpan calls. Renderers use it for the
    // anti-aliased pixels along edges, where calls would otherwise be one per pixel.
    virtual void FillSpanAlpha(PixelFormat dstFormat, void* dst, int count, const rgba* colour,
                               const uint8_t* alpha) = 0;
    // FillSpanAlpha of every run, in one call; the runs never share a pixel. Renderers hand
    // over the anti-aliased pixels of a whole shape at once, so the per-call set-up of the
    // loops is paid once instead of once per row.
    virtual void FillRunsAlpha(PixelFormat dstFormat, const AlphaRun* runs, int n,
                               const rgba* colour) {
        for (int i = 0; i < n; ++i)
            FillSpanAlpha(dstFormat, runs[i].dst, runs[i].count, colour, runs[i].alpha);
    }

protected:
    ~IBlender() = default;
};

KORVEL_DECLARE_IID(IBlender_IID, 0x52454e44, 0x424c4e44, 0, 1);
using blender_object = iface_object<IBlender, IBlender_IID>;

// One implementation of the blend loops.
struct BlendLoops {
    void (*fill_over)(PixelFormat dstFormat, void* dst, int count, const rgba* colour);
    void (*blend_over)(PixelFormat dstFormat, void* dst, PixelFormat srcFormat, const void* src,
                       int count, const rgba* tint, int coverage);
    void (*fill_copy)(PixelFormat dstFormat, void* dst, int count, const rgba* colour);
    void (*blend_copy)(PixelFormat dstFormat, void* dst, PixelFormat srcFormat, const void* src,
                       int count, const rgba* tint, int coverage);
    void (*fill_over_alpha)(PixelFormat dstFormat, void* dst, int count, const rgba* colour,
                            const uint8_t* alpha);
    void (*fill_copy_alpha)(PixelFormat dstFormat, void* dst, int count, const rgba* colour,
                            const uint8_t* alpha);
    void (*fill_over_alpha_runs)(PixelFormat dstFormat, const AlphaRun* runs, int n,
                                 const rgba* colour);
    void (*fill_copy_alpha_runs)(PixelFormat dstFormat, const AlphaRun* runs, int n,
                                 const rgba* colour);
};

const BlendLoops& BlendLoopsPortable();
const BlendLoops& BlendLoopsSimd();    // the portable loops where SSE2 is not compiled in
const BlendLoops& BlendLoopsChosen();  // the process-wide choice

// 0..255 → 0..256 (only 255 becomes 256).
inline int Widen(int v) noexcept { return v + v / 255; }

// Porter–Duff source over destination.
class BlenderOverlap final : public IBlender, public virtual object_base {
public:
    BlenderOverlap() : loops_(&BlendLoopsChosen()) {}
    explicit BlenderOverlap(const BlendLoops& loops) : loops_(&loops) {}
    void* query_interface(const iid& id) noexcept override;
    void FillSpan(PixelFormat df, void* dst, int count, const rgba* c) override {
        if (count > 0) loops_->fill_over(df, dst, count, c);
    }
    void BlendSpan(PixelFormat df, void* dst, PixelFormat sf, const void* src, int count,
                   const rgba* tint, int coverage) override {
        if (count > 0) loops_->blend_over(df, dst, sf, src, count, tint, coverage);
    }
    void FillSpanAlpha(PixelFormat df, void* dst, int count, const rgba* c,
                       const uint8_t* a) override {
        if (count > 0) loops_->fill_over_alpha(df, dst, count, c, a);
    }
    void FillRunsAlpha(PixelFormat df, const AlphaRun* runs, int n, const rgba* c) override {
        if (n > 0) loops_->fill_over_alpha_runs(df, runs, n, c);
    }

private:
    const BlendLoops* loops_;
};

// Porter–Duff source: the destination is replaced (partly transparent at anti-aliased edges).
class BlenderOnezero final : public IBlender, public virtual object_base {
public:
    BlenderOnezero() : loops_(&BlendLoopsChosen()) {}
    explicit BlenderOnezero(const BlendLoops& loops) : loops_(&loops) {}
    void* query_interface(const iid& id) noexcept override;
    void FillSpan(PixelFormat df, void* dst, int count, const rgba* c) override {
        if (count > 0) loops_->fill_copy(df, dst, count, c);
    }
    void BlendSpan(PixelFormat df, void* dst, PixelFormat sf, const void* src, int count,
                   const rgba* tint, int coverage) override {
        if (count > 0) loops_->blend_copy(df, dst, sf, src, count, tint, coverage);
    }
    void FillSpanAlpha(PixelFormat df, void* dst, int count, const rgba* c,
                       const uint8_t* a) override {
        if (count > 0) loops_->fill_copy_alpha(df, dst, count, c, a);
    }
    void FillRunsAlpha(PixelFormat df, const AlphaRun* runs, int n, const rgba* c) override {
        if (n > 0) loops_->fill_copy_alpha_runs(df, runs, n, c);
    }

private:
    const BlendLoops* loops_;
};

}  // namespace korvel
