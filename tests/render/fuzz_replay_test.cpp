// Every input committed for the image fuzz targets, seeds (fuzz/corpus/<target>/) and past
// findings (fuzz/regressions/<target>/), goes through the very body its fuzz target runs
// (fuzz/image_read.h) and through the dispatcher, so a finding that comes back fails here
// without a fuzzer. Single allocations are capped: every input is small, and a reader that
// allocates far more than its input can fill is a finding of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "fuzz/image_read.h"

namespace korvel {
namespace {

using fuzzing::ImageReader;
using testing::ScopedAllocationLimit;

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, EveryCommittedImageInputKeepsTheLoaderContract) {
    struct Target {
        const char* name;
        ImageReader reader;
    };
    const Target targets[] = {{"bmp_fuzz", ImageReader::kBmp},
                              {"png_fuzz", ImageReader::kPng},
                              {"psd_fuzz", ImageReader::kPsd},
                              {"image_fuzz", ImageReader::kAny}};
    const std::filesystem::path root = GORVA_FUZZ_DATA;
    for (const Target& t : targets) {
        int files = 0;
        for (const char* kind : {"corpus", "regressions"}) {
            const std::filesystem::path dir = root / kind / t.name;
            if (!std::filesystem::is_directory(dir)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                const std::vector<uint8_t> data = ReadFile(entry.path());
                ++files;
                for (ImageReader reader : {t.reader, ImageReader::kAny}) {
                    bool kept = false;
                    try {
                        ScopedAllocationLimit limit(size_t(64) << 20);
                        kept = fuzzing::ReadImageInput(reader, data.data(), data.size());
                    } catch (const std::bad_alloc&) {
                        ADD_FAILURE() << entry.path() << ": allocated "
                                      << ScopedAllocationLimit::Largest() << " bytes at once";
                        continue;
                    }
                    EXPECT_TRUE(kept) << entry.path() << ": a refusal moved the stream";
                }
            }
        }
        EXPECT_GT(files, 0) << t.name << ": no committed inputs under " << root;
    }
}

}  // namespace
}  // namespace korvel
