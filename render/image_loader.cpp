/*
 * Keeps the process-wide screen resolution that loaders start from, and the output path all
 * loaders share. ReadImage asks the format's Row for one row of straight RGBA at a time and
 * converts it to the requested format, premultiplying colour by alpha. The dispatcher tries BMP,
 * PNG and PSD in turn; the first Open that succeeds becomes current_, and later calls forward to
 * it.
 */
#include "render/image_loader.h"

#include <atomic>

namespace korvel {

namespace {
// Relaxed ordering suffices because the value is read on its own, never together with other shared
// data.
std::atomic<float> g_screenDpi{kDefaultDpi};
}  // namespace

float ScreenResolution() noexcept { return g_screenDpi.load(std::memory_order_relaxed); }
void SetScreenResolution(float dpi) noexcept {
    // Zero, negative or NaN input falls back to kDefaultDpi, because each of those fails dpi > 0.
    g_screenDpi.store(dpi > 0 ? dpi : kDefaultDpi, std::memory_order_relaxed);
}

// ---- shared loader state and the output rule

void* LoaderImagefileBase::query_interface(const iid& id) noexcept {
    if (id == ILoaderImagefile_IID::get()) return static_cast<ILoaderImagefile*>(this);
    return object_base::query_interface(id);
}

void LoaderImagefileBase::Reset() noexcept {
    open_ = false;
    width_ = height_ = 0;
    // Until a decoder sets its own values, the resolution is the current screen value.
    dpi_[0] = dpi_[1] = ScreenResolution();
}

void LoaderImagefileBase::GetResolution(float out[2], int) {
    out[0] = dpi_[0];
    out[1] = dpi_[1];
}

void LoaderImagefileBase::GetSize(int out[2], int image) {
    // Only image 0 exists, so any other index reports 0 × 0.
    const bool have = open_ && image == 0;
    out[0] = have ? width_ : 0;
    out[1] = have ? height_ : 0;
}

bool LoaderImagefileBase::ReadImage(int image, PixelFormat format, void* bits, int stride) {
    // BytesPerPixel returning 0 marks a format this routine cannot write.
    if (!open_ || image != 0 || !bits || BytesPerPixel(format) == 0) return false;
    // Row always writes 4 bytes per pixel, whatever the file stored.
    std::vector<uint8_t> row(static_cast<size_t>(width_) * 4);
    for (int y = 0; y < height_; ++y) {
        Row(y, row.data());
        auto* p = static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width_; ++x) {
            const uint8_t* c = &row[static_cast<size_t>(x) * 4];
            const unsigned a = c[3];
            // Coverage output keeps only the alpha, one byte per pixel.
            if (format == PixelFormat::kCoverage) {
                *p++ = static_cast<uint8_t>(a);
                continue;
            }
            // Format 0 leaves its unused byte alone; format 1 stores the alpha there.
            if (format == PixelFormat::kColorAlpha) p[0] = static_cast<uint8_t>(a);
            // Premultiplying, for example red 200 with alpha 128 gives 200 × 128 / 255 = 100.
            p[1] = static_cast<uint8_t>(c[0] * a / 255);
            p[2] = static_cast<uint8_t>(c[1] * a / 255);
            p[3] = static_cast<uint8_t>(c[2] * a / 255);
            p += 4;
        }
    }
    return true;
}

// ---- dispatcher

LoaderImagefile::LoaderImagefile() {
    loaders_.push(new loader_object(loader_object::create<LoaderImagefile_bmp>()));
    loaders_.push(new loader_object(loader_object::create<LoaderImagefile_png>()));
    loaders_.push(new loader_object(loader_object::create<LoaderImagefile_psd>()));
}

void* LoaderImagefile::query_interface(const iid& id) noexcept {
    if (id == ILoaderImagefile_IID::get()) return static_cast<ILoaderImagefile*>(this);
    return object_base::query_interface(id);
}

bool LoaderImagefile::CheckSignature(stream_read_object& stream) {
    for (loader_object* l : loaders_)
        if ((*l)->CheckSignature(stream)) return true;
    return false;
}

bool LoaderImagefile::Open(stream_read_object& stream) {
    // Clearing current_ first means a failed Open leaves IsOpen false and GetSize at 0 × 0.
    current_.reset();
    for (loader_object* l : loaders_)
        if ((*l)->Open(stream)) {
            current_ = *l;
            return true;
        }
    return false;
}

void LoaderImagefile::GetResolution(float out[2], int image) {
    if (current_) return current_->GetResolution(out, image);
    // With nothing open, the resolution reported is the screen's.
    out[0] = out[1] = ScreenResolution();
}

void LoaderImagefile::GetSize(int out[2], int image) {
    if (current_) return current_->GetSize(out, image);
    out[0] = out[1] = 0;
}

bool LoaderImagefile::ReadImage(int image, PixelFormat format, void* bits, int stride) {
    return current_ && current_->ReadImage(image, format, bits, stride);
}

}  // namespace korvel
