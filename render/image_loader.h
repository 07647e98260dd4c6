// Image loaders: BMP, PNG and Photoshop (PSD) files read from a positionable stream and
// written into a pixel area of any of the three pixel formats, colour premultiplied by alpha.
// A dispatcher tries the three in turn.
//
// Every loader keeps the decoded image of its last successful Open in its own form (palette
// indices, file bytes, channel planes). Open on a stream either succeeds or puts the stream back
// where it was and keeps no image, so that another loader can try. Damaged input never makes a
// loader read or write outside its buffers, nor allocate more than the stream could fill.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/stream.h"
#include "render/surface.h"

namespace korvel {

using stream_read_object = iface_object<IFileStreamRead, IFileStreamRead_IID>;

class ILoaderImagefile {
public:
    // Looks at the first bytes without consuming them.
    virtual bool CheckSignature(stream_read_object& stream) = 0;
    virtual bool Open(stream_read_object& stream) = 0;
    virtual bool IsOpen() = 0;
    // Dots per inch of image 0.
    virtual void GetResolution(float out[2], int image) = 0;
    // (width, height) of image 0; (0, 0) for any other image or when nothing is open.
    virtual void GetSize(int out[2], int image) = 0;
    // Writes image 0 into width × height pixels of format at bits, rows stride bytes apart.
    virtual bool ReadImage(int image, PixelFormat format, void* bits, int stride) = 0;

protected:
    ~ILoaderImagefile() = default;
};
KORVEL_DECLARE_IID(ILoaderImagefile_IID, 0x494d4147, 0x4c4f4144, 0, 1);
using loader_object = iface_object<ILoaderImagefile, ILoaderImagefile_IID>;

// The screen's logical resolution, which loaders start from (96 dpi unless the window layer
// says otherwise).
float ScreenResolution() noexcept;
void SetScreenResolution(float dpi) noexcept;

// Shared state and the output rule of all three loaders.
class LoaderImagefileBase : public ILoaderImagefile, public virtual object_base {
public:
    bool IsOpen() override { return open_; }
    void GetResolution(float out[2], int image) override;
    void GetSize(int out[2], int image) override;
    bool ReadImage(int image, PixelFormat format, void* bits, int stride) override;
    void* query_interface(const iid& id) noexcept override;

protected:
    // One row of straight colour {r, g, b, a} per pixel, for ReadImage.
    virtual void Row(int y, uint8_t* out) = 0;
    void Reset() noexcept;

    bool open_ = false;
    int width_ = 0, height_ = 0;
    float dpi_[2] = {ScreenResolution(), ScreenResolution()};
};

class LoaderImagefile_bmp final : public LoaderImagefileBase {
public:
    bool CheckSignature(stream_read_object& stream) override;
    bool Open(stream_read_object& stream) override;

private:
    void Row(int y, uint8_t* out) override;
    bool Decode(IFileStreamRead& s, int64_t start);

    int bits_ = 0;
    Array<rgba> palette_;
    std::vector<uint8_t> pixels_;  // top row first; see Decode for the per-pixel form
};

class LoaderImagefile_png final : public LoaderImagefileBase {
public:
    bool CheckSignature(stream_read_object& stream) override;
    bool Open(stream_read_object& stream) override;

private:
    void Row(int y, uint8_t* out) override;

    int depth_ = 0, colorType_ = 0;
    Array<rgba> palette_;
    Array<unsigned char> transparency_;
    bool hasTransparency_ = false;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> rows_;  // rowBytes_ per row, as libpng delivers them
};

class LoaderImagefile_psd final : public LoaderImagefileBase {
public:
    bool CheckSignature(stream_read_object& stream) override;
    bool Open(stream_read_object& stream) override;

private:
    void Row(int y, uint8_t* out) override;
    bool Decode(IFileStreamRead& s);

    int version_ = 0, channels_ = 0, depth_ = 0, mode_ = 0;
    std::vector<std::vector<uint8_t>> planes_;  // width × height bytes each
};

// Tries BMP, PNG and PSD in that order and forwards to the one that opened the image.
class LoaderImagefile final : public ILoaderImagefile, public virtual object_base {
public:
    LoaderImagefile();
    bool CheckSignature(stream_read_object& stream) override;
    bool Open(stream_read_object& stream) override;
    bool IsOpen() override { return current_ && current_->IsOpen(); }
    void GetResolution(float out[2], int image) override;
    void GetSize(int out[2], int image) override;
    bool ReadImage(int image, PixelFormat format, void* bits, int stride) override;
    void* query_interface(const iid& id) noexcept override;

private:
    Array<loader_object*> loaders_;
    loader_object current_;
};

}  // namespace korvel
