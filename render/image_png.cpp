// PNG through libpng: non-interlaced grey and palette images of 1, 2, 4 or 8 bits, and 8-bit
// RGB and RGBA. libpng reports errors by jumping back to the setjmp in Open, so every failure,
// a damaged file included, ends Open with false; nothing is printed.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "render/image_loader.h"

namespace korvel {

namespace {

struct ReadContext {
    IFileStreamRead* stream;
};

void ReadFromStream(png_structp png, png_bytep data, size_t length) {
    auto* ctx = static_cast<ReadContext*>(png_get_io_ptr(png));
    // A short read ends the decoding at once. (Filling the rest with zeros instead would let a
    // damaged chunk length make libpng skip gigabytes of zeros before it notices.)
    const int got = ctx->stream->Read(data, 1, static_cast<int>(length), false);
    if (got < 0 || static_cast<size_t>(got) < length) png_error(png, "short read");
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

constexpr uint32_t kMaxSide = 16384;

}  // namespace

bool LoaderImagefile_png::CheckSignature(stream_read_object& stream) {
    if (!stream) return false;
    const int64_t at = stream->Tell();
    png_byte sig[8];
    const bool ok = stream->Read(sig, 1, 8, false) == 8 && png_sig_cmp(sig, 0, 8) == 0;
    stream->Seek(at, 0);
    return ok;
}

// GCC warns that locals of library functions inlined into the protected block (std::exchange's
// old value) "might be clobbered by longjmp". They live and die inside the block, which a
// longjmp leaves for good; what is read after it lives outside and is volatile where it changes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wclobbered"
bool LoaderImagefile_png::Open(stream_read_object& stream) {
    Reset();
    rows_.clear();
    palette_.clear();
    transparency_.clear();
    hasTransparency_ = false;
    if (!stream) return false;
    const int64_t start = stream->Tell();

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    ReadContext ctx{stream.get()};
    // Everything that must survive a longjmp lives outside the protected block.
    std::vector<uint8_t> rows;
    Array<rgba> palette;
    Array<unsigned char> trans;
    bool hasTrans = false;
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    size_t rowBytes = 0;
    float dpi[2] = {ScreenResolution(), ScreenResolution()};
    volatile bool ok = false;  // read after a possible longjmp

    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &ctx, ReadFromStream);
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_read_info(png, info);
        png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
        png_uint_32 xppu = 0, yppu = 0;
        int unit = 0;
        if (png_get_pHYs(png, info, &xppu, &yppu, &unit) && unit == PNG_RESOLUTION_METER) {
            dpi[0] = static_cast<float>(xppu * 0.0254);
            dpi[1] = static_cast<float>(yppu * 0.0254);
        }
        const bool indexed =
            colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE;
        const bool supported =
            interlace == PNG_INTERLACE_NONE &&
            ((indexed && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
             ((colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGBA) && depth == 8));
        if (supported) {
            if (colorType == PNG_COLOR_TYPE_GRAY) {
                const int levels = 1 << depth;
                palette.set_count(levels);
                for (int i = 0; i < levels; ++i) {
                    const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
                    palette[i] = {255, v, v, v};
                }
            } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
                png_colorp entries = nullptr;
                int count = 0;
                if (png_get_PLTE(png, info, &entries, &count)) {
                    palette.set_count(count);
                    for (int i = 0; i < count; ++i)
                        palette[i] = {255, entries[i].red, entries[i].green, entries[i].blue};
                }
                png_bytep alpha = nullptr;
                int alphaCount = 0;
                if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) && alpha) {
                    hasTrans = true;
                    trans.set_count(alphaCount);
                    for (int i = 0; i < alphaCount; ++i) trans[i] = alpha[i];
                }
            }
            const int channels = colorType == PNG_COLOR_TYPE_RGB    ? 3
                                 : colorType == PNG_COLOR_TYPE_RGBA ? 4
                                                                    : 1;
            rowBytes = (static_cast<size_t>(depth) * channels * w + 7) / 8;
            // Rows grow as they decode, so a small file that claims a huge image fails on its
            // first missing row instead of allocating the whole image up front.
            rows.reserve(std::min<size_t>(rowBytes * h, size_t(1) << 24));
            for (png_uint_32 y = 0; y < h; ++y) {
                rows.resize(rowBytes * (y + 1));
                png_read_row(png, &rows[rowBytes * y], nullptr);
            }
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        stream->Seek(start, 0);
        return false;
    }
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    dpi_[0] = dpi[0];
    dpi_[1] = dpi[1];
    depth_ = depth;
    colorType_ = colorType;
    rowBytes_ = rowBytes;
    rows_ = std::move(rows);
    palette_ = std::move(palette);
    transparency_ = std::move(trans);
    hasTransparency_ = hasTrans;
    open_ = true;
    return true;
}
#pragma GCC diagnostic pop

void LoaderImagefile_png::Row(int y, uint8_t* out) {
    const uint8_t* in = &rows_[rowBytes_ * static_cast<size_t>(y)];
    for (int x = 0; x < width_; ++x, out += 4) {
        if (colorType_ == PNG_COLOR_TYPE_RGB) {
            out[0] = in[3 * x], out[1] = in[3 * x + 1], out[2] = in[3 * x + 2], out[3] = 255;
        } else if (colorType_ == PNG_COLOR_TYPE_RGBA) {
            std::memcpy(out, &in[4 * x], 4);
        } else {
            const int perByte = 8 / depth_;
            const int shift = 8 - depth_ * (x % perByte + 1);
            const int index = (in[x / perByte] >> shift) & ((1 << depth_) - 1);
            const rgba c = index < palette_.count() ? palette_[index] : rgba{255, 0, 0, 0};
            out[0] = c.r, out[1] = c.g, out[2] = c.b;
            out[3] = hasTransparency_ && index < transparency_.count() ? transparency_[index] : 255;
        }
    }
}

}  // namespace korvel
