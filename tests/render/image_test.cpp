// Image loaders on small fixtures written field by field: BMP bit depths and row padding, the
// PNG variants that are read and refused, PSD resources, channels, compression and refusals;
// the stream position after a refusal; the dispatcher.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "base/mem_stream.h"
#include "render/image_loader.h"

namespace korvel {
namespace {

// Builds fixture files a byte at a time. Each method appends to b and returns *this, so header
// fields chain in file order. The le methods write the low byte first and the be methods the high
// byte first: le16(0x0102) appends 02 01, and be16(0x0102) appends 01 02.
class Bytes {
public:
    // The comma operator runs u8(v) and then u8(v >> 8) and returns the second call's *this. u8
    // drops the high bits, so no mask is needed.
    Bytes& le16(unsigned v) { return u8(v), u8(v >> 8); }
    // Splits the value into 16-bit halves and writes the low half first. be32 below writes the
    // high half first.
    Bytes& le32(uint32_t v) { return le16(v & 0xFFFF), le16(v >> 16); }
    Bytes& be16(unsigned v) { return u8(v >> 8), u8(v); }
    Bytes& be32(uint32_t v) { return be16(v >> 16), be16(v & 0xFFFF); }
    // The cast keeps only the low 8 bits: u8(0x1FF) appends 0xFF. The shifted callers rely on
    // this.
    Bytes& u8(unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Takes ints, so byte literals such as 0xFD can be listed without casts. Each one goes through
    // u8.
    Bytes& bytes(std::initializer_list<int> v) {
        for (int x : v) u8(static_cast<unsigned>(x));
        return *this;
    }
    std::vector<uint8_t> b;
};

// A stream over fixture bytes, kept alive with them.
struct Stream {
    // Declared before s, so it is initialised first. s is created over its buffer only after the
    // bytes have been moved in, and s is destroyed before data.
    std::vector<uint8_t> data;
    stream_read_object s;
    explicit Stream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
        s = stream_read_object::create<MemStreamRead>(data.data(), int64_t(data.size()));
    }
};

// Pixels of a loaded image in format 1, as {a, r, g, b} words (premultiplied).
std::vector<rgba> Pixels(ILoaderImagefile& l) {
    // Reads frame 0 with a tight stride of width × 4. A failed read is recorded as a test failure,
    // but the buffer is still returned for the caller's checks.
    int size[2];
    l.GetSize(size, 0);
    std::vector<rgba> px(size_t(size[0]) * size[1]);
    EXPECT_TRUE(l.ReadImage(0, PixelFormat::kColorAlpha, px.data(), size[0] * 4));
    return px;
}

// ---- BMP

Bytes Bmp(int width, int height, int bits, const std::vector<uint8_t>& palette,
          const std::vector<uint8_t>& rows, int ppm = 2835) {
    // The pixel data starts after the 14-byte file header, the 40-byte info header and the
    // palette. A 1-bit image with two 4-byte palette entries gives 14 + 40 + 8 = 62.
    const uint32_t off = 14 + 40 + uint32_t(palette.size());
    Bytes b;
    // File header: signature, total file size, two reserved zero fields, and the pixel offset.
    b.le16(19778).le32(off + uint32_t(rows.size())).le16(0).le16(0).le32(off);
    // Info header: its own size (40), then width and height, 1 plane and the bit count. With this
    // layout the height occupies bytes 22–25, the bit count bytes 28–29 and the compression field
    // bytes 30–33.
    b.le32(40).le32(uint32_t(width)).le32(uint32_t(height)).le16(1).le16(unsigned(bits));
    // Compression 0, the image size, the same pixels per metre on both axes, and zero colours used
    // and important. The default 2835 ppm × 0.0254 gives about 72 dpi.
    b.le32(0).le32(uint32_t(rows.size())).le32(uint32_t(ppm)).le32(uint32_t(ppm)).le32(0).le32(0);
    b.b.insert(b.b.end(), palette.begin(), palette.end());
    b.b.insert(b.b.end(), rows.begin(), rows.end());
    return b;
}

TEST(BmpLoader, OneBitRowsArePaddedAndUnpackedFromTheHighBit) {
    // Width 9: 2 bytes of pixels, padded to 4. Bottom row first in the file.
    const std::vector<uint8_t> palette = {0, 0, 0, 0, 255, 255, 255, 0};  // black, white
    // The ninth pixel is the high bit of the second byte. The 0xEE bytes are row padding and must
    // not show up as pixels.
    const std::vector<uint8_t> rows = {0x00, 0x80, 0xEE, 0xEE,   // bottom: ninth pixel white
                                       0x80, 0x00, 0xEE, 0xEE};  // top: first pixel white
    Stream in(Bmp(9, 2, 1, palette, rows).b);
    LoaderImagefile_bmp l;
    ASSERT_TRUE(l.Open(in.s));
    const auto px = Pixels(l);
    // px[0] is the top-left pixel, so the loader must have turned the bottom-up file rows over.
    // px[9 + 8] is the last pixel of the bottom row.
    EXPECT_EQ(px[0], (rgba{255, 255, 255, 255}));
    EXPECT_EQ(px[1], (rgba{255, 0, 0, 0}));
    EXPECT_EQ(px[9 + 8], (rgba{255, 255, 255, 255}));
    EXPECT_EQ(px[9 + 7], (rgba{255, 0, 0, 0}));
    float dpi[2];
    l.GetResolution(dpi, 0);
    EXPECT_NEAR(dpi[0], 72.0f, 0.01f);
}

TEST(BmpLoader, DeepPixelsPaddingAndAlpha) {
    struct Case {
        const char* what;
        int bits;
        std::vector<uint8_t> rows;  // one row of width 1 and one pixel per row
        rgba expect;
    };
    // Results are {a, r, g, b}. 24-bit data is stored B, G, R, so 10, 20, 30 reads as r 30. A half
    // alpha premultiplies red as 254 × 128 / 255 ≈ 127. In the 16-bit word 0x7C1F, the red and
    // blue 5-bit fields are both 31, and 31 << 3 = 248.
    const Case cases[] = {
        {"24-bit row padded to 4", 24, {10, 20, 30, 0}, {255, 30, 20, 10}},
        {"32-bit with alpha 0 is transparent", 32, {10, 20, 30, 0}, {0, 0, 0, 0}},
        {"32-bit half alpha premultiplies", 32, {0, 0, 254, 128}, {128, 127, 0, 0}},
        {"16-bit 5-5-5", 16, {0x1F, 0x7C, 0, 0}, {255, 248, 0, 248}},
    };
    for (const Case& c : cases) {
        Stream in(Bmp(1, 1, c.bits, {}, c.rows).b);
        LoaderImagefile_bmp l;
        ASSERT_TRUE(l.Open(in.s)) << c.what;
        EXPECT_EQ(Pixels(l)[0], c.expect) << c.what;
    }
}

TEST(BmpLoader, RefusalsRestoreTheStreamAndKeepNoImage) {
    const std::vector<uint8_t> row = {1, 2, 3, 0};
    // Four copies of one valid 1 × 1 image. Each copy is then broken in exactly one field.
    std::vector<Bytes> bad = {Bmp(1, 1, 24, {}, row), Bmp(1, 1, 24, {}, row),
                              Bmp(1, 1, 24, {}, row), Bmp(1, 1, 24, {}, row)};
    // Low byte of the compression field.
    bad[0].b[30] = 1;                      // compressed
    // Low byte of the bit count.
    bad[1].b[28] = 12;                     // 12 bits per pixel
    bad[2].b.resize(bad[2].b.size() - 1);  // truncated pixel data
    // Top byte of the height, which makes the height negative when read as a signed value.
    bad[3].b[25] = 0xFF;                   // negative (top-down) height
    for (size_t i = 0; i < bad.size(); ++i) {
        Bytes prefixed = Bytes().raw("xx");
        prefixed.b.insert(prefixed.b.end(), bad[i].b.begin(), bad[i].b.end());
        Stream in(prefixed.b);
        // The loader starts at offset 2, not 0. Only a restore to its own start position passes
        // the Tell check below.
        in.s->Seek(2, 0);
        LoaderImagefile_bmp l;
        EXPECT_FALSE(l.Open(in.s)) << i;
        EXPECT_EQ(in.s->Tell(), 2) << i;
        EXPECT_FALSE(l.IsOpen());
        int size[2];
        l.GetSize(size, 0);
        // A refused loader reports zero width, the same as one that was never opened.
        EXPECT_EQ(size[0], 0);
    }
}

// ---- PNG, written with libpng

std::vector<uint8_t> Png(int width, int height, int depth, int colorType, bool interlaced,
                         const std::vector<uint8_t>& pixels, int paletteSize = 0,
                         const std::vector<uint8_t>& trns = {}) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Collects libpng's output in out through the io pointer. No flush callback is needed for an
    // in-memory vector.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Entry i is (i·40, 100, 200 − i·40). Entry 1 is (40, 100, 160) and entry 2 is (80, 100, 120).
    std::vector<png_color> palette(static_cast<size_t>(paletteSize), png_color{});
    for (int i = 0; i < paletteSize; ++i)
        palette[size_t(i)] = {png_byte(i * 40), png_byte(100), png_byte(200 - i * 40)};
    if (paletteSize) png_set_PLTE(png, info, palette.data(), paletteSize);
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    // 3780 pixels per metre × 0.0254 ≈ 96.01 dpi.
    png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);  // 96 dpi
    png_write_info(png, info);
    // Rows must be tightly packed, because the row length is derived from the total size divided
    // by the height.
    const size_t rowBytes = pixels.size() / size_t(height);
    // For Adam7 this returns 7 passes. Every pass is given all full rows, and libpng takes out the
    // pixels that belong to that pass.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(&pixels[rowBytes * size_t(y)]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PngLoader, ReadsGreyPaletteAndTrueColourVariants) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        rgba first, second;
    };
    // Grey 0x6C holds the 2-bit levels 1 and 2, scaled to 85 and 170. Palette index 1 has tRNS
    // alpha 128, so (40, 100, 160) premultiplies to (20, 50, 80). Index 2 has no tRNS entry and
    // stays opaque. An RGBA pixel with alpha 0 becomes all zero.
    const Case cases[] = {
        {"grey 2-bit levels",
         Png(2, 1, 2, PNG_COLOR_TYPE_GRAY, false, {0x6C}),
         {255, 85, 85, 85},
         {255, 170, 170, 170}},
        {"palette 4-bit with tRNS",
         Png(2, 1, 4, PNG_COLOR_TYPE_PALETTE, false, {0x12}, 3, {0, 128}),
         {128, 20, 50, 80},
         {255, 80, 100, 120}},
        {"rgb",
         Png(2, 1, 8, PNG_COLOR_TYPE_RGB, false, {1, 2, 3, 4, 5, 6}),
         {255, 1, 2, 3},
         {255, 4, 5, 6}},
        {"rgba premultiplied",
         Png(2, 1, 8, PNG_COLOR_TYPE_RGBA, false, {200, 100, 50, 0, 255, 0, 255, 51}),
         {0, 0, 0, 0},
         {51, 51, 0, 51}},
    };
    for (const Case& c : cases) {
        Stream in(c.file);
        LoaderImagefile_png l;
        ASSERT_TRUE(l.Open(in.s)) << c.what;
        const auto px = Pixels(l);
        EXPECT_EQ(px[0], c.first) << c.what;
        EXPECT_EQ(px[1], c.second) << c.what;
        float dpi[2];
        l.GetResolution(dpi, 0);
        EXPECT_NEAR(dpi[0], 3780 * 0.0254f, 0.001f) << c.what;  // pixels per metre
    }
}

