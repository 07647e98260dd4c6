// Reading and decoding the input texts of gorva-run into UTF-16.
//
// Decoding goes chunk by chunk, so the raw bytes of a large input are never held in memory
// beside the decoded text. Nothing is reserved from the input's size: a huge or endless input
// (a sparse file, /dev/zero) grows the text only as far as its bytes really go, and reading
// stops at the first NUL, where the text ends anyway.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/kstring.h"

namespace korvel::parserprocess {
class IRunTextRelease;
}  // namespace korvel::parserprocess

namespace gorva_run {

// Parses the -e value (case-insensitive; "sjis", "cp932", "windows-31j", "utf8", "utf16" accepted
// too). "utf-16le" is UTF-16 as it is read by default; "utf-16be" sets `*utf16BigEndian`: UTF-16
// without a byte-order mark is then read big-endian.
bool ParseEncoding(const std::string& name, korvel::TextEncoding& out,
                   bool* utf16BigEndian = nullptr);

// The name of an encoding in messages ("UTF-8", "Shift_JIS", "UTF-16").
const char* EncodingName(korvel::TextEncoding enc);

// Bytes of the input that could not be decoded (each became U+FFFD in the text): how many
// replacement characters, and the text position of the first.
struct Undecodable {
    size_t count = 0;
    size_t first = 0;
};

// Reads the stream up to its first NUL (or its end) and decodes it with the rules of
// korvel::TextDecoder (Shift_JIS is CP932); the text ends before the NUL, as in the editor's
// run. Reading also stops once the text is longer than `maxUnits`.
// False with `error` set when the stream cannot be read (strerror) or the encoding has no
// decoder. May throw std::bad_alloc.
bool ReadText(std::FILE* f, korvel::TextEncoding enc, korvel::string& text, std::string& error,
              Undecodable* undecodable = nullptr, size_t maxUnits = SIZE_MAX,
              bool utf16BigEndian = false);

// Reads the stream up to its first NUL (or its end) as bytes, at most `maxBytes` of them (one
// more tells that there were more). For UTF-8 and Shift_JIS input, whose NUL is a zero byte;
// DecodeBytes then gives what ReadText would have given. False with `error` set when the
// stream cannot be read. May throw std::bad_alloc.
// (A large regular file may instead be mapped, see mapped_input.h, and decoded from there.)
struct InputBytes {
    std::unique_ptr<char[]> data;  // not zero-filled beyond size
    size_t size = 0;
};
bool ReadBytes(std::FILE* f, InputBytes& bytes, std::string& error, size_t maxBytes = SIZE_MAX);
// Decodes `bytes` up to their first zero byte (or their end), front to back, telling `release`
// (when given) how far it has gone after each piece (positions counted from bytes.data()).
void DecodeBytes(std::string_view bytes, korvel::TextEncoding enc, korvel::string& text,
                 Undecodable* undecodable = nullptr,
                 korvel::parserprocess::IRunTextRelease* release = nullptr,
                 bool utf16BigEndian = false);

}  // namespace gorva_run
