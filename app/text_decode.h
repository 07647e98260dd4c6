// Test text decoding and text positions, as the run pipeline shows them.
#pragma once

#include <string>

#include "base/kstring.h"

namespace gorva {

enum TestEncoding : int { kEncodingShiftJis = 0, kEncodingUtf8 = 1 };

// Decodes the test code file. ShiftJIS goes through iconv's CP932 (invalid bytes become
// U+FFFD); UTF-8 skips a leading byte-order mark when the file is longer than 2 bytes; any
// other encoding gives an empty text. The text ends at its first NUL character.
korvel::string DecodeTestCode(const std::string& bytes, int encoding);

// A 0-based (row, column): row counts the line feeds before position, column the characters
// since the last of them. A carriage return is an ordinary character.
struct RowColumn {
    int row = 0;
    int column = 0;
};
RowColumn ToRowColumn(const korvel::string& text, int position);

// Replaces every "[%row]" by row + 1 and every "[%column]" by column + 1.
korvel::string WithRowColumn(korvel::string text, int row, int column);

}  // namespace gorva
