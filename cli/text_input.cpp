#include "text_input.h"

#include <iconv.h>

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

// Bytes at the end of p[0, n) that start a UTF-8 sequence running past n: they wait for the
// next chunk. At most 3.
size_t Utf8Tail(const unsigned char* p, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned c = p[n - back];
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? back : 0;
    }
    return 0;
}

// Decodes p[0, n) completely: each malformed byte becomes U+FFFD.
void DecodeUtf8(const unsigned char* p, size_t n, korvel::string& out) {
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            size_t j = i;
            while (j < n && p[j] < 0x80) ++j;
            const size_t at = out.size();
            out.resize(at + (j - i));
            char16_t* o = out.data() + at;
            for (size_t k = i; k < j; ++k) *o++ = static_cast<char16_t>(p[k]);
            i = j;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        bool ok = i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned b = p[i + k];
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok) {
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
}

}  // namespace

bool ParseEncoding(const std::string& name, InputEncoding& out) {
    const std::string n = Lower(name);
    if (n == "utf-8" || n == "utf8") {
        out = InputEncoding::kUtf8;
    } else if (n == "shift_jis" || n == "shift-jis" || n == "sjis" || n == "cp932") {
        out = InputEncoding::kShiftJis;
    } else if (n == "utf-16" || n == "utf16") {
        out = InputEncoding::kUtf16;
    } else {
        return false;
    }
    return true;
}

bool ReadText(std::FILE* f, InputEncoding enc, korvel::string& text, std::string& error,
              long long sizeHint) {
    text.clear();
    std::vector<unsigned char> buf(kChunk);
    if (sizeHint > 0) {
        // UTF-8 and Shift_JIS give at most one unit per byte, UTF-16 one per two.
        text.reserve(
            static_cast<size_t>(enc == InputEncoding::kUtf16 ? sizeHint / 2 + 1 : sizeHint));
    }
    iconv_t cd = (iconv_t)-1;
    if (enc == InputEncoding::kShiftJis) {
        cd = iconv_open("UTF-16LE", "CP932");
        if (cd == (iconv_t)-1) {
            error = "the Shift_JIS decoder (iconv CP932) is not available";
            return false;
        }
    }
    std::vector<char16_t> conv;
    // buf holds `carried` bytes left over from the previous chunk (an incomplete sequence),
    // then the bytes just read.
    size_t carried = 0;
    bool first = true, bigEndian = false;
    for (;;) {
        const size_t got = std::fread(buf.data() + carried, 1, buf.size() - carried, f);
        if (got < buf.size() - carried && std::ferror(f)) {
            error = std::strerror(errno);
            if (cd != (iconv_t)-1) iconv_close(cd);
            return false;
        }
        const bool last = got < buf.size() - carried;
        unsigned char* p = buf.data();
        size_t n = carried + got;
        if (first) {
            first = false;
            if (enc == InputEncoding::kUtf8 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB &&
                p[2] == 0xBF) {
                p += 3;
                n -= 3;
            } else if (enc == InputEncoding::kUtf16 && n >= 2 &&
                       ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
                bigEndian = p[0] == 0xFE;
                p += 2;
                n -= 2;
            }
        }
        size_t used = n;
        switch (enc) {
            case InputEncoding::kUtf8:
                if (!last) used = n - Utf8Tail(p, n);
                DecodeUtf8(p, used, text);
                break;
            case InputEncoding::kUtf16: {
                const size_t units = n / 2;
                const size_t at = text.size();
                text.resize(at + units);
                for (size_t k = 0; k < units; ++k) {
                    const unsigned a = p[2 * k], b = p[2 * k + 1];
                    text[at + k] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
                }
                used = 2 * units;
                if (last && used < n) {
                    text.push_back(u'\xFFFD');  // odd last byte
                    used = n;
                }
                break;
            }
            case InputEncoding::kShiftJis: {
                char* in = reinterpret_cast<char*>(p);
                size_t inLeft = n;
                conv.resize(n + 8);
                while (inLeft > 0) {
                    char* o = reinterpret_cast<char*>(conv.data());
                    size_t oLeft = conv.size() * 2;
                    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
                    text.append(conv.data(), (conv.size() * 2 - oLeft) / 2);
                    if (r != static_cast<size_t>(-1)) break;
                    if (errno == E2BIG) continue;
                    if (errno == EINVAL && !last) break;  // incomplete: wait for the next chunk
                    // Undecodable, or incomplete at the very end: one replacement per byte.
                    text.push_back(u'\xFFFD');
                    ++in;
                    --inLeft;
                }
                used = n - inLeft;
                break;
            }
        }
        if (last) break;
        carried = n - used;
        std::memmove(buf.data(), p + used, carried);
    }
    if (cd != (iconv_t)-1) iconv_close(cd);
    // The text ends at its first NUL, as in the editor's run.
    const size_t nul = text.find(u'\0');
    if (nul != korvel::string::npos) text.resize(nul);
    return true;
}

void RowColumn(const korvel::string& text, size_t position, long long& row, long long& column) {
    if (position > text.size()) position = text.size();
    long long lf = 0;
    size_t lineStart = 0;
    const char16_t* p = text.data();
    for (size_t i = 0; i < position; ++i)
        if (p[i] == u'\n') {
            ++lf;
            lineStart = i + 1;
        }
    row = lf + 1;
    column = static_cast<long long>(position - lineStart) + 1;
}

}  // namespace gorva_run
