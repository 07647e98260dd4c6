// Graphics: the drawing context. One object through which application code fills and
// strokes shapes, draws images and text and sets up clipping, paints and pens on a target
// surface. It owns one instance of every pipeline stage and reconfigures it per call; all
// drawing state lives in a stack of state records.
//
// Coordinates are device pixels of the current viewport (x right, y down). Geometry arguments
// come with a matrix that maps them to device space; strokes take a second "outline matrix"
// that transforms the finished stroke (and with it the width).
//
// The context is also a paint (IPaint, through IGraphics) and a texture (ITexture, a second
// face): what was drawn into one context can be sampled when drawing into another, at the image
// quality and wrap mode set here.
#pragma once

#include <vector>

#include "base/object.h"
#include "render/blender.h"
#include "render/edgemap_outline.h"
#include "render/edgemap_polygon.h"
#include "render/font.h"
#include "render/outline.h"
#include "render/outline_gen.h"
#include "render/paint.h"
#include "render/path.h"
#include "render/path_to_edgemap.h"
#include "render/path_to_outline.h"
#include "render/renderer.h"
#include "render/stroke.h"
#include "render/surface.h"

namespace korvel {

// Which points a fill covers: winding number not zero, or odd.
enum class FillRule : int { kNonZero = 0, kEvenOdd = 1 };
// Anti-aliasing: 2^value sub-scanlines per pixel row, the shift the edge maps are built with.
enum class Antialias : int { kNone = 0, kRows2 = 1, kRows4 = 2, kRows8 = 3, kRows16 = 4 };
static_assert(static_cast<int>(Antialias::kRows16) == kMaxSubsample);

class IGraphics : public IPaint {
public:
    // Target and sampling.
    virtual void SetSurface(const object& surface) = 0;
    virtual void ResetSurface() = 0;
    virtual object GetSurface() = 0;
    virtual void GetSize(int out[2]) = 0;
    virtual void SetImageQuality(ImageQuality q) = 0;
    virtual ImageQuality GetImageQuality() = 0;
    virtual void SetWrap(WrapMode wrap) = 0;
    virtual WrapMode GetWrap() = 0;
    // State stack.
    virtual int PushState() = 0;
    virtual bool RestoreState(int depth) = 0;
    virtual bool PopState() = 0;
    virtual void SetViewport(const int rect[4]) = 0;
    virtual void GetViewport(int out[4]) = 0;
    virtual void ClipPath(IPathLogicInfo* path, const t_matrix3* m) = 0;
    virtual void ResetClipPath() = 0;
    virtual void SetAlpha(int alpha) = 0;
    virtual int GetAlpha() = 0;
    virtual void SetBlender(const object& blender) = 0;
    virtual void ResetBlender() = 0;
    virtual void SetPaint(const object& paint) = 0;
    virtual void ResetPaint() = 0;
    virtual void SetPen(const object& pen) = 0;
    virtual void ResetPen() = 0;
    virtual void SetPenPaint(const object& paint) = 0;
    virtual void ResetPenPaint() = 0;
    virtual void SetFillRule(FillRule rule) = 0;
    virtual FillRule GetFillRule() = 0;
    virtual void SetAntialias(Antialias aa) = 0;
    virtual Antialias GetAntialias() = 0;
    virtual void SetPenWidth(float w) = 0;
    virtual float GetPenWidth() = 0;
    virtual void SetPenClose(bool close) = 0;
    virtual bool GetPenClose() = 0;
    // Fills.
    virtual void FillPolygon(int count, const vec2f* pts, const t_matrix3* m) = 0;
    virtual void FillBezierQ(int count, const vec2f* pts, const t_matrix3* m) = 0;
    virtual void FillBezierC(int count, const vec2f* pts, const t_matrix3* m) = 0;
    virtual void FillArcSweep(const vec2f* start, float rx, float ry, float rotation, bool largeArc,
                              bool sweep, const vec2f* end, const t_matrix3* m) = 0;
    virtual void FillArcAngle(vec2f* endOut, const vec2f* start, const vec2f* centre, float ratio,
                              float sweep, const t_matrix3* m) = 0;
    virtual void FillEllipse(const vec2f* centre, float rx, float ry, const t_matrix3* m) = 0;
    virtual void FillRect(const float rect[4], const t_matrix3* m) = 0;
    virtual void FillPath(IPathLogicInfo* path, const t_matrix3* m) = 0;
    // Strokes.
    virtual void DrawPolyline(int count, const vec2f* pts, const t_matrix3* m,
                              const t_matrix3* om) = 0;
    virtual void DrawBezierQ(int count, const vec2f* pts, const t_matrix3* m,
                             const t_matrix3* om) = 0;
    virtual void DrawBezierC(int count, const vec2f* pts, const t_matrix3* m,
                             const t_matrix3* om) = 0;
    virtual void DrawArcSweep(const vec2f* start, float rx, float ry, float rotation, bool largeArc,
                              bool sweep, const vec2f* end, const t_matrix3* m,
                              const t_matrix3* om) = 0;
    virtual void DrawArcAngle(vec2f* endOut, const vec2f* start, const vec2f* centre, float ratio,
                              float sweep, const t_matrix3* m, const t_matrix3* om) = 0;
    virtual void DrawEllipse(const vec2f* centre, float rx, float ry, const t_matrix3* m,
                             const t_matrix3* om) = 0;
    virtual void DrawRect(const float rect[4], const t_matrix3* m, const t_matrix3* om) = 0;
    virtual void DrawPath(IPathLogicInfo* path, const t_matrix3* m, const t_matrix3* om) = 0;
    // Images.
    virtual void FillPolygonTexture(int count, const vec2f* pts, const vec2f* texcoords,
                                    const t_matrix3* m, const object& texture) = 0;
    // Text.
    virtual void SetFont(const object& font) = 0;
    virtual void ResetFont() = 0;
    virtual void SetTextAlign(int horizontal, int vertical) = 0;
    virtual void GetTextAlign(int* horizontal, int* vertical) = 0;
    virtual void MeasureText(float out[4], const char16_t* text, int count, const vec2f* pos) = 0;
    virtual void DrawText(const char16_t* text, int count, const vec2f* pos, const rgba* colour,
                          const float clip[4]) = 0;
    virtual void DrawImage(const vec2f* pos, const object& texture, const vec2f* hotspot) = 0;
    virtual void DrawImageMesh(int count, const vec2f* pts, const vec2f* imagePts,
                               const t_matrix3* m, const t_matrix3* imageMatrix,
                               const object& texture) = 0;

protected:
    ~IGraphics() = default;
};

KORVEL_DECLARE_IID(IGraphics_IID, 0x52454e44, 0x47524150, 0, 1);

using graphics_object = iface_object<IGraphics, IGraphics_IID>;

// One record of the state stack. Pushing copies the record; referenced objects are shared and
// never changed in place (a new clip path is a new object), so popping restores them exactly.
struct GraphicsState {
    bool viewport_on = false;
    int viewport[4] = {0, 0, 0, 0};
    int alpha = 255;
    object clip_path;  // PathLogic, device space
    object clip_map;   // EdgemapOutline built from clip_path; empty until needed
    Antialias antialias = Antialias::kRows4;
    FillRule fill_rule = FillRule::kNonZero;
    float pen_width = 1.0f;
    bool pen_close = false;
    object paint, pen, pen_paint, blender, font;
    int halign = 0, valign = 0;
};

// The layout record of one line of text.
struct TextLine {
    const char16_t* text;
    int length;
    float width, height;
};

class GraphicsBase : public IGraphics {
public:
    GraphicsBase();
    virtual ~GraphicsBase() = default;

