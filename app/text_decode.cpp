#include "app/text_decode.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace gorva {

namespace {

korvel::string FromCp932(const std::string& bytes) {
    korvel::string out;
    iconv_t cd = ::iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    std::vector<char> buf(4096);
    while (inLeft > 0) {
        char* outPtr = buf.data();
        size_t outLeft = buf.size();
        const size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const size_t produced = buf.size() - outLeft;
        for (size_t i = 0; i + 1 < produced; i += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buf[i]) |
                                                (static_cast<unsigned char>(buf[i + 1]) << 8)));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or truncated sequence: one replacement character, skip one byte.
            out.push_back(u'\uFFFD');
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(cd);
    return out;
}

void ReplaceAll(korvel::string& text, std::u16string_view marker, const korvel::string& value) {
    for (size_t at = text.find(marker); at != korvel::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

}  // namespace

korvel::string DecodeTestCode(const std::string& bytes, int encoding) {
    korvel::string text;
    if (encoding == kEncodingShiftJis) {
        text = FromCp932(bytes);
    } else if (encoding == kEncodingUtf8) {
        const bool bom = bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
        text = korvel::FromUtf8(std::string_view(bytes).substr(bom ? 3 : 0));
    }
    const size_t nul = text.find(u'\0');
    if (nul != korvel::string::npos) text.resize(nul);
    return text;
}

RowColumn ToRowColumn(const korvel::string& text, int position) {
    RowColumn rc;
    const size_t end = std::min<size_t>(std::max(position, 0), text.size());
    size_t lineStart = 0;
    for (size_t i = 0; i < end; ++i)
        if (text[i] == u'\n') {
            ++rc.row;
            lineStart = i + 1;
        }
    rc.column = static_cast<int>(std::max<size_t>(position, 0) - lineStart);
    return rc;
}

korvel::string WithRowColumn(korvel::string text, int row, int column) {
    auto num = [](int v) { return korvel::FromUtf8(std::to_string(v)); };
    ReplaceAll(text, u"[%row]", num(row + 1));
    ReplaceAll(text, u"[%column]", num(column + 1));
    return text;
}

}  // namespace gorva
