// The regular-expression condition on UTF-8 run texts: PCRE2's 8-bit library in UTF mode.
//
// Why the answers are the same as on UTF-16. A UTF-8 run text (utf8_run_text.h) holds only
// characters of the Basic Multilingual Plane other than surrogates, so each is one UTF-16 unit
// there and one code point here; the 16-bit engine without UTF mode and the 8-bit engine in UTF
// mode then see the same sequence of characters and, with the same options (Unicode properties
// for classes and for case, the same newline and \R conventions), match the same characters.
// What UTF mode reads otherwise is refused, so that the run keeps UTF-16: `\C` (one code unit,
// a byte here), and any surrogate in the pattern or named by it (a lone one cannot be put into
// UTF-8, a pair is one character in UTF mode but two outside it; `\x{D800}` is an error in
// UTF mode). A pattern the 16-bit compile refused fails
// its link on both forms alike, whatever the 8-bit compile would say of it (`\x{10000}`,
// `\N{U+41}`). The differential tests hold the two forms against each other.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "runtime/regular_cond.h"
#include "runtime/regular_cond_p.h"
#include "runtime/utf8_run_text.h"

namespace korvel {

namespace {

constexpr uint32_t kCompileOptions = PCRE2_ANCHORED | PCRE2_MULTILINE | PCRE2_DOTALL | PCRE2_UCP |
                                     PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C;

}  // namespace

bool RegularParserCond::PrepareUtf8() {
    if (utf8_ != Utf8Form::kUnknown) return utf8_ == Utf8Form::kReady;
    utf8_ = Utf8Form::kRefused;
    // Any surrogate refuses, a pair too: without UTF mode a quantifier after a pair applies to
    // its second half only (`X?a` with X beyond U+FFFF needs the first half present), in UTF
    // mode to the whole character, so the two forms would part even on texts without one.
    for (char16_t c : pattern_)
        if (korvel::IsSurrogate(c)) return false;
    std::string pattern;
    if (!Utf8RunText::ToUtf8(pattern_, pattern)) return false;
    // The shapes matched directly need only their UTF-8 literal; the empty pattern and one the
    // 16-bit compile refused need nothing (they pass always, and never).
    if (shape_ == Shape::kLiteral && !Utf8RunText::ToUtf8(literal_, literal8_)) return false;
    if (shape_ == Shape::kClassRun) {
        // Characters from U+0080: all accepted (a negated set of ASCII members, say), none
        // (a set of ASCII members), or some, which needs each character decoded.
        bool all = run_.negated ? run_.high.empty() : false;
        bool none = run_.negated ? false : run_.high.empty();
        for (int c = 0x80; c < 0x100; ++c) {
            all = all && run_.low[c];
            none = none && !run_.low[c];
        }
        run_.bytewise = all || none;
        for (int b = 0; b < 0x100; ++b) run_.utf8[b] = b < 0x80 ? run_.low[b] : all;
        if (run_.bytewise) run_.bytes.Set(run_.Intervals(run_.utf8, 256, 0xFF), 0xFF);
    }
    if (shape_ != Shape::kMatcher || pattern_.empty() || !code_) {
        utf8_ = Utf8Form::kReady;
        return true;
    }
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return false;
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    pcre2_set_bsr(cc, PCRE2_BSR_UNICODE);
    int err;
    PCRE2_SIZE off;
    code8_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                           kCompileOptions, &err, &off, cc);
    pcre2_compile_context_free(cc);
    if (!code8_) return false;
    jit8_ = pcre2_jit_compile(code8_, PCRE2_JIT_COMPLETE) == 0;
    match8_ = pcre2_match_data_create(1, nullptr);
    context8_ = pcre2_match_context_create(nullptr);
    if (!match8_ || !context8_) {
        FreeUtf8();
        return false;
    }
    if (jit8_)
        pcre2_jit_stack_assign(
            context8_, regex_detail::ThreadJitStack<pcre2_jit_stack_create, pcre2_jit_stack_free>,
            nullptr);
    utf8_ = Utf8Form::kReady;
    return true;
}

void RegularParserCond::FreeUtf8() noexcept {
    if (match8_) pcre2_match_data_free(match8_);
    if (context8_) pcre2_match_context_free(context8_);
    if (code8_) pcre2_code_free(code8_);
    match8_ = nullptr;
    context8_ = nullptr;
    code8_ = nullptr;
    jit8_ = false;
    literal8_.clear();
    utf8_ = Utf8Form::kUnknown;
}

bool RegularParserCond::MatchUtf8WithMatcher(const char* subject, size_t length, size_t* start,
                                             size_t* end) {
    if (pattern_.empty()) {
        *start = *end = 0;
        return true;
    }
    if (!code8_) return false;  // the 16-bit compile refused the pattern
    const auto s = reinterpret_cast<PCRE2_SPTR>(subject);
    // The run text was checked once (utf8_run_text.h); PCRE2 need not check it per match.
    const int rc = jit8_
                       ? pcre2_jit_match(code8_, s, length, 0, 0, match8_, context8_)
                       : pcre2_match(code8_, s, length, 0, PCRE2_NO_UTF_CHECK, match8_, context8_);
    if (rc < 0) return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match8_);
    *end = ov[1];
    *start = ov[0] <= ov[1] ? ov[0] : ov[1];
    return true;
}

}  // namespace korvel
