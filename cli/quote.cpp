/*
 * Returns the name unchanged unless it holds a byte below 0x20 or 0x7f; bytes of 0x80 and up count
 * as printable, so UTF-8 names pass through.
 */
#include "quote.h"

#include <algorithm>
#include <cstdio>

namespace gorva_run {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string QuoteName(std::string_view name) {
    if (std::none_of(name.begin(), name.end(),
                     [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return std::string(name);
    // Printable runs go inside '…' (a quote in them closes, escapes and reopens: '\''), each
    // control character outside as $'\n' or $'\ooo'.
    std::string out;
    // Tracks whether a quoted run is open, so adjacent control characters get no empty quotes
    // between them: a, two line feeds, b becomes 'a'$'\n'$'\n''b'.
    bool open = false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsControl(c)) {
            if (open) out += '\'';
            open = false;
            switch (c) {
                case '\n':
                    out += "$'\\n'";
                    break;
                case '\t':
                    out += "$'\\t'";
                    break;
                case '\r':
                    out += "$'\\r'";
                    break;
                default: {
                    char buf[8];
                    // Any other control byte is written in three-digit octal, e.g. 0x1b as
                    // $'\033'; the result fits the eight-byte buffer with its terminator.
                    std::snprintf(buf, sizeof buf, "$'\\%03o'", c);
                    out += buf;
                }
            }
            continue;
        }
        if (!open) out += '\'';
        open = true;
        if (c == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    if (open) out += '\'';
    return out;
}

}  // namespace gorva_run
