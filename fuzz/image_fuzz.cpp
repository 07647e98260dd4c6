// Fuzz targets for the image loaders: one per loader (GORVA_FUZZ_BMP, _PNG, _PSD) and the
// dispatcher (GORVA_FUZZ_IMAGE). An image that opens is also read into all three formats,
// with the stride the caller would use, so any write past the pixel area shows under ASan.
#include <cstdint>
#include <vector>

#include "base/mem_stream.h"
#include "render/image_loader.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto stream = stream_read_object::create<MemStreamRead>(data, static_cast<int64_t>(size));
#if defined(GORVA_FUZZ_BMP)
    LoaderImagefile_bmp loader;
#elif defined(GORVA_FUZZ_PNG)
    LoaderImagefile_png loader;
#elif defined(GORVA_FUZZ_PSD)
    LoaderImagefile_psd loader;
#else
    LoaderImagefile loader;
#endif
    loader.CheckSignature(stream);
    if (!loader.Open(stream)) {
        if (stream->Tell() != 0) __builtin_trap();  // a refusal puts the stream back
        return 0;
    }
    int dims[2];
    loader.GetSize(dims, 0);
    if (static_cast<int64_t>(dims[0]) * dims[1] > (1 << 24)) return 0;  // keep runs fast
    for (int format = 0; format < 3; ++format) {
        const int stride = dims[0] * BytesPerPixel(format);
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * dims[1]);
        loader.ReadImage(0, format, pixels.data(), stride);
    }
    return 0;
}
