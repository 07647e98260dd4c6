#include "text_input.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace gorva_run {

namespace {

constexpr size_t kChunk = 1 << 20;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool ParseEncoding(const std::string& name, korvel::TextEncoding& out) {
    const std::string n = Lower(name);
    if (n == "utf-8" || n == "utf8") {
        out = korvel::TextEncoding::kUtf8;
    } else if (n == "shift_jis" || n == "shift-jis" || n == "sjis" || n == "cp932") {
        out = korvel::TextEncoding::kCp932;
    } else if (n == "utf-16" || n == "utf16") {
        out = korvel::TextEncoding::kUtf16;
    } else {
        return false;
    }
    return true;
}

bool ReadText(std::FILE* f, korvel::TextEncoding enc, korvel::string& text, std::string& error,
              long long sizeHint) {
    text.clear();
    korvel::TextDecoder decoder(enc);
    if (!decoder.Ready()) {
        error = "the Shift_JIS decoder (iconv CP932) is not available";
        return false;
    }
    if (sizeHint > 0) {
        // UTF-8 and Shift_JIS give at most one unit per byte, UTF-16 one per two.
        text.reserve(
            static_cast<size_t>(enc == korvel::TextEncoding::kUtf16 ? sizeHint / 2 + 1 : sizeHint));
    }
    std::vector<char> buf(kChunk);
    for (;;) {
        const size_t got = std::fread(buf.data(), 1, buf.size(), f);
        if (got < buf.size() && std::ferror(f)) {
            error = std::strerror(errno);
            return false;
        }
        decoder.Decode(std::string_view(buf.data(), got), text);
        if (got < buf.size()) break;
    }
    decoder.Finish(text);
    korvel::CutAtFirstNul(text);
    return true;
}

}  // namespace gorva_run
