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

const char* EncodingName(korvel::TextEncoding enc) {
    switch (enc) {
        case korvel::TextEncoding::kUtf8:
            return "UTF-8";
        case korvel::TextEncoding::kCp932:
            return "Shift_JIS";
        case korvel::TextEncoding::kUtf16:
            return "UTF-16";
    }
    return "the input encoding";
}

bool ReadText(std::FILE* f, korvel::TextEncoding enc, korvel::string& text, std::string& error,
              Undecodable* undecodable, size_t maxUnits) {
    text.clear();
    korvel::TextDecoder decoder(enc);
    if (!decoder.Ready()) {
        error = "the Shift_JIS decoder (iconv CP932) is not available";
        return false;
    }
    // In UTF-8 and CP932 a zero byte is always the NUL character (CP932's second bytes are
    // never 0), so the chunk is cut there before decoding; in UTF-16 the decoded text is
    // searched.
    const bool byteNul = enc != korvel::TextEncoding::kUtf16;
    std::vector<char> buf(kChunk);
    for (;;) {
        const size_t got = std::fread(buf.data(), 1, buf.size(), f);
        if (got < buf.size() && std::ferror(f)) {
            error = std::strerror(errno);
            return false;
        }
        size_t use = got;
        if (byteNul)
            if (const void* nul = std::memchr(buf.data(), 0, got))
                use = static_cast<size_t>(static_cast<const char*>(nul) - buf.data());
        const size_t before = text.size();
        decoder.Decode(std::string_view(buf.data(), use), text);
        if (use < got) break;
        if (!byteNul && text.find(u'\0', before) != korvel::string::npos) break;
        if (got < buf.size() || text.size() > maxUnits) break;
    }
    decoder.Finish(text);
    korvel::CutAtFirstNul(text);
    if (undecodable) {
        // A replacement beyond the cut (UTF-16's odd last byte after a NUL) is not in the text.
        const bool inText = decoder.Replacements() > 0 && decoder.FirstReplacement() < text.size();
        undecodable->count = inText ? decoder.Replacements() : 0;
        undecodable->first = inText ? decoder.FirstReplacement() : 0;
    }
    return true;
}

}  // namespace gorva_run