TEST(PngLoader, RefusedVariantsFallThroughTheDispatcher) {
    const std::vector<std::vector<uint8_t>> refused = {
        Png(2, 2, 8, PNG_COLOR_TYPE_RGB, true, std::vector<uint8_t>(12, 7)),  // interlaced
        Png(1, 1, 16, PNG_COLOR_TYPE_GRAY, false, {1, 2}),                    // 16-bit
        Png(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {1, 2}),               // grey + alpha
    };
    for (const auto& file : refused) {
        Stream in(file);
        LoaderImagefile dispatcher;
        // The signature is accepted, so the refusal must come from the PNG loader's own variant
        // checks. After it, the dispatcher must leave the stream at 0 and hold no image.
        EXPECT_TRUE(dispatcher.CheckSignature(in.s));
        EXPECT_FALSE(dispatcher.Open(in.s));
        EXPECT_EQ(in.s->Tell(), 0);
        EXPECT_FALSE(dispatcher.IsOpen());
    }
    // A damaged file: every truncation is refused, never crashes.
    const auto good = Png(3, 3, 8, PNG_COLOR_TYPE_RGBA, false, std::vector<uint8_t>(36, 9));
    // Tries every prefix length, from empty up to one byte short. The result is not checked; only
    // returning matters here.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Stream in(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        LoaderImagefile_png l;
        l.Open(in.s);  // must return; may succeed only if the data was complete enough
    }
}

