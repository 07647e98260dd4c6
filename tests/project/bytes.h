// Builds expected byte sequences field by field, as the record tables list them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem_stream.h"

namespace gorva_test {

class Bytes {
public:
    // Appends v as four bytes, least significant first; the uint32_t cast shifts a negative value
    // by its two's-complement bits, so -1 gives FF FF FF FF.
    Bytes& i32(int32_t v) {
        for (int k = 0; k < 4; ++k)
            b_.push_back(static_cast<unsigned char>(uint32_t(v) >> (8 * k)));
        return *this;
    }
    Bytes& byte(unsigned char v) {
        b_.push_back(v);
        return *this;
    }
    // Writes a count of UTF-16 code units, then each unit low byte first; u"AB" gives 02 00 00 00
    // 41 00 42 00.
    Bytes& str(std::u16string_view s) {
        i32(static_cast<int32_t>(s.size()));
        for (char16_t c : s) {
            b_.push_back(static_cast<unsigned char>(c & 0xFF));
            b_.push_back(static_cast<unsigned char>(c >> 8));
        }
        return *this;
    }
    Bytes& raw(std::string_view s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& append(const Bytes& other) {
        b_.insert(b_.end(), other.b_.begin(), other.b_.end());
        return *this;
    }
    const std::vector<unsigned char>& get() const { return b_; }

private:
    std::vector<unsigned char> b_;
};

// Copies the writer's size() bytes into a vector, so it can be compared with Bytes::get().
inline std::vector<unsigned char> BytesOf(const korvel::MemStreamWrite& w) {
    return std::vector<unsigned char>(w.data(), w.data() + w.size());
}

}  // namespace gorva_test
