/*
 * Implements the shared record conventions on top of the stream interfaces: four-byte values go
 * out and in with no byte reversal, strings as a count followed by UTF-16 units, magics as raw
 * bytes, and each reader answers false at its first short read.
 */
#include "base/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/stream_io.h"

namespace korvel {

void ReverseElements(void* data, int elementSize, int count) noexcept {
    // One-byte elements have nothing to reverse; with four-byte elements, bytes 1 2 3 4 of each
    // element become 4 3 2 1.
    if (elementSize <= 1) return;
    auto* p = static_cast<unsigned char*>(data);
    for (int i = 0; i < count; ++i, p += elementSize) std::reverse(p, p + elementSize);
}

bool WriteInt32(IStreamWrite& s, int32_t v) { return s.Write(&v, 4, 1, false); }
bool WriteUInt32(IStreamWrite& s, uint32_t v) { return s.Write(&v, 4, 1, false); }
bool WriteFloat(IStreamWrite& s, float v) { return s.Write(&v, 4, 1, false); }

bool WriteString(IStreamWrite& s, std::u16string_view v) {
    const auto n = static_cast<int32_t>(v.size());
    if (!WriteInt32(s, n)) return false;
    // An empty string is only its count, so no zero-length Write is issued.
    return n == 0 || s.Write(v.data(), 2, n, false);
}

bool WriteMagic(IStreamWrite& s, std::string_view magic) {
    return magic.empty() || s.Write(magic.data(), 1, static_cast<int>(magic.size()), false);
}

bool ReadInt32(IStreamRead& s, int32_t& v) { return s.Read(&v, 4, 1, false) == 1; }
bool ReadUInt32(IStreamRead& s, uint32_t& v) { return s.Read(&v, 4, 1, false) == 1; }
bool ReadFloat(IStreamRead& s, float& v) { return s.Read(&v, 4, 1, false) == 1; }

bool ReadString(IStreamRead& s, string& v) {
    int32_t n;
    if (!ReadInt32(s, n) || n < 0) return false;
    // A damaged count must not allocate more than the stream still holds (short strings are
    // cheap either way and need not ask).
    if (n > 4096 && static_cast<int64_t>(n) * 2 > Remaining(s)) return false;
    // The output is assigned only after a complete read, so on any failure v keeps its old value.
    string units(static_cast<size_t>(n), u'\0');
    if (n > 0 && s.Read(units.data(), 2, n, false) != n) return false;
    const size_t nul = units.find(u'\0');
    if (nul != string::npos) units.resize(nul);
    v = std::move(units);
    return true;
}

bool ReadMagic(IStreamRead& s, std::string_view magic) {
    if (magic.empty()) return true;
    std::vector<char> buf(magic.size());
    // A stream shorter than the magic fails here, before any comparison.
    if (s.Read(buf.data(), 1, static_cast<int>(buf.size()), false) != static_cast<int>(buf.size()))
        return false;
    return std::memcmp(buf.data(), magic.data(), buf.size()) == 0;
}

}  // namespace korvel