// ---- PSD

Bytes PsdHeader(int channels, int width, int height, int mode = 3) {
    Bytes b;
    // Signature, version 1, six reserved bytes, then the channel count. The version's low byte is
    // therefore byte 5 of the file.
    b.raw("8BPS").be16(1).bytes({0, 0, 0, 0, 0, 0}).be16(unsigned(channels));
    // Height comes before width. Depth is 8, followed by the colour mode.
    b.be32(uint32_t(height)).be32(uint32_t(width)).be16(8).be16(unsigned(mode));
    return b.be32(0);  // no colour mode data
}

Bytes ResolutionBlock(unsigned dpi) {
    // Resource 1005 with an empty name: a zero length byte plus a pad byte to keep it even. Then
    // 16 bytes of data: each axis has its resolution in 16.16 fixed point, so 72 becomes 72 << 16,
    // followed by two 16-bit fields.
    return Bytes()
        .raw("8BIM")
        .be16(1005)
        .u8(0)
        .u8(0)
        .be32(16)
        .be32(dpi << 16)
        .be16(1)
        .be16(1)
        .be32(dpi << 16)
        .be16(1)
        .be16(1);
}

Bytes WithResources(Bytes b, const std::vector<Bytes>& blocks) {
    // The resource section length is the sum of the block sizes. Blocks follow in the given order,
    // then a zero-length layer section.
    uint32_t total = 0;
    for (auto& blk : blocks) total += uint32_t(blk.b.size());
    b.be32(total);
    for (auto& blk : blocks) b.b.insert(b.b.end(), blk.b.begin(), blk.b.end());
    return b.be32(0);  // no layers
}

