// Fuzz targets for the image loaders: one per loader (GORVA_FUZZ_BMP, _PNG, _PSD) and the
// dispatcher (GORVA_FUZZ_IMAGE). The body is in image_read.h, which the replay test shares.
//
// Seeds: fuzz/corpus/<target>/; findings, kept as regressions: fuzz/regressions/<target>/.
#include "fuzz/image_read.h"

using korvel::fuzzing::ImageReader;

#if defined(GORVA_FUZZ_BMP)
constexpr ImageReader kReader = ImageReader::kBmp;
#elif defined(GORVA_FUZZ_PNG)
constexpr ImageReader kReader = ImageReader::kPng;
#elif defined(GORVA_FUZZ_PSD)
constexpr ImageReader kReader = ImageReader::kPsd;
#else
constexpr ImageReader kReader = ImageReader::kAny;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!korvel::fuzzing::ReadImageInput(kReader, data, size)) __builtin_trap();
    return 0;
}