    // IPaint face.
    int GetKind() override { return 1; }
    void GetColor(rgba* out) override { *out = {255, 255, 255, 255}; }
    PixelFormat GetFormat() override;
    bool BeginSpan() override;
    void GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) override;
    void EndSpan() override {}

    void SetSurface(const object& surface) override;
    void ResetSurface() override;
    object GetSurface() override { return target_; }
    void GetSize(int out[2]) override;
    void SetImageQuality(ImageQuality q) override { quality_ = q; }
    ImageQuality GetImageQuality() override { return quality_; }
    void SetWrap(WrapMode wrap) override { wrap_ = wrap; }
    WrapMode GetWrap() override { return wrap_; }
    int PushState() override;
    bool RestoreState(int depth) override;
    bool PopState() override;
    void SetViewport(const int rect[4]) override;
    void GetViewport(int out[4]) override;
    void ClipPath(IPathLogicInfo* path, const t_matrix3* m) override;
    void ResetClipPath() override;
    void SetAlpha(int alpha) override { top().alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha; }
    int GetAlpha() override { return top().alpha; }
    void SetBlender(const object& b) override;
    void ResetBlender() override { top().blender.reset(); }
    void SetPaint(const object& p) override;
    void ResetPaint() override { top().paint.reset(); }
    void SetPen(const object& p) override;
    void ResetPen() override { top().pen.reset(); }
    void SetPenPaint(const object& p) override;
    void ResetPenPaint() override { top().pen_paint.reset(); }
    void SetFillRule(FillRule rule) override { top().fill_rule = rule; }
    FillRule GetFillRule() override { return top().fill_rule; }
    void SetAntialias(Antialias aa) override;
    Antialias GetAntialias() override { return top().antialias; }
    void SetPenWidth(float w) override { top().pen_width = w; }
    float GetPenWidth() override { return top().pen_width; }
    void SetPenClose(bool c) override { top().pen_close = c; }
    bool GetPenClose() override { return top().pen_close; }