TEST(PsdLoader, ResolutionAfterAnOddSizedBlockAndChannels) {
    // An odd-sized block (3 bytes of data, one pad byte) with a 3-byte name before 1005.
    Bytes odd = Bytes().raw("8BIM").be16(1000).u8(3).raw("abc").be32(3).bytes({1, 2, 3, 0});
    // The name (length byte + "abc") is 4 bytes and already even. The 3 data bytes are padded to
    // 4. The loader must skip that pad to find block 1005.
    Bytes three = WithResources(PsdHeader(3, 2, 1), {odd, ResolutionBlock(72)});
    // Compression 0, then whole planes one after another: R 10 20, G 30 40, B 50 60. Pixel 1 is
    // therefore (20, 40, 60).
    three.be16(0).bytes({10, 20, /*g*/ 30, 40, /*b*/ 50, 60});
    Stream in3(three.b);
    LoaderImagefile_psd l3;
    ASSERT_TRUE(l3.Open(in3.s));
    float dpi[2];
    l3.GetResolution(dpi, 0);
    EXPECT_EQ(dpi[0], 72.0f);
    EXPECT_EQ(dpi[1], 72.0f);
    EXPECT_EQ(Pixels(l3)[1], (rgba{255, 20, 40, 60}));  // three channels: opaque

    Bytes four = WithResources(PsdHeader(4, 1, 1), {});
    four.be16(0).bytes({200, 100, 50, 128});
    Stream in4(four.b);
    LoaderImagefile_psd l4;
    ASSERT_TRUE(l4.Open(in4.s));
    // Alpha 128 premultiplies 200, 100, 50 to 100, 50, 25.
    EXPECT_EQ(Pixels(l4)[0], (rgba{128, 100, 50, 25}));
    l4.GetResolution(dpi, 0);
    EXPECT_EQ(dpi[0], ScreenResolution());  // no resolution resource
}

