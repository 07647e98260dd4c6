// 10,000 short canvas labels drawn through the drawing context (cached glyph masks) and by
// cairo with the same FreeType face, in one binary, onto same-sized premultiplied ARGB
// surfaces. Labels, positions and colours come from a fixed seed; a quarter of them are
// Japanese. Both sides draw unhinted, grey anti-aliased text at 12 px. At the end the ratio
// cairo / gorva (CPU time, least of the repetitions) is printed: above 1 means gorva is faster.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/kstring.h"
#include "bench/least_time.h"
#include "render/font.h"
#include "render/graphics.h"
#include "render/platform/font_source.h"
#include "render/surface.h"

using namespace korvel;

namespace {

// Surface size and label count. Labels are placed with x below kW - 100 and y from 12 to kH - 13,
// so every label starts inside the surface.
constexpr int kW = 1600, kH = 1000, kLabels = 10000;
// The font size in pixels on both sides; BM_Gorva also uses it as the ascent when it turns a
// baseline into a top-left position.
constexpr float kPx = 12;

// Each label holds its text twice, as UTF-16 for the drawing context and as UTF-8 for
// cairo_show_text, so neither side converts text inside the timed loop.
struct Label {
    std::u16string text;
    std::string utf8;
    float x, y;
    rgba colour;
};

// Built once, on the first call, and shared by both benchmarks, so both draw the identical
// sequence. The fixed seed makes every run produce the same labels, as long as the order of the
// rng() draws below is kept.
const std::vector<Label>& Labels() {
    static const std::vector<Label> labels = [] {
        static const char16_t* const latin[] = {u"PushTag", u"PopTag",  u"Start",     u"End",
                                                u"AddText", u"SetAttr", u"ClearText", u"Desc"};
        static const char16_t* const japanese[] = {u"文法", u"開始", u"終了", u"テキスト"};
        std::mt19937 rng(1234);
        std::vector<Label> out;
        for (int i = 0; i < kLabels; ++i) {
            Label l;
            // Every fourth label (i % 4 == 3, so labels 3, 7, 11 …) takes one of the four Japanese
            // words, which gives 2,500 of the 10,000. The rest take one of the eight Latin words.
            l.text = (i % 4 == 3) ? japanese[rng() % 4] : latin[rng() % 8];
            // A space and a number from 0 to 99 follow the word, for example "PopTag 42".
            l.text += u" " + std::u16string(korvel::FromUtf8(std::to_string(rng() % 100)));
            l.utf8 = korvel::ToUtf8(l.text);
            l.x = float(rng() % (kW - 100));
            l.y = float(12 + rng() % (kH - 24));
            // Alpha is always 255 and each of red, green and blue stays below 128, so every label
            // is opaque and darker than mid-grey.
            l.colour = {255, uint8_t(rng() % 128), uint8_t(rng() % 128), uint8_t(rng() % 128)};
            out.push_back(std::move(l));
        }
        return out;
    }();
    return labels;
}

// Asks fontconfig for the best match to the family name, after its configured and default
// substitutions. It returns the match's file path, or an empty string when nothing matched. *index
// receives the face's index inside that file; the caller must initialise it, because it is left as
// it was when there is no match.
std::string FaceFile(int* index) {
    FcInit();
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("Noto Sans CJK JP"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcChar8* file = nullptr;
    std::string out;
    if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out = (const char*)file;
    if (m) FcPatternGetInteger(m, FC_INDEX, 0, index);
    if (m) FcPatternDestroy(m);
    FcPatternDestroy(p);
    return out;
}

void BM_Gorva(benchmark::State& state) {
    // A kW × kH buffer with alpha, the same size as the cairo image surface.
    auto surface = surface_object::create<Surface>();
    const int size[2] = {kW, kH};
    static_cast<Surface*>(surface.get())->CreateBuffer(size, PixelFormat::kColorAlpha);
    auto g = graphics_object::create<Graphics>();
    g->SetSurface(surface);
    const vec2f fs{0, kPx};
    g->SetFont(MakeFont(u"Meiryo", &fs, 0));
    const auto& labels = Labels();
    for (auto _ : state) {
        for (const Label& l : labels) {
            // The baseline of a label at y is y + ascent; drawing at the top-left as the canvas
            // does.
            const vec2f pos{l.x, l.y - kPx};
            g->DrawText(l.text.data(), int(l.text.size()), &pos, &l.colour, nullptr);
        }
        // Keeps the compiler from treating the drawing as unused; items processed count labels, so
        // the reported rate is labels per second.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}

// Opens the matched face through FreeType and sets cairo to no hinting and grey anti-aliasing, so
// both sides rasterise alike. Each label is drawn with its baseline at (x, y). The benchmark is
// skipped with an error when no face is found or it will not open.
void BM_Cairo(benchmark::State& state) {
    int index = 0;
    const std::string file = FaceFile(&index);
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    if (file.empty() || FT_New_Face(lib, file.c_str(), index, &face) != 0) {
        state.SkipWithError("no Noto Sans CJK JP face");
        return;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(s);
    // FT_LOAD_NO_HINTING loads glyph outlines unhinted, in line with the hint style and hint
    // metrics turned off below.
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    cairo_set_font_face(cr, cf);
    cairo_set_font_size(cr, kPx);
    cairo_font_options_t* opt = cairo_font_options_create();
    cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, opt);
    const auto& labels = Labels();
    for (auto _ : state) {
        for (const Label& l : labels) {
            // Channels are mapped from 0..255 to 0..1; cairo takes the source colour
            // unpremultiplied.
            cairo_set_source_rgba(cr, l.colour.r / 255.0, l.colour.g / 255.0, l.colour.b / 255.0,
                                  l.colour.a / 255.0);
            cairo_move_to(cr, l.x, l.y);
            cairo_show_text(cr, l.utf8.c_str());
        }
        // Finishes pending drawing on the image before the iteration ends, so it is counted in the
        // timing.
        cairo_surface_flush(s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
    // Destroyed in reverse order: the FreeType face after the cairo font face that wraps it, and
    // the FreeType library last.
    cairo_font_options_destroy(opt);
    cairo_destroy(cr);
    cairo_font_face_destroy(cf);
    cairo_surface_destroy(s);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// Prints the usual console table, then a summary line built from the least CPU times that
// LeastTimeReporter collected.
class RatioReporter : public gorva_bench::LeastTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The names must match those registered in main. A negative value leaves the summary out.
        // For example, gorva 40 ms and cairo 100 ms print a ratio of 2.50.
        const double gorva = Least("labels_gorva"), cairo = Least("labels_cairo");
        if (gorva >= 0 && cairo >= 0)
            std::printf(
                "\n10,000 labels, CPU time (least of repetitions): gorva %.3f ms, cairo "
                "%.3f ms; ratio cairo/gorva = %.2f (above 1: gorva faster)\n",
                gorva, cairo, cairo / gorva);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Both benchmarks run five repetitions of at least half a second each, in milliseconds; the
    // summary takes the least of the five.
    benchmark::RegisterBenchmark("labels_gorva", BM_Gorva)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5);
    benchmark::RegisterBenchmark("labels_cairo", BM_Cairo)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
