// Test text decoding and run messages, as the run pipeline shows them.
#pragma once

#include <QString>
#include <string>

#include "base/kstring.h"

namespace gorva {

// The test text's encoding, as stored in the settings ("editorencode"). A stored value outside
// the two is kept as it is and decodes to an empty text.
enum TestEncoding : int { kEncodingShiftJis = 0, kEncodingUtf8 = 1 };

// Decodes the test code file with the rules of korvel::TextDecoder (ShiftJIS as CP932, UTF-8
// with its byte-order mark skipped); any other encoding, or a system without a CP932
// converter, gives an empty text. The text ends at its first NUL character.
korvel::string DecodeTestCode(const std::string& bytes, TestEncoding encoding);

// Replaces every "[%row]" by row + 1 and every "[%column]" by column + 1.
korvel::string WithRowColumn(korvel::string text, int row, int column);

// Decodes serialised XML with the library that wrote it (Xerces-C's transcoder for the
// encoding its declaration names), so every encoding a project may name decodes; a leading
// byte-order mark is dropped. Empty when the library does not know the encoding or the bytes
// do not decode. The Xerces-C platform must be initialised.
QString DecodeXml(const std::string& bytes, const QString& encoding);

}  // namespace gorva