TEST(PsdLoader, PackBitsRowsDecodeAndOverflowIsRefused) {
    // 4 x 1, three channels: R = repeat 4 × 9; G = literal 1 2 3 4; B = 2 × 5 then 2 × 6.
    Bytes b = WithResources(PsdHeader(3, 4, 1), {});
    // Compression 1, then one byte count per row, and each channel has one row: 2, 5 and 4 bytes,
    // 11 in all.
    b.be16(1).be16(2).be16(5).be16(4);
    // 0xFD (−3) repeats the next byte 4 times. 0x03 copies 4 literal bytes. 0xFF (−1) repeats
    // twice.
    b.bytes({0xFD, 9, 0x03, 1, 2, 3, 4, 0xFF, 5, 0xFF, 6});
    Stream in(b.b);
    LoaderImagefile_psd l;
    ASSERT_TRUE(l.Open(in.s));
    const auto px = Pixels(l);
    EXPECT_EQ(px[0], (rgba{255, 9, 1, 5}));
    EXPECT_EQ(px[3], (rgba{255, 9, 4, 6}));

    // A repeat that would run past the plane is refused.
    Bytes over = WithResources(PsdHeader(3, 4, 1), {});
    // 0x81 (−127) asks for 128 copies in a plane of only 4 bytes.
    over.be16(1).be16(2).be16(2).be16(2).bytes({0x81, 9, 0xFD, 1, 0xFD, 2});
    Stream inOver(over.b);
    // The same loader, reused after a successful Open, must still refuse and restore the new
    // stream.
    EXPECT_FALSE(l.Open(inOver.s));
    EXPECT_EQ(inOver.s->Tell(), 0);
}

// A PackBits row of n bytes fills at most 128·⌊n/2⌋ bytes of its plane (two-byte repeats of
// 128). A row table that cannot fill the declared image is refused before any plane is
// allocated, and so are rows that decode short of it. Everything runs under a 16 MB cap on
// single allocations: the first case (180 KB claiming three 900 MB planes) allocated them all.
TEST(PsdLoader, RowTablesThatCannotFillTheImageAreRefusedBeforeAllocating) {
    // Compression 1, a count for each of the 3 × height rows equal to the row's length, then the
    // same row repeated for every row.
    auto rle = [](int width, int height, std::vector<uint8_t> row) {
        Bytes b = WithResources(PsdHeader(3, width, height), {});
        b.be16(1);
        for (int i = 0; i < 3 * height; ++i) b.be16(unsigned(row.size()));
        for (int i = 0; i < 3 * height; ++i) b.b.insert(b.b.end(), row.begin(), row.end());
        return b;
    };
    Bytes raw = WithResources(PsdHeader(3, 30000, 30000), {});
    raw.be16(0).bytes({1, 2, 3});
    struct Case {
        const char* what;
        Bytes file;
        bool opens;
    };
    // 256 = 2 × 128 fits exactly, while 257 is one byte short. A fifth byte still allows only 128
    // × ⌊5/2⌋ = 256. The last case's row decodes just 2 of its 4 pixels.
    const Case cases[] = {
        {"30000 x 30000, rows of length 0", rle(30000, 30000, {}), false},
        {"30000 x 30000 raw, three bytes of data", raw, false},
        {"256 wide, two repeats of 128 per row", rle(256, 1, {0x81, 7, 0x81, 8}), true},
        {"257 wide, two repeats of 128 per row", rle(257, 1, {0x81, 7, 0x81, 8}), false},
        {"257 wide, a fifth byte adds nothing", rle(257, 1, {0x81, 7, 0x81, 8, 0x80}), false},
        {"4 wide, rows that decode 2 pixels", rle(4, 1, {0xFF, 9}), false},
    };
    for (const Case& c : cases) {
        Stream in(c.file.b);
        LoaderImagefile_psd l;
        bool opened = false;
        try {
            // 16 << 20 is 16,777,216 bytes. A larger single request throws bad_alloc, which the
            // catch reports together with the largest size asked for.
            testing::ScopedAllocationLimit limit(size_t(16) << 20);
            opened = l.Open(in.s);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << c.what << ": asked for " << testing::ScopedAllocationLimit::Largest()
                          << " bytes at once";
            // Skips the opened and position checks, which are meaningless after an aborted Open.
            continue;
        }
        EXPECT_EQ(opened, c.opens) << c.what;
        if (!opened) {
            // Only refusals are required to restore the stream.
            EXPECT_EQ(in.s->Tell(), 0) << c.what;
        }
    }
}

