// Reading and decoding the input texts of gorva-run into UTF-16.
//
// Decoding goes chunk by chunk into a string reserved from the file size, so the raw bytes of
// a large input are never held in memory beside the decoded text.
#pragma once

#include <cstdio>
#include <string>

#include "base/kstring.h"

namespace gorva_run {

enum class InputEncoding { kUtf8, kShiftJis, kUtf16 };

// Parses the -e value (case-insensitive; "sjis", "cp932", "utf8", "utf16" accepted too).
bool ParseEncoding(const std::string& name, InputEncoding& out);

// Reads the whole stream and decodes it. UTF-8: a leading byte-order mark is skipped, each
// malformed byte becomes U+FFFD. Shift_JIS (code page 932, through iconv): an undecodable byte
// becomes U+FFFD. UTF-16: a byte-order mark decides the byte order and is skipped; without
// one the text is little-endian; an odd last byte becomes U+FFFD.
// `progressBytes`, when given, receives the number of bytes read so far.
// False with `error` set when the stream cannot be read.
bool ReadText(std::FILE* f, InputEncoding enc, korvel::string& text, std::string& error,
              long long sizeHint = -1);

// Row and column (1-based) of a text position: row = 1 + line feeds before it, column = 1 +
// code units since the last line feed. A carriage return is an ordinary character.
void RowColumn(const korvel::string& text, size_t position, long long& row, long long& column);

}  // namespace gorva_run
