#include "app/text_decode.h"

namespace gorva {

korvel::string DecodeTestCode(const std::string& bytes, TestEncoding encoding) {
    korvel::string text;
    if (encoding != kEncodingShiftJis && encoding != kEncodingUtf8) return text;
    korvel::TextDecoder decoder(encoding == kEncodingShiftJis ? korvel::TextEncoding::kCp932
                                                              : korvel::TextEncoding::kUtf8);
    text.reserve(bytes.size());
    decoder.Decode(bytes, text);
    decoder.Finish(text);
    korvel::CutAtFirstNul(text);
    return text;
}

korvel::string WithRowColumn(korvel::string text, int row, int column) {
    auto num = [](int v) { return korvel::FromUtf8(std::to_string(v)); };
    korvel::ReplaceAll(text, u"[%row]", num(row + 1));
    korvel::ReplaceAll(text, u"[%column]", num(column + 1));
    return text;
}

}  // namespace gorva
