// The platform font service on Linux: FreeType 2 for faces, metrics and outlines, fontconfig
// for matching a face name to a file and for the list of families.
//
// A FontSource is one face at one size. Sizes follow the engine's convention of a "character
// height": the em square is `height` device pixels tall (the height of the text without the
// internal leading), and `width` is the em width, 0 meaning "the same as the height". Every
// metric and outline coordinate it answers is in device pixels, unhinted, so text measured here
// and text drawn from the outlines agree to the last fraction.
//
// Face names the canvas uses from the Windows world ("Meiryo", "MS UI Gothic", ...) have no file
// on a Linux machine; they are matched as the installed Japanese sans face (Noto Sans CJK JP)
// so that Japanese labels draw instead of turning into boxes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/path.h"

namespace korvel::platform {

// What a font is created from (the engine's font description).
struct FontDescription {
    int height = 10;   // character height in pixels, >= 1
    int width = 0;     // 0: proportional to the height
    int weight = 400;  // 0..1000, 400 regular, 700 bold
    bool italic = false;
    int charset = 0;      // 0 Latin, 128 Japanese (a matching hint only)
    int quality = 0;      // 0 default, 3 not anti-aliased, 4 anti-aliased, 5 sub-pixel (kept only)
    std::u16string face;  // at most 31 code units are kept
};

struct FontMetrics {
    float ascent = 0, descent = 0, average_width = 0;
};

struct FamilyInfo {
    std::u16string face;
    bool fixed_pitch = false;
    bool outline = true;  // scalable (the engine's "TrueType" flag); false for bitmap faces
    int charset = 0;      // 0 Latin, 128 Japanese, 1 anything else
};

class FontSource {
public:
    ~FontSource();
    FontSource(const FontSource&) = delete;
    FontSource& operator=(const FontSource&) = delete;

    // Null when no face matches or FreeType cannot open it.
    static std::unique_ptr<FontSource> Create(const FontDescription& d);

    const FontDescription& Description() const { return desc_; }
    // The family fontconfig chose (e.g. "Noto Sans CJK JP" for "Meiryo").
    const std::u16string& MatchedFamily() const { return family_; }
    FontMetrics Metrics() const;
    // Advance width of one code unit in pixels (fractional, unhinted); 0 for an unmapped one.
    float Advance(char16_t c);
    // Horizontal kerning of the pair in pixels from the face's kerning table (0 without one).
    float Kerning(char16_t left, char16_t right);
    // Streams the glyph outline into sink: y flipped to point down, each contour a closed
    // figure starting with Move(start, m, true). False for a glyph without outline (space,
    // unmapped, or a FreeType failure); nothing is written then.
    bool GlyphOutline(char16_t c, IPathTo* sink, const t_matrix3* m);

private:
    FontSource() = default;
    bool load(char16_t c, int flags);

    FontDescription desc_;
    std::u16string family_;
    void* face_ = nullptr;  // FT_Face
    bool synth_bold_ = false, synth_italic_ = false;
};

// Every (family, character set) the system offers, each family once per set, sorted by name.
std::vector<FamilyInfo> EnumerateFamilies();
// The family of the system's default user-interface face: the Japanese sans face.
std::u16string DefaultFace();

}  // namespace korvel::platform
