// The conventions every record format shares, on top of the byte streams: int32 little-endian,
// strings as an int32 count of UTF-16 units followed by the units (no terminator), file magics
// as raw bytes. Each reader answers false at the first short read or impossible value.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/kstring.h"
#include "base/stream.h"

namespace korvel {

bool WriteInt32(IStreamWrite& s, int32_t v);
bool WriteUInt32(IStreamWrite& s, uint32_t v);
bool WriteFloat(IStreamWrite& s, float v);
bool WriteString(IStreamWrite& s, std::u16string_view v);
// Raw ASCII bytes, without count or terminator.
bool WriteMagic(IStreamWrite& s, std::string_view magic);

bool ReadInt32(IStreamRead& s, int32_t& v);
bool ReadUInt32(IStreamRead& s, uint32_t& v);
bool ReadFloat(IStreamRead& s, float& v);
// Reads a counted string. The resulting text stops at the first NUL unit (the units after it
// are still consumed). A negative count fails. Long strings are read in chunks, so a damaged
// count cannot make the reader allocate more than the stream actually holds.
bool ReadString(IStreamRead& s, string& v);
// True when the next bytes equal magic exactly.
bool ReadMagic(IStreamRead& s, std::string_view magic);

}  // namespace korvel