TEST(PsdLoader, HeaderAndModeRefusals) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes cmyk = WithResources(PsdHeader(4, 1, 1, 4), {});
    cmyk.be16(0).bytes({1, 2, 3, 4});
    Bytes twoChannels = WithResources(PsdHeader(2, 1, 1), {});
    twoChannels.be16(0).bytes({1, 2});
    Bytes badBlock =
        WithResources(PsdHeader(3, 1, 1), {Bytes().raw("8BIX").be16(1).u8(0).u8(0).be32(0)});
    Bytes version2 = PsdHeader(3, 1, 1);
    // Byte 5 is the low byte of the version field, so this makes the version 2.
    version2.b[5] = 2;
    // Header only: the refusal must come from the width check before the missing sections are
    // read.
    Bytes tooWide = PsdHeader(3, 30001, 1);
    const Case cases[] = {{"CMYK fails at the image data", cmyk},
                          {"fewer than three channels", twoChannels},
                          {"resource without 8BIM", badBlock},
                          {"version 2", version2},
                          {"width over 30000", tooWide}};
    for (const Case& c : cases) {
        Stream in(c.file.b);
        LoaderImagefile_psd l;
        // Every case passes the signature check. Each refusal therefore comes from parsing further
        // into the file, and each must still return the stream to 0.
        EXPECT_TRUE(l.CheckSignature(in.s)) << c.what;
        EXPECT_FALSE(l.Open(in.s)) << c.what;
        EXPECT_EQ(in.s->Tell(), 0) << c.what;
    }
}

TEST(Dispatcher, AdoptsTheFirstLoaderThatOpensAndForwards) {
    Bytes psd = WithResources(PsdHeader(3, 2, 1), {});
    psd.be16(0).bytes({1, 2, 3, 4, 5, 6});
    Stream in(psd.b);
    LoaderImagefile d;
    int size[2] = {-1, -1};
    // Before any Open, the dispatcher reports zero size and refuses reads.
    d.GetSize(size, 0);
    EXPECT_EQ(size[0], 0);
    EXPECT_FALSE(d.ReadImage(0, PixelFormat::kColorAlpha, size, 4));
    ASSERT_TRUE(d.Open(in.s));
    d.GetSize(size, 0);
    EXPECT_EQ(size[0], 2);
    // Frame 1 does not exist, so its width reads 0.
    d.GetSize(size, 1);
    EXPECT_EQ(size[0], 0);
    // Format 2 takes the alpha only; format 0 leaves its unused byte alone.
    uint8_t a8[2] = {7, 7};
    // A stride of 2 for two 1-byte alpha values. The image has no alpha channel, so it reads
    // opaque.
    ASSERT_TRUE(d.ReadImage(0, PixelFormat::kCoverage, a8, 2));
    EXPECT_EQ(a8[0], 255);
    uint8_t rgb0[8];
    std::memset(rgb0, 0xAB, sizeof rgb0);
    // 4 bytes per pixel. Pixel 0's red plane value 1 lands in byte 1, and byte 0 keeps its 0xAB
    // fill.
    ASSERT_TRUE(d.ReadImage(0, PixelFormat::kColor, rgb0, 8));
    EXPECT_EQ(rgb0[0], 0xAB);
    EXPECT_EQ(rgb0[1], 1);
    EXPECT_FALSE(d.ReadImage(1, PixelFormat::kColorAlpha, rgb0, 8));

    Stream junk(std::vector<uint8_t>{'n', 'o', 'p', 'e'});
    EXPECT_FALSE(d.CheckSignature(junk.s));
    EXPECT_FALSE(d.Open(junk.s));
    // A failed Open on junk also drops the PSD adopted earlier, so the dispatcher no longer
    // reports an open image.
    EXPECT_FALSE(d.IsOpen());
}

}  // namespace
}  // namespace korvel
