// FreeType + fontconfig behind FontSource. One FT_Library serves the process (the engine runs on
// one thread); faces are opened per FontSource and closed with it.
#include "render/platform/font_source.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "base/kstring.h"

namespace korvel::platform {

namespace {

// Initialised once. A failed FT_Init_FreeType is kept as null and never retried, and Create
// refuses to build a source while it is null.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

bool FontconfigReady() {
    // FcInit runs once and its result is cached. After a failed start, DefaultFace,
    // EnumerateFamilies and Create all return empty or null.
    static const bool ok = FcInit() == FcTrue;
    return ok;
}

// Face names of the Windows desktop that Japanese text is set in. None exists here; they all
// stand for "the Japanese sans face".
bool IsJapaneseAlias(const std::string& face) {
    static const char* const kAliases[] = {
        "Meiryo",       "Meiryo UI",
        "MS UI Gothic", "MS Gothic",
        "MS PGothic",   "Yu Gothic",
        "Yu Gothic UI", "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA"};
    // The comparison ignores case, so a lower-case spelling of an alias also matches.
    for (const char* a : kAliases)
        if (strcasecmp(face.c_str(), a) == 0) return true;
    return false;
}

std::string PatternString(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    // The string belongs to the pattern, so it is copied into the result before the caller
    // destroys the pattern.
    if (FcPatternGetString(p, object, 0, &s) == FcResultMatch && s)
        return reinterpret_cast<const char*>(s);
    return {};
}

}  // namespace

std::u16string DefaultFace() {
    // Resolved once per process; an empty result (fontconfig not ready, or no match) is cached as
    // well.
    static const std::u16string face = []() -> std::u16string {
        if (!FontconfigReady()) return {};
        FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
        if (!p) return {};
        // Configuration and default substitution fill in the pattern before matching, so the
        // system's alias rules for sans-serif apply.
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult r;
        FcPattern* m = FcFontMatch(nullptr, p, &r);
        std::string fam = m ? PatternString(m, FC_FAMILY) : std::string();
        if (m) FcPatternDestroy(m);
        FcPatternDestroy(p);
        return FromUtf8(fam);
    }();
    return face;
}

std::vector<FamilyInfo> EnumerateFamilies() {
    std::vector<FamilyInfo> out;
    if (!FontconfigReady()) return out;
    // An empty pattern lists every installed font; the object set limits each result to the
    // properties read below.
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_SCALABLE, FC_LANG, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    std::set<std::pair<std::string, int>> seen;
    if (fs) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcPattern* f = fs->fonts[i];
            const std::string fam = PatternString(f, FC_FAMILY);
            if (fam.empty()) continue;
            // When a font lacks a property, it counts as proportional and scalable.
            int spacing = FC_PROPORTIONAL;
            FcPatternGetInteger(f, FC_SPACING, 0, &spacing);
            FcBool scalable = FcTrue;
            FcPatternGetBool(f, FC_SCALABLE, 0, &scalable);
            FcLangSet* ls = nullptr;
            FcPatternGetLangSet(f, FC_LANG, 0, &ls);
            std::vector<int> sets;
            // A font can land in several sets. One covering both English and Japanese yields
            // entries with charset 0 and 128; one covering neither gets charset 1.
            if (ls && FcLangSetHasLang(ls, reinterpret_cast<const FcChar8*>("en")) == FcLangEqual)
                sets.push_back(0);
            if (ls && FcLangSetHasLang(ls, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual)
                sets.push_back(128);
            if (sets.empty()) sets.push_back(1);
            for (int cs : sets) {
                // Several fonts of one family can match the same set; only the first one seen sets
                // fixed_pitch and outline.
                if (!seen.insert({fam, cs}).second) continue;
                FamilyInfo info;
                info.face = FromUtf8(fam);
                // FC_MONO and any larger spacing value count as fixed pitch.
                info.fixed_pitch = spacing >= FC_MONO;
                info.outline = scalable == FcTrue;
                info.charset = cs;
                out.push_back(std::move(info));
            }
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    std::sort(out.begin(), out.end(), [](const FamilyInfo& a, const FamilyInfo& b) {
        return a.face != b.face ? a.face < b.face : a.charset < b.charset;
    });
    return out;
}

FontSource::~FontSource() {
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

std::unique_ptr<FontSource> FontSource::Create(const FontDescription& d) {
    if (!Library() || !FontconfigReady()) return nullptr;
    // A width of 0 passes the check and reaches FT_Set_Pixel_Sizes, which then uses the height for
    // both.
    if (d.height < 1 || d.width < 0 || d.height > 32767 || d.width > 32767) return nullptr;
    FontDescription desc = d;
    if (desc.face.size() > 31) desc.face.resize(31);
    desc.weight = std::clamp(desc.weight, 0, 1000);

    std::string family = ToUtf8(desc.face);
    // An empty name or a known alias is replaced by the default face. If that is empty too, no
    // family is added and fontconfig matches on the other properties alone.
    if (family.empty() || IsJapaneseAlias(family)) family = ToUtf8(DefaultFace());

    FcPattern* p = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (desc.charset == 128) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // Weight 0 means regular (400); the OpenType 0..1000 scale is converted to fontconfig weights.
    const int fcWeight = FcWeightFromOpenType(desc.weight == 0 ? 400 : desc.weight);
    FcPatternAddInteger(p, FC_WEIGHT, fcWeight);
    FcPatternAddInteger(p, FC_SLANT, desc.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcPatternDestroy(p);
    if (!m) return nullptr;
    const std::string file = PatternString(m, FC_FILE);
    int index = 0, matchedWeight = FC_WEIGHT_REGULAR, matchedSlant = FC_SLANT_ROMAN;
    // The index selects a face inside a collection file. Weight and slant are read back to see
    // which requested styles the matched file lacks.
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    FcPatternGetInteger(m, FC_WEIGHT, 0, &matchedWeight);
    FcPatternGetInteger(m, FC_SLANT, 0, &matchedSlant);
    const std::string matchedFamily = PatternString(m, FC_FAMILY);
    // Every value needed from the match has been copied out, so the pattern can be freed before
    // the file is opened.
    FcPatternDestroy(m);
    if (file.empty()) return nullptr;

    FT_Face face = nullptr;
    if (FT_New_Face(Library(), file.c_str(), index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face) ||
        FT_Set_Pixel_Sizes(face, FT_UInt(desc.width), FT_UInt(desc.height)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    // With a Unicode charmap, char16_t code units serve directly as character codes.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    std::unique_ptr<FontSource> fs(new FontSource);
    fs->desc_ = desc;
    fs->family_ = FromUtf8(matchedFamily);
    fs->face_ = face;
    // Styles the file does not carry are synthesised on the outline, as the desktop does.
    fs->synth_bold_ = desc.weight >= 600 && matchedWeight < FC_WEIGHT_DEMIBOLD;
    // An italic or oblique match needs no shear; only a roman match gets one.
    fs->synth_italic_ = desc.italic && matchedSlant == FC_SLANT_ROMAN;
    return fs;
}

FontMetrics FontSource::Metrics() const {
    FT_Face face = static_cast<FT_Face>(face_);
    FontMetrics fm;
    // FreeType rounds the scaled ascender up and the descender down to whole pixels: whole-pixel
    // line metrics, as the engine's layout expects.
    fm.ascent = float(face->size->metrics.ascender) / 64.0f;
    // FreeType's descender is negative, so it is negated to give descent as a positive distance
    // below the baseline.
    fm.descent = float(-face->size->metrics.descender) / 64.0f;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // xAvgCharWidth is in font units. FT_MulFix with x_scale turns it into 26.6, which is then
    // divided by 64. Without the table, half the widest advance is used: max_advance 1280 (20 px)
    // gives 10 px.
    if (os2 && os2->xAvgCharWidth > 0)
        fm.average_width =
            float(FT_MulFix(os2->xAvgCharWidth, face->size->metrics.x_scale)) / 64.0f;
    else
        fm.average_width = float(face->size->metrics.max_advance) / 64.0f / 2.0f;
    return fm;
}

bool FontSource::load(char16_t c, int flags) {
    FT_Face face = static_cast<FT_Face>(face_);
    const FT_UInt index = FT_Get_Char_Index(face, c);
    // Glyph index 0 means the code unit is unmapped, and false is returned before anything is
    // loaded.
    if (index == 0) return false;
    // Whatever flags the caller adds, advances and outlines stay unhinted scaled design values,
    // never embedded bitmaps.
    return FT_Load_Glyph(face, index, flags | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
}

float FontSource::Advance(char16_t c) {
    if (!load(c, 0)) return 0;
    FT_Face face = static_cast<FT_Face>(face_);
    // linearHoriAdvance is 16.16 fixed point, so dividing by 65536 gives pixels.
    float adv = float(face->glyph->linearHoriAdvance) / 65536.0f;
    // This widening matches the embolden strength in GlyphOutline: y_ppem * 64 / 24 in 26.6 units
    // is y_ppem / 24 pixels, for example 1 px at 24 ppem.
    if (synth_bold_) adv += float(face->size->metrics.y_ppem) / 24.0f;
    return adv;
}

float FontSource::Kerning(char16_t left, char16_t right) {
    FT_Face face = static_cast<FT_Face>(face_);
    if (!FT_HAS_KERNING(face)) return 0;
    FT_Vector v{0, 0};
    // The unfitted mode keeps the value unrounded; any FreeType error gives 0.
    if (FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                       FT_KERNING_UNFITTED, &v) != 0)
        return 0;
    return float(v.x) / 64.0f;
}

namespace {

// FT_Outline_Decompose hands over 26.6 coordinates with y up; the sink wants pixels with y down.
struct DecomposeState {
    // Receives every contour of the decomposed glyph.
    IPathTo* sink;
    // Passed to each Move, so the sink applies it to the whole contour.
    const t_matrix3* m;
};

// Converts 26.6 to pixels and negates y, so (640, 128) becomes (10, -2).
vec2f Flip(const FT_Vector* v) { return {float(v->x) / 64.0f, -float(v->y) / 64.0f}; }

int MoveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    const vec2f p = Flip(to);
    // Each contour begins as a closed figure under the caller's matrix.
    s->sink->Move(&p, s->m, true);
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    const vec2f p = Flip(to);
    s->sink->Line(&p);
    return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    const vec2f a = Flip(c), b = Flip(to);
    // FreeType's conic is a quadratic Bézier with one control point and an end.
    s->sink->BezierQ(&a, &b);
    return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    const vec2f a = Flip(c1), b = Flip(c2), e = Flip(to);
    s->sink->BezierC(&a, &b, &e);
    return 0;
}

}  // namespace

bool FontSource::GlyphOutline(char16_t c, IPathTo* sink, const t_matrix3* m) {
    if (!load(c, 0)) return false;
    FT_Face face = static_cast<FT_Face>(face_);
    FT_GlyphSlot slot = face->glyph;
    // Space-like glyphs have an outline with no contours, so they report false and nothing reaches
    // the sink.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return false;
    // Emboldening and shearing change the slot's outline in place. The next load replaces the
    // glyph, so the effects do not build up across calls.
    if (synth_bold_) FT_Outline_Embolden(&slot->outline, face->size->metrics.y_ppem * 64 / 24);
    if (synth_italic_) {
        // The shear adds a fraction of y to x in y-up space, so points above the baseline lean
        // right before Flip turns y downward.
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
        FT_Outline_Transform(&slot->outline, &shear);
    }
    // A shift and delta of 0 pass coordinates to the callbacks unchanged, in 26.6 units.
    static const FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    DecomposeState st{sink, m};
    // Every callback returns 0, so the decomposition fails only on a FreeType error.
    return FT_Outline_Decompose(&slot->outline, &funcs, &st) == 0;
}

}  // namespace korvel::platform
