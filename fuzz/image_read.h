// The body of the image loader fuzz targets, shared with the test that replays the committed
// corpus and findings (tests/render/fuzz_replay_test.cpp) so both run exactly the same reads.
//
// An image that opens is also read into all three formats, with the stride the caller would
// use, so any write past the pixel area shows under ASan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/mem_stream.h"
#include "render/image_loader.h"

namespace korvel::fuzzing {

enum class ImageReader { kBmp, kPng, kPsd, kAny };

// Reads data with one loader (kAny: the dispatcher). False when the loader broke its contract
// (a refusal must put the stream back where it was); a refused image is not a failure.
inline bool ReadImageInput(ImageReader which, const uint8_t* data, size_t size) {
    auto stream = stream_read_object::create<MemStreamRead>(data, static_cast<int64_t>(size));
    LoaderImagefile_bmp bmp;
    LoaderImagefile_png png;
    LoaderImagefile_psd psd;
    LoaderImagefile any;
    ILoaderImagefile& loader = which == ImageReader::kBmp   ? static_cast<ILoaderImagefile&>(bmp)
                               : which == ImageReader::kPng ? static_cast<ILoaderImagefile&>(png)
                               : which == ImageReader::kPsd ? static_cast<ILoaderImagefile&>(psd)
                                                            : static_cast<ILoaderImagefile&>(any);
    loader.CheckSignature(stream);
    if (!loader.Open(stream)) return stream->Tell() == 0;
    int dims[2];
    loader.GetSize(dims, 0);
    if (static_cast<int64_t>(dims[0]) * dims[1] > (1 << 24)) return true;  // keep runs fast
    for (PixelFormat format :
         {PixelFormat::kColor, PixelFormat::kColorAlpha, PixelFormat::kCoverage}) {
        const int stride = dims[0] * BytesPerPixel(format);
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * dims[1]);
        loader.ReadImage(0, format, pixels.data(), stride);
    }
    return true;
}

}  // namespace korvel::fuzzing
