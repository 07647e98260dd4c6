// Photoshop files: the merged image of an 8-bit RGB file, raw or PackBits-compressed, with an
// optional alpha plane and the resolution resource (1005). All integers are big-endian.
#include <cstring>

#include "render/image_loader.h"

namespace korvel {

namespace {

bool U16(IFileStreamRead& s, uint16_t& v) { return s.Read(&v, 2, 1, true) == 1; }
bool U32(IFileStreamRead& s, uint32_t& v) { return s.Read(&v, 4, 1, true) == 1; }

// Reads the image resource section: blocks until the section length is used up exactly.
// Answers the resolution when a resolution block (1005) of at least 16 bytes is present.
bool ReadResources(IFileStreamRead& s, float dpi[2]) {
    uint32_t length;
    if (!U32(s, length)) return false;
    const int64_t end = s.Tell() + length;
    if (length > Remaining(s)) return false;
    while (s.Tell() < end) {
        char sig[4];
        uint16_t id;
        uint8_t nameLength;
        uint32_t size;
        if (s.Read(sig, 1, 4, false) != 4 || std::memcmp(sig, "8BIM", 4) != 0) return false;
        if (!U16(s, id) || s.Read(&nameLength, 1, 1, false) != 1) return false;
        // The length byte and the name together take an even number of bytes.
        const int namePad = (1 + nameLength) % 2;
        if (!s.Seek(nameLength + namePad, 1) || !U32(s, size)) return false;
        const int64_t dataStart = s.Tell();
        if (id == 1005 && size >= 16) {
            uint32_t h, v;
            uint16_t unit;
            if (!U32(s, h) || !U16(s, unit) || !U16(s, unit) || !U32(s, v)) return false;
            const auto fixed = [](uint32_t x) {
                const auto signedValue = static_cast<int32_t>(x);
                return signedValue > 0 ? static_cast<float>(signedValue / 65536.0) : 0.0f;
            };
            dpi[0] = fixed(h);
            dpi[1] = fixed(v);
        }
        if (!s.Seek(dataStart + size + (size & 1), 0)) return false;
    }
    return s.Tell() == end;
}

}  // namespace

bool LoaderImagefile_psd::CheckSignature(stream_read_object& stream) {
    if (!stream) return false;
    const int64_t at = stream->Tell();
    char sig[4];
    const bool ok = stream->Read(sig, 1, 4, false) == 4 && std::memcmp(sig, "8BPS", 4) == 0;
    stream->Seek(at, 0);
    return ok;
}

bool LoaderImagefile_psd::Open(stream_read_object& stream) {
    Reset();
    planes_.clear();
    if (!stream) return false;
    const int64_t start = stream->Tell();
    if (!Decode(*stream)) {
        Reset();
        planes_.clear();
        stream->Seek(start, 0);
        return false;
    }
    open_ = true;
    return true;
}

bool LoaderImagefile_psd::Decode(IFileStreamRead& s) {
    char sig[4];
    uint8_t reserved[6];
    uint16_t version, channels, depth, mode;
    uint32_t height, width, skip;
    if (s.Read(sig, 1, 4, false) != 4 || std::memcmp(sig, "8BPS", 4) != 0) return false;
    if (!U16(s, version) || version != 1) return false;
    if (s.Read(reserved, 1, 6, false) != 6) return false;
    for (uint8_t r : reserved)
        if (r != 0) return false;
    if (!U16(s, channels) || channels < 1 || channels > 24) return false;
    if (!U32(s, height) || height > 30000 || !U32(s, width) || width > 30000) return false;
    if (!U16(s, depth) || (depth != 1 && depth != 8 && depth != 16)) return false;
    if (!U16(s, mode) || !(mode <= 4 || (mode >= 7 && mode <= 9))) return false;

    if (!U32(s, skip) || !s.Seek(skip, 1)) return false;  // colour mode data
    float dpi[2] = {ScreenResolution(), ScreenResolution()};
    if (!ReadResources(s, dpi)) return false;
    if (!U32(s, skip) || !s.Seek(skip, 1)) return false;  // layers and masks

    uint16_t method;
    if (!U16(s, method)) return false;
    if (depth != 8 || mode != 3) return false;  // only 8-bit RGB is decoded

    const size_t planeSize = static_cast<size_t>(width) * height;
    std::vector<std::vector<uint8_t>> planes(channels);
    if (method == 0) {
        // Every plane must be in the stream before it is allocated.
        if (static_cast<int64_t>(planeSize) * channels > Remaining(s)) return false;
        for (auto& plane : planes) {
            plane.resize(planeSize);
            if (planeSize && s.Read(plane.data(), 1, static_cast<int>(planeSize), false) !=
                                 static_cast<int>(planeSize))
                return false;
        }
    } else {
        const size_t rows = static_cast<size_t>(channels) * height;
        if (static_cast<int64_t>(rows) * 2 > Remaining(s)) return false;
        std::vector<uint16_t> counts(rows);
        for (auto& c : counts)
            if (!U16(s, c)) return false;
        int64_t packed = 0;
        for (uint16_t c : counts) packed += c;
        if (packed > Remaining(s)) return false;
        // PackBits gives at most 128 bytes for every two it reads (a repeat: its control byte
        // and the byte repeated); a literal gives fewer, a lone byte nothing. So a channel can
        // fill at most 128·⌊n/2⌋ bytes from each row of n bytes, and one whose rows cannot fill
        // the plane is refused before any plane is allocated: a small file that claims a huge
        // image costs no more memory than its rows could fill.
        for (size_t ch = 0; ch < channels; ++ch) {
            uint64_t capacity = 0;
            for (size_t y = 0; y < height; ++y) capacity += 128u * (counts[ch * height + y] / 2u);
            if (capacity < planeSize) return false;
        }
        std::vector<uint8_t> row;
        for (size_t ch = 0; ch < channels; ++ch) {
            std::vector<uint8_t>& plane = planes[ch];
            plane.assign(planeSize, 0);
            size_t filled = 0;
            for (size_t y = 0; y < height; ++y) {
                const uint16_t count = counts[ch * height + y];
                row.resize(count);
                if (count && s.Read(row.data(), 1, count, false) != count) return false;
                for (size_t i = 0; i < count;) {
                    const auto n = static_cast<int8_t>(row[i++]);
                    if (n >= 0) {
                        const size_t len = static_cast<size_t>(n) + 1;
                        // Literal bytes past the row, or past the plane, mean a damaged file.
                        if (i + len > count || filled + len > planeSize) return false;
                        std::memcpy(&plane[filled], &row[i], len);
                        filled += len;
                        i += len;
                    } else if (n != -128) {
                        const size_t len = static_cast<size_t>(1 - n);
                        if (i >= count || filled + len > planeSize) return false;
                        std::memset(&plane[filled], row[i++], len);
                        filled += len;
                    }
                }
            }
            if (filled != planeSize) return false;  // rows that end short of the plane
        }
    }
    if (channels < 3) return false;
    version_ = version;
    channels_ = channels;
    depth_ = depth;
    mode_ = mode;
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    dpi_[0] = dpi[0];
    dpi_[1] = dpi[1];
    planes_ = std::move(planes);
    return true;
}

void LoaderImagefile_psd::Row(int y, uint8_t* out) {
    const size_t at = static_cast<size_t>(y) * width_;
    for (int x = 0; x < width_; ++x, out += 4) {
        out[0] = planes_[0][at + x];
        out[1] = planes_[1][at + x];
        out[2] = planes_[2][at + x];
        out[3] = channels_ >= 4 ? planes_[3][at + x] : 255;
    }
}

}  // namespace korvel
