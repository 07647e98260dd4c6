// Uncompressed Windows bitmaps: 1, 2, 4 and 8 bits with a palette, 16 bits (5-5-5), 24 and
// 32 bits. Rows are stored bottom-up in the file and flipped on reading; each file row is
// padded to a multiple of 4 bytes.
//
// Decoded form, one entry per pixel, top row first: the palette index (1 … 8 bits), the two
// bytes as read (16), {r, g, b} (24) or {fourth byte, r, g, b} (32).
#include <cstring>

#include "render/image_loader.h"

namespace korvel {

namespace {

template <class T>
bool Get(IFileStreamRead& s, T& v) {
    return s.Read(&v, sizeof(T), 1, false) == 1;
}

}  // namespace

bool LoaderImagefile_bmp::CheckSignature(stream_read_object& stream) {
    if (!stream) return false;
    const int64_t at = stream->Tell();
    uint16_t type = 0;
    const bool ok = Get(*stream, type) && type == 19778;  // "BM"
    stream->Seek(at, 0);
    return ok;
}

bool LoaderImagefile_bmp::Open(stream_read_object& stream) {
    Reset();
    palette_.clear();
    pixels_.clear();
    if (!stream) return false;
    const int64_t start = stream->Tell();
    if (!Decode(*stream, start)) {
        Reset();
        palette_.clear();
        pixels_.clear();
        stream->Seek(start, 0);
        return false;
    }
    open_ = true;
    return true;
}

bool LoaderImagefile_bmp::Decode(IFileStreamRead& s, int64_t start) {
    uint16_t type, reserved1, reserved2, planes, bitCount;
    uint32_t fileSize, offBits, infoSize, compression, sizeImage, clrUsed, clrImportant;
    int32_t width, height, xPpm, yPpm;
    if (!Get(s, type) || !Get(s, fileSize) || !Get(s, reserved1) || !Get(s, reserved2) ||
        !Get(s, offBits))
        return false;
    if (!Get(s, infoSize) || !Get(s, width) || !Get(s, height) || !Get(s, planes) ||
        !Get(s, bitCount) || !Get(s, compression) || !Get(s, sizeImage) || !Get(s, xPpm) ||
        !Get(s, yPpm) || !Get(s, clrUsed) || !Get(s, clrImportant))
        return false;
    if (type != 19778 || compression != 0) return false;
    if (width < 0 || height < 0) return false;  // top-down bitmaps are not supported
    const int bits = bitCount;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    dpi_[0] = xPpm > 0 ? static_cast<float>(xPpm * 0.0254) : 0.0f;
    dpi_[1] = yPpm > 0 ? static_cast<float>(yPpm * 0.0254) : 0.0f;

    if (bits <= 8) {
        const uint32_t count = clrUsed ? clrUsed : (1u << bits);
        if (static_cast<int64_t>(count) * 4 > Remaining(s)) return false;
        palette_.set_count(static_cast<int>(count));
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t e[4];
            if (s.Read(e, 1, 4, false) != 4) return false;
            palette_[static_cast<int>(i)] = {255, e[2], e[1], e[0]};
        }
    }

    // The rows must be in the stream before anything is allocated for them.
    const int64_t fileRow = ((static_cast<int64_t>(width) * bits + 31) / 32) * 4;
    if (!s.Seek(start + offBits, 0)) return false;
    if (fileRow > INT32_MAX) return false;
    if (height > 0 && fileRow > Remaining(s) / height) return false;  // no overflow
    if (width == 0 || height == 0) {  // an empty image: no rows to read (or to loop over)
        width_ = height_ = 0;
        bits_ = bits;
        return true;
    }
    const int bpp = bits <= 8 ? 1 : bits / 8;
    const size_t rowOut = static_cast<size_t>(width) * bpp;
    pixels_.assign(rowOut * static_cast<size_t>(height), 0);
    std::vector<uint8_t> row(height > 0 ? static_cast<size_t>(fileRow) : 0);
    for (int y = height - 1; y >= 0; --y) {  // the file's first row is the bottom one
        uint8_t* out = &pixels_[rowOut * static_cast<size_t>(y)];
        if (bits <= 8) {
            if (s.Read(row.data(), 1, static_cast<int>(fileRow), false) != fileRow) return false;
            const int perByte = 8 / bits, mask = (1 << bits) - 1;
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - bits * (x % perByte + 1);  // most significant bits first
                out[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
            }
        } else {
            if (s.Read(row.data(), 1, static_cast<int>(rowOut), false) != static_cast<int>(rowOut))
                return false;
            for (int x = 0; x < width; ++x) {
                const uint8_t* in = &row[static_cast<size_t>(x) * bpp];
                uint8_t* o = &out[static_cast<size_t>(x) * bpp];
                if (bits == 16) {
                    o[0] = in[0], o[1] = in[1];
                } else if (bits == 24) {
                    o[0] = in[2], o[1] = in[1], o[2] = in[0];
                } else {
                    o[0] = in[3], o[1] = in[2], o[2] = in[1], o[3] = in[0];
                }
            }
            if (fileRow > static_cast<int64_t>(rowOut) &&
                !s.Seek(fileRow - static_cast<int64_t>(rowOut), 1))
                return false;
        }
    }
    width_ = width;
    height_ = height;
    bits_ = bits;
    return true;
}

void LoaderImagefile_bmp::Row(int y, uint8_t* out) {
    const int bpp = bits_ <= 8 ? 1 : bits_ / 8;
    const uint8_t* in = &pixels_[static_cast<size_t>(y) * width_ * bpp];
    for (int x = 0; x < width_; ++x, out += 4, in += bpp) {
        if (bits_ <= 8) {
            // An index past the palette (a damaged file) reads as opaque black.
            const rgba c = in[0] < palette_.count() ? palette_[in[0]] : rgba{255, 0, 0, 0};
            out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = 255;
        } else if (bits_ == 16) {
            const unsigned v = in[0] | in[1] << 8;
            out[0] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
            out[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
            out[2] = static_cast<uint8_t>((v & 31) << 3);
            out[3] = 255;
        } else if (bits_ == 24) {
            out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
        } else {
            out[0] = in[1], out[1] = in[2], out[2] = in[3], out[3] = in[0];
        }
    }
}

}  // namespace korvel