    void FillPolygon(int count, const vec2f* pts, const t_matrix3* m) override;
    void FillBezierQ(int count, const vec2f* pts, const t_matrix3* m) override;
    void FillBezierC(int count, const vec2f* pts, const t_matrix3* m) override;
    void FillArcSweep(const vec2f* start, float rx, float ry, float rotation, bool largeArc,
                      bool sweep, const vec2f* end, const t_matrix3* m) override;
    void FillArcAngle(vec2f* endOut, const vec2f* start, const vec2f* centre, float ratio,
                      float sweep, const t_matrix3* m) override;
    void FillEllipse(const vec2f* centre, float rx, float ry, const t_matrix3* m) override;
    void FillRect(const float rect[4], const t_matrix3* m) override;
    void FillPath(IPathLogicInfo* path, const t_matrix3* m) override;
    void DrawPolyline(int count, const vec2f* pts, const t_matrix3* m,
                      const t_matrix3* om) override;
    void DrawBezierQ(int count, const vec2f* pts, const t_matrix3* m, const t_matrix3* om) override;
    void DrawBezierC(int count, const vec2f* pts, const t_matrix3* m, const t_matrix3* om) override;
    void DrawArcSweep(const vec2f* start, float rx, float ry, float rotation, bool largeArc,
                      bool sweep, const vec2f* end, const t_matrix3* m,
                      const t_matrix3* om) override;
    void DrawArcAngle(vec2f* endOut, const vec2f* start, const vec2f* centre, float ratio,
                      float sweep, const t_matrix3* m, const t_matrix3* om) override;
    void DrawEllipse(const vec2f* centre, float rx, float ry, const t_matrix3* m,
                     const t_matrix3* om) override;
    void DrawRect(const float rect[4], const t_matrix3* m, const t_matrix3* om) override;
    void DrawPath(IPathLogicInfo* path, const t_matrix3* m, const t_matrix3* om) override;
    void FillPolygonTexture(int count, const vec2f* pts, const vec2f* texcoords, const t_matrix3* m,
                            const object& texture) override;
    void SetFont(const object& font) override;
    void ResetFont() override { top().font.reset(); }
    void SetTextAlign(int h, int v) override;
    void GetTextAlign(int* h, int* v) override;
    void MeasureText(float out[4], const char16_t* text, int count, const vec2f* pos) override;
    void DrawText(const char16_t* text, int count, const vec2f* pos, const rgba* colour,
                  const float clip[4]) override;
    void DrawImage(const vec2f* pos, const object& texture, const vec2f* hotspot) override;
    void DrawImageMesh(int count, const vec2f* pts, const vec2f* imagePts, const t_matrix3* m,
                       const t_matrix3* imageMatrix, const object& texture) override;

