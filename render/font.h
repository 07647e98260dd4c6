// Fonts: metrics, advances, glyph outlines as paths, and whole strings drawn into a surface.
//
// Glyph shapes and metrics come from the platform font source (render/platform/); turning
// outlines into paths, rendering glyph masks, caching them and placing glyphs on the pen line
// are the engine's. Text is UTF-16 code units, one glyph per unit (no surrogate pairs).
// Positions are device pixels, y down; the y of a text position is its baseline.
//
// Pen placement rule shared by measuring and drawing: the pen starts at the rounded position
// and moves by each advance rounded to whole pixels, so MeasureText's width is exactly the
// distance DrawText moves the pen.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/object.h"
#include "render/blender.h"
#include "render/edgemap_cell.h"
#include "render/outline.h"
#include "render/outline_gen.h"
#include "render/paint.h"
#include "render/path.h"
#include "render/path_to_outline.h"
#include "render/platform/font_source.h"
#include "render/renderer.h"
#include "render/surface.h"

namespace korvel {

// Character-set keys of the interface.
enum FontCharsetKey : int { kCharsetLatin = 2, kCharsetJapanese = 3, kCharsetOther = 4 };
// Quality types: 1 is the engine's own rendering; the others ask the platform where a target
// offers a platform drawing context. No surface here offers one, so every type draws masks.
enum FontQuality : int {
    kQualityDefault = 0,
    kQualityEngine = 1,
    kQualityAntialiased = 2,
    kQualityAliased = 3,
    kQualityClearType = 4
};

class IFont {
public:
    virtual bool Create(const vec2f* size, const std::u16string* face, int charsetKey, int weight,
                        int italic, int quality) = 0;
    virtual bool SetSize(const vec2f* size) = 0;
    virtual float GetAscent() = 0;
    virtual float GetDescent() = 0;
    virtual float GetAverageWidthAt(float height) = 0;
    virtual float GetAverageWidth() = 0;
    virtual void GetAdvances(const char16_t* text, int count, float* out) = 0;
    virtual float GetHeight() = 0;
    virtual void GetKerning(const char16_t* text, int count, float* out) = 0;
    virtual void DrawText(const object& surface, const char16_t* text, int count, const vec2f* pos,
                          const rgba* colour, const float clip[4]) = 0;
    virtual vec2f* MeasureText(vec2f* out, const object& surface, const char16_t* text,
                               int count) = 0;
    virtual bool GetGlyphPath(IPathTo* sink, char16_t c, const t_matrix3* m) = 0;
    virtual void GetTextPath(IPathTo* sink, const char16_t* text, int count,
                             const t_matrix3* m) = 0;

protected:
    ~IFont() = default;
};

// The platform side of a font: the description it was made from and the font source.
class IFontPlatform : public IFont {
public:
    virtual bool CreateFromDescription(const platform::FontDescription* d) = 0;
    virtual void GetDescription(platform::FontDescription* out) = 0;
    virtual platform::FontSource* GetHandle() = 0;

protected:
    ~IFontPlatform() = default;
};

KORVEL_DECLARE_IID(IFont_IID, 0x52454e44, 0x464f4e54, 0, 1);
KORVEL_DECLARE_IID(IFontPlatform_IID, 0x52454e44, 0x464f4e54, 0, 2);

using font_object = iface_object<IFont, IFont_IID>;

class FontBase : public IFontPlatform {
public:
    static constexpr size_t kCacheBudget = 524288;  // bytes of glyph masks

    FontBase();
    ~FontBase();

    bool Create(const vec2f* size, const std::u16string* face, int charsetKey, int weight,
                int italic, int quality) override;
    bool SetSize(const vec2f* size) override;
    float GetAscent() override { return ascent_; }
    float GetDescent() override { return descent_; }
    float GetAverageWidthAt(float height) override;
    float GetAverageWidth() override { return average_; }
    void GetAdvances(const char16_t* text, int count, float* out) override;
    float GetHeight() override { return ascent_ + descent_; }
    void GetKerning(const char16_t* text, int count, float* out) override;
    void DrawText(const object& surface, const char16_t* text, int count, const vec2f* pos,
                  const rgba* colour, const float clip[4]) override;
    vec2f* MeasureText(vec2f* out, const object& surface, const char16_t* text, int count) override;
    bool GetGlyphPath(IPathTo* sink, char16_t c, const t_matrix3* m) override;
    void GetTextPath(IPathTo* sink, const char16_t* text, int count, const t_matrix3* m) override;
    bool CreateFromDescription(const platform::FontDescription* d) override;
    void GetDescription(platform::FontDescription* out) override { *out = desc_; }
    platform::FontSource* GetHandle() override { return source_.get(); }

