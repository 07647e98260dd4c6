// Reading and decoding the input texts of gorva-run into UTF-16.
//
// Decoding goes chunk by chunk into a string reserved from the file size, so the raw bytes of
// a large input are never held in memory beside the decoded text.
#pragma once

#include <cstdio>
#include <string>

#include "base/kstring.h"

namespace gorva_run {

// Parses the -e value (case-insensitive; "sjis", "cp932", "utf8", "utf16" accepted too).
bool ParseEncoding(const std::string& name, korvel::TextEncoding& out);

// Reads the whole stream and decodes it with the rules of korvel::TextDecoder (Shift_JIS is
// CP932). The text ends at its first NUL, as in the editor's run. `sizeHint`, when known, is
// the stream's size in bytes: the text is reserved from it.
// False with `error` set when the stream cannot be read or the encoding has no decoder.
bool ReadText(std::FILE* f, korvel::TextEncoding enc, korvel::string& text, std::string& error,
              long long sizeHint = -1);

}  // namespace gorva_run
