// Test text decoding and run messages, as the run pipeline shows them.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/kstring.h"

namespace gorva {

// The test text's encoding, as stored in the settings ("editorencode"). A stored value outside
// the three is kept as it is and decodes to an empty text.
enum TestEncoding : int { kEncodingShiftJis = 0, kEncodingUtf8 = 1, kEncodingUtf16 = 2 };

// Decodes the test code file with the rules of korvel::TextDecoder (ShiftJIS as CP932, UTF-8
// with its byte-order mark skipped, UTF-16 by its mark or little-endian); any other encoding,
// or a system without a CP932 converter, gives an empty text. The text ends at its first NUL
// character.
korvel::string DecodeTestCode(const std::string& bytes, TestEncoding encoding);

// A test text file as the test-text pane edits it. The text is whole (not cut at a NUL); a
// file that would not come back byte for byte from its text is opened read-only, with the
// reason, and is never written back.
struct EditableText {
    korvel::string text;
    QString readOnlyReason;      // empty when the text may be saved
    bool byteOrderMark = false;  // the file began with one; a save writes it again
    bool bigEndian = false;      // UTF-16 marked big-endian
};
EditableText DecodeForEditing(const std::string& bytes, TestEncoding encoding);

// The bytes a save writes: the text in `encoding` (UTF-16 in the byte order asked for), after a
// byte-order mark when asked for. False, with `why` set, when a character has no form in the
// encoding.
bool EncodeTestText(std::u16string_view text, TestEncoding encoding, bool byteOrderMark,
                    bool bigEndian, std::string& bytes, QString* why);

// Replaces every "[%row]" by row + 1 and every "[%column]" by column + 1.
korvel::string WithRowColumn(korvel::string text, int row, int column);

// Decodes serialised XML with the library that wrote it (Xerces-C's transcoder for the
// encoding its declaration names), so every encoding a project may name decodes; a leading
// byte-order mark is dropped. Empty when the library does not know the encoding or the bytes
// do not decode. The Xerces-C platform must be initialised.
QString DecodeXml(const std::string& bytes, const QString& encoding);

}  // namespace gorva