    int QualityType() const { return quality_; }
    // Cache observation for tests: bytes held, masks built since creation.
    size_t CacheBytes() const { return cache_bytes_; }
    size_t MasksBuilt() const { return masks_built_; }
    bool IsCached(char16_t c) const;

private:
    struct Glyph {
        char16_t c = 0;
        surface_object mask;  // format 2 coverage; empty for a glyph without outline
        int ox = 0, oy = 0;   // mask origin relative to the pen
        int w = 0, h = 0;
        // Per mask row, the columns [first, last) that hold any coverage: rows are blended
        // only there (most of a small glyph's box is empty).
        std::vector<std::pair<uint16_t, uint16_t>> rows;
        Glyph* prev = nullptr;  // towards least recently used
        Glyph* next = nullptr;  // towards most recently used
    };

    bool open(const platform::FontDescription& d);
    void drop();
    float advance(char16_t c);
    Glyph* glyph(char16_t c);
    void build_mask(Glyph* g);
    void unlink(Glyph* g);
    void push_mru(Glyph* g);
    void evict(Glyph* g);

    platform::FontDescription desc_;
    std::unique_ptr<platform::FontSource> source_;
    int quality_ = 0;
    float ascent_ = 0, descent_ = 0, average_ = 0;
    float advances_[256] = {};
    std::unordered_map<char16_t, float> wide_advances_;

    // Two-level table: page = high byte, slot = low byte.
    std::unique_ptr<Glyph*[]> pages_[256];
    Glyph* lru_ = nullptr;  // least recently used
    Glyph* mru_ = nullptr;
    size_t cache_bytes_ = 0, masks_built_ = 0;

    // Mask pipeline, reused for every glyph.
    object path_obj_, outline_obj_, fill_gen_, to_outline_, cellmap_obj_, paint_obj_, blender_,
        renderer_obj_;
    Path* path_;
    Outline* outline_;
    PathToOutline* to_outline_p_;
    EdgemapCell* cellmap_;
    RendererCell* renderer_;
    // Composites masks into the destination.
    object over_obj_;
    IBlender* over_;
};

class Font final : public FontBase, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
};

// One family as handed out by the font manager.
struct FontsetInfo {
    int flags = 0;  // bit 0 raster, bit 1 outline ("TrueType")
    int pitch = 2;  // 1 fixed, 2 variable
    std::u16string face;
    int charsetKey = kCharsetLatin;
};

class IFontManager {
public:
    virtual bool GetDefault(FontsetInfo* out) = 0;
    virtual int GetCount() = 0;
    virtual bool Get(FontsetInfo* out, int index) = 0;
    virtual bool GetDescription(platform::FontDescription* out, int index) = 0;

protected:
    ~IFontManager() = default;
};

KORVEL_DECLARE_IID(IFontManager_IID, 0x52454e44, 0x464f4e54, 0, 3);

// Lists the families the system offers; enumerates once, on first use.
class FontManagerBase : public IFontManager {
public:
    bool GetDefault(FontsetInfo* out) override;
    int GetCount() override;
    bool Get(FontsetInfo* out, int index) override;
    bool GetDescription(platform::FontDescription* out, int index) override;

private:
    struct FontsetInfoEx {
        FontsetInfo info;
        platform::FontDescription desc;
    };
    void enumerate();
    std::vector<FontsetInfoEx> list_;
    bool enumerated_ = false;
    int default_ = -1;
};

class FontManager final : public FontManagerBase, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
};

// The font factory: a null face takes the default family; weight 400, Latin key, quality 0.
// Empty when the platform cannot create the font.
font_object MakeFont(const char16_t* face, const vec2f* size, int italic);

}  // namespace korvel
