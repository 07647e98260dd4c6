/*
 * Converts surfaces to and from 8-bit PNG files with libpng. WritePng streams rows through the
 * low-level write API: 4-byte pixels become RGBA, and coverage rows go out as grey. ReadPng
 * decodes through the simplified png_image API into a new Surface, premultiplying when the target
 * format is neither kColor nor kCoverage.
 */
#include "tests/support/pixels/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace korvel {

namespace {
struct FileCloser {
    // Closes the file on every return path once fopen has succeeded, including libpng's error
    // path.
    void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

bool WritePng(const std::string& path, ISurfaceSource* s) {
    if (!s) return false;
    int size[2];
    s->GetSize(size);
    int stride = 0;
    const uint8_t* bits = s->GetSourceBits(&stride);
    const PixelFormat fmt = s->GetFormat();
    // An empty surface, or one without bits, answers false before any file is opened.
    if (size[0] <= 0 || size[1] <= 0 || !bits) return false;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row;
    // libpng reports errors by a longjmp back to this setjmp. The structs are then destroyed and
    // false is returned, and the unique_ptr still closes the file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.get());
    const bool grey = fmt == PixelFormat::kCoverage;
    png_set_IHDR(png, info, png_uint_32(size[0]), png_uint_32(size[1]), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A single reusable RGBA row of 4 bytes per pixel.
    row.resize(size_t(size[0]) * 4);
    for (int y = 0; y < size[1]; ++y) {
        const uint8_t* src = bits + intptr_t(y) * stride;
        if (grey) {
            // Coverage rows already hold one grey byte per pixel and go out unchanged.
            png_write_row(png, const_cast<uint8_t*>(src));
            continue;
        }
        for (int x = 0; x < size[0]; ++x) {
            const uint8_t* p = src + 4 * x;
            uint8_t* o = row.data() + 4 * x;
            // In 4-byte pixels byte 0 is alpha and bytes 1–3 are the colour channels. kColor
            // pixels are written as opaque.
            const int a = fmt == PixelFormat::kColor ? 255 : p[0];
            for (int c = 0; c < 3; ++c) {
                const int v = p[c + 1];
                // Other pixels are un-premultiplied with rounding: a = 128 and v = 64 give (16320
                // + 64) / 128 = 128. An alpha of 0 gives 0, and results are capped at 255.
                o[c] = fmt == PixelFormat::kColor || a == 255 ? uint8_t(v)
                       : a == 0                               ? 0
                                : uint8_t(std::min(255, (v * 255 + a / 2) / a));
            }
            o[3] = uint8_t(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace korvel

namespace korvel {

bool ReadPng(const std::string& path, PixelFormat format, object& out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    const bool grey = format == PixelFormat::kCoverage;
    img.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE sizes a tightly packed buffer, which matches the row stride of 0 passed to
    // finish_read.
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    auto s = iface_object<ISurface, ISurface_IID>::create<Surface>();
    auto* surf = static_cast<Surface*>(static_cast<ISurface*>(s.get()));
    const int size[2] = {int(img.width), int(img.height)};
    if (!surf->CreateBuffer(size, format)) return false;
    int stride = 0;
    uint8_t* bits = surf->GetBits(&stride);
    for (int y = 0; y < size[1]; ++y) {
        uint8_t* d = bits + intptr_t(y) * stride;
        if (grey) {
            // Grey rows lie size[0] bytes apart in buf and are copied straight into the surface
            // row.
            std::copy(buf.begin() + intptr_t(y) * size[0], buf.begin() + intptr_t(y + 1) * size[0],
                      d);
            continue;
        }
        for (int x = 0; x < size[0]; ++x) {
            const uint8_t* p = buf.data() + (intptr_t(y) * size[0] + x) * 4;
            const int a = p[3];
            // kColor sets byte 0 to 0 and copies the channels. Other formats store alpha in byte 0
            // and premultiply with rounding, so a channel of 128 at a = 128 becomes (16384 + 127)
            // / 255 = 64.
            d[4 * x] = format == PixelFormat::kColor ? 0 : uint8_t(a);
            for (int c = 0; c < 3; ++c)
                d[4 * x + 1 + c] =
                    format == PixelFormat::kColor ? p[c] : uint8_t((p[c] * a + 127) / 255);
        }
    }
    // out is set only when reading and buffer creation both succeed.
    out = s;
    return true;
}

}  // namespace korvel