    int Depth() const { return int(stack_.size()); }
    // The default font (created on first use), for callers that measure without drawing.
    IFont* CurrentFont();

protected:
    // The ITexture face: samples the target with from/to already in whole-image units.
    class TextureFace final : public ITexture {
    public:
        explicit TextureFace(GraphicsBase* g) : g_(g) {}
        void GetSize(int out[2]) override;
        void GetResolution(float out[2]) override;
        int GetKind() override { return 1; }
        void GetColor(rgba* out) override { *out = {255, 255, 255, 255}; }
        PixelFormat GetFormat() override { return g_->GetFormat(); }
        bool IsReady() override { return g_->BeginSpan(); }
        void GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) override {
            g_->sample(buffer, count, *from, *to);
        }
        void EndSpan() override {}

    private:
        GraphicsBase* g_;
    };
    ITexture* texture_face() { return &texture_face_; }

private:
    GraphicsState& top() { return stack_.back(); }
    // The state's anti-aliasing as the edge maps take it.
    int subsample() { return static_cast<int>(top().antialias); }
    void reset_stack();
    void apply_viewport();
    void viewport_rect(int out[4]);
    void drop_clip_map() { top().clip_map.reset(); }
    EdgemapOutline* clip_map();
    object fill_paint();
    object pen_paint();
    object blender();
    // The state's pen (or the default) set up for a stroke under outline matrix om.
    object pen_for(const t_matrix3* om);
    // Streams geometry (start point, then `body`'s segment calls) into the scratch outline.
    template <class F>
    void build(const object& gen, const vec2f* start, const t_matrix3* m, bool closed, F&& body);
    template <class F>
    void fill(const vec2f* start, const t_matrix3* m, F&& body);
    template <class F>
    void stroke(const vec2f* start, const t_matrix3* m, const t_matrix3* om, bool closed, F&& body);
    void render_outline(const object& paint, FillRule rule, const t_matrix3* om);
    // Clips the finished scratch map and renders it with paint over the viewport.
    void render_map(const object& paint);
    // Axis-aligned textured rectangle without an edge map.
    void texture_rect(const vec2f* corners, const vec2f* uv, ITexture* tex);
    // An image drawn 1:1 at whole pixels: its rows are blended as they are, without sampling.
    // False (nothing drawn) when the texture or the mapping is anything else.
    bool image_rect(const vec2f* corners, const vec2f* uv, const object& texture);
    bool fast_rect(int count, const vec2f* pts, const t_matrix3* m, rect& out);
    void fill_rect_rows(const rect& r, const object& paint);
    template <class Span>
    void blend_rows(const rect& r, const rgba* solid, PixelFormat spanFormat, Span&& span);
    void layout(const char16_t* text, int count, float& width, float& height);
    void sample(void* buffer, int count, vec2f from, vec2f to);

    surface_object target_;
    object viewport_obj_;
    SurfaceViewport* viewport_;
    std::vector<GraphicsState> stack_;
    ImageQuality quality_ = ImageQuality::kSmooth;
    WrapMode wrap_ = WrapMode::kRepeat;

    // Working objects, reused by every call.
    object edgemap_, polymap_, renderer_outline_obj_, renderer_polygon_obj_, fill_gen_,
        seg_to_outline_, outline_obj_, scratch_;
    EdgemapOutline* map_;
    EdgemapPolygon* poly_;
    RendererOutline* renderer_outline_;
    RendererPolygon* renderer_polygon_;
    PathSegmentToOutline* seg_;
    Outline* outline_;
    PathToEdgemapBase path_to_edgemap_;
    std::vector<TextLine> lines_;
    std::vector<uint8_t> span_buffer_;
    // Defaults, created on first use.
    object default_paint_, default_pen_paint_, default_pen_, default_blender_, default_font_;
    TextureFace texture_face_{this};
};

class Graphics final : public GraphicsBase, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
};

}  // namespace korvel
