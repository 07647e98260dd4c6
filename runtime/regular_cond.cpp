#define PCRE2_CODE_UNIT_WIDTH 16
#include "runtime/regular_cond.h"

#include <pcre2.h>

#include <algorithm>
#include <string_view>

#include "base/stream_io.h"
#include "runtime/regular_cond_p.h"

namespace korvel {

namespace {

constexpr uint32_t kCompileOptions = PCRE2_ANCHORED | PCRE2_MULTILINE | PCRE2_DOTALL | PCRE2_UCP;

pcre2_code* Compile(const string& pattern, int* errorCode, PCRE2_SIZE* errorOffset) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return nullptr;
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    pcre2_set_bsr(cc, PCRE2_BSR_UNICODE);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     kCompileOptions, errorCode, errorOffset, cc);
    pcre2_compile_context_free(cc);
    return code;
}

// Compiles, JIT-compiles and prepares match data and context. False leaves all three null.
bool Prepare(const string& pattern, pcre2_code*& code, pcre2_match_data*& md,
             pcre2_match_context*& mc, bool& jit) {
    int err;
    PCRE2_SIZE off;
    code = Compile(pattern, &err, &off);
    if (!code) return false;
    jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    md = pcre2_match_data_create(1, nullptr);
    mc = pcre2_match_context_create(nullptr);
    if (!md || !mc) {
        if (md) pcre2_match_data_free(md);
        if (mc) pcre2_match_context_free(mc);
        pcre2_code_free(code);
        code = nullptr;
        md = nullptr;
        mc = nullptr;
        return false;
    }
    if (jit)
        pcre2_jit_stack_assign(
            mc, regex_detail::ThreadJitStack<pcre2_jit_stack_create, pcre2_jit_stack_free>,
            nullptr);
    return true;
}

// Anchored match at subject[0, length); the whole match's [start, end) in *start/*end.
inline bool MatchAt(pcre2_code* code, pcre2_match_data* md, pcre2_match_context* mc, bool jit,
                    const char16_t* subject, size_t length, size_t* start, size_t* end) {
    const auto s = reinterpret_cast<PCRE2_SPTR>(subject);
    const int rc = jit ? pcre2_jit_match(code, s, length, 0, 0, md, mc)
                       : pcre2_match(code, s, length, 0, 0, md, mc);
    // rc == 0: the ovector (one pair) is too small for the groups, the whole match is there.
    if (rc < 0) return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    // \K can move the reported start; a start beyond the end (\K inside a look-ahead) is
    // treated as an empty match at the end.
    *end = ov[1];
    *start = ov[0] <= ov[1] ? ov[0] : ov[1];
    return true;
}

// The characters a pattern must consist of to be a plain literal: anything but the
// metacharacters outside a class (with ']' and '}' counted as such, to stay on the safe side),
// and a backslash only before an ASCII character that is neither a letter nor a digit, which it
// makes literal. Under the compile options above such a pattern matches its own characters,
// unit for unit, and nothing else.
bool LiteralOf(const string& pattern, string* out) {
    out->clear();
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        if (c == u'\\') {
            if (++i == pattern.size()) return false;
            c = pattern[i];
            const bool alnum =
                (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            if (alnum || c >= 0x80) return false;
        } else if (std::u16string_view(u"^$.[]|()?*+{}").find(c) != std::u16string_view::npos) {
            return false;
        }
        out->push_back(c);
    }
    return !out->empty();
}

// One member character inside a class at pattern[i]: a character other than \ [ ] -, or a
// backslash before an ASCII non-alphanumeric (that character) or before n r t f. Anything
// else (classes like \d or \w, which follow Unicode properties here, octal, hex, POSIX
// classes) is left to the matcher.
bool ClassAtom(const string& p, size_t& i, char16_t* out) {
    if (i >= p.size()) return false;
    char16_t c = p[i++];
    if (c == u'[' || c == u']' || c == u'-') return false;
    if (c != u'\\') {
        *out = c;
        return true;
    }
    if (i >= p.size()) return false;
    c = p[i++];
    switch (c) {
        case u'n':
            *out = u'\n';
            return true;
        case u'r':
            *out = u'\r';
            return true;
        case u't':
            *out = u'\t';
            return true;
        case u'f':
            *out = u'\f';
            return true;
        default:
            break;
    }
    const bool alnum =
        (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (alnum || c >= 0x80) return false;
    *out = c;
    return true;
}

// `[set]*`, `[set]+`, `[^set]*` or `[^set]+` and nothing else, where the set is made of
// ClassAtom members and ranges `a-b` of them; a '-' is accepted as a member only first in the
// set or last before ']'. Anchored and followed by nothing, the greedy run of members is the
// match, so no backtracking can change it.
template <class Run>
bool ClassRunOf(const string& p, Run* run) {
    *run = Run{};
    size_t i = 0;
    if (p.size() < 3 || p[i++] != u'[') return false;
    if (p[i] == u'^') {
        run->negated = true;
        ++i;
    }
    std::vector<std::pair<char16_t, char16_t>> members;
    const size_t first = i;
    while (true) {
        if (i >= p.size()) return false;
        if (p[i] == u']' && i > first) {
            ++i;
            break;
        }
        if (p[i] == u'-' && (i == first || (i + 1 < p.size() && p[i + 1] == u']'))) {
            members.push_back({u'-', u'-'});
            ++i;
            continue;
        }
        char16_t lo, hi;
        if (!ClassAtom(p, i, &lo)) return false;
        hi = lo;
        if (i + 1 < p.size() && p[i] == u'-' && p[i + 1] != u']') {
            ++i;
            if (!ClassAtom(p, i, &hi) || hi < lo) return false;
        }
        members.push_back({lo, hi});
    }
    if (i + 1 != p.size() || (p[i] != u'*' && p[i] != u'+')) return false;
    run->atLeastOne = p[i] == u'+';
    for (auto [lo, hi] : members) {
        for (uint32_t c = lo; c <= hi && c < 256; ++c) run->low[c] = 1;
        if (hi >= 256) run->high.push_back({std::max<char16_t>(lo, 256), hi});
    }
    if (run->negated)
        for (uint8_t& a : run->low) a ^= 1;
    return true;
}

}  // namespace

RegularParserCond::RegularParserCond(const string& pattern, int32_t action) : textAction(action) {
    SetPattern(pattern);
}

RegularParserCond::~RegularParserCond() { Free(); }

void RegularParserCond::Free() noexcept {
    FreeUtf8();
    if (match_) pcre2_match_data_free(match_);
    if (context_) pcre2_match_context_free(context_);
    if (code_) pcre2_code_free(code_);
    match_ = nullptr;
    context_ = nullptr;
    code_ = nullptr;
    jit_ = false;
    shape_ = Shape::kMatcher;
    literal_.clear();
    run_ = ClassRun{};
}

void* RegularParserCond::query_interface(const iid& id) noexcept {
    if (id == IParserCond_IID::get()) return static_cast<IParserCond*>(this);
    return object_base::query_interface(id);
}

bool RegularParserCond::SetPattern(const string& pattern) {
    Free();
    pattern_ = pattern;
    if (pattern_.empty()) return true;
    if (!Prepare(pattern_, code_, match_, context_, jit_)) return false;
    if (LiteralOf(pattern_, &literal_))
        shape_ = Shape::kLiteral;
    else if (ClassRunOf(pattern_, &run_)) {
        shape_ = Shape::kClassRun;
        run_.units.Set(run_.Intervals(run_.low, 256, 0xFFFF), 0xFFFF);
    } else if (pattern_ == u"\\z")
        shape_ = Shape::kEndOfText;  // an empty match exactly where no text is left
    return true;
}

bool RegularParserCond::Check(const string& pattern, string* error, size_t* offset) {
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* code = Compile(pattern, &err, &off);
    if (code) {
        pcre2_code_free(code);
        return true;
    }
    if (offset) *offset = static_cast<size_t>(off);
    if (error) {
        PCRE2_UCHAR buf[256];
        const int n = pcre2_get_error_message(err, buf, 256);
        error->assign(reinterpret_cast<const char16_t*>(buf), n > 0 ? static_cast<size_t>(n) : 0);
    }
    return false;
}

template <class Unit>
void RegularParserCond::ClassRun::Spans<Unit>::Set(
    const std::vector<std::pair<uint32_t, uint32_t>>& accepted, uint32_t top) {
    std::vector<std::pair<uint32_t, uint32_t>> others;
    uint32_t next = 0;
    for (auto [first, last] : accepted) {
        if (first > next) others.push_back({next, first - 1});
        next = last + 1;
    }
    if (next <= top) others.push_back({next, top});
    const auto fits = [](const auto& v) { return !v.empty() && v.size() <= 4; };
    const auto* chosen = fits(accepted) ? &accepted : fits(others) ? &others : nullptr;
    count = 0;
    if (!chosen) return;
    count = static_cast<uint8_t>(chosen->size());
    refused = chosen == &others;
    for (size_t i = 0; i < 4; ++i) {
        const auto [first, last] = (*chosen)[i < chosen->size() ? i : 0];
        for (size_t k = 0; k < kBlock; ++k) {
            lo[i][k] = static_cast<Unit>(first);
            width[i][k] = static_cast<Unit>(last - first);
        }
    }
}

template struct RegularParserCond::ClassRun::Spans<char16_t>;
template struct RegularParserCond::ClassRun::Spans<unsigned char>;

std::vector<std::pair<uint32_t, uint32_t>> RegularParserCond::ClassRun::Intervals(
    const uint8_t* table, size_t tableSize, uint32_t top) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const auto add = [&](uint32_t lo, uint32_t hi) {
        if (!out.empty() && out.back().second + 1 >= lo)
            out.back().second = std::max(out.back().second, hi);
        else
            out.push_back({lo, hi});
    };
    for (uint32_t c = 0; c < tableSize && c <= top; ++c)
        if (table[c]) add(c, c);
    if (top < tableSize) return out;
    auto members = high;
    std::sort(members.begin(), members.end());
    if (!negated) {
        for (auto [lo, hi] : members) add(lo, hi);
        return out;
    }
    uint32_t next = static_cast<uint32_t>(tableSize);
    for (auto [lo, hi] : members) {
        if (lo > next) add(next, lo - 1u);
        next = std::max<uint32_t>(next, hi + 1u);
    }
    if (next <= top) add(next, top);
    return out;
}

bool RegularParserCond::ClassRun::AcceptsHigh(char16_t c) const noexcept {
    for (const auto& [lo, hi] : high)
        if (c >= lo && c <= hi) return !negated;
    return negated;
}

bool RegularParserCond::Test(IParserService* service, const string* text, int* position) {
    if (pattern_.empty()) return true;
    if (!code_ || !text || !position || *position < 0) return false;
    const size_t pos = static_cast<size_t>(*position);
    size_t start, end;
    if (!MatchVisible(*text, service->VisibleLength(text), pos, &start, &end)) return false;
    if (textAction == kAdvance) {
        *position += static_cast<int>(end - start);
    } else if (textAction == kAdvanceAndAdd) {
        *position += static_cast<int>(end - start);
        if (end > start) service->AddTextRange(text, pos + start, end - start);
    }
    return true;
}

bool RegularParserCond::MatchWithMatcher(const string& text, size_t visible, size_t pos,
                                         size_t* start, size_t* end) {
    if (pattern_.empty()) {
        *start = *end = 0;
        return true;
    }
    const size_t length = pos < visible ? visible - pos : 0;
    const char16_t* subject = pos < text.size() ? text.data() + pos : u"";
    return code_ && MatchAt(code_, match_, context_, jit_, subject, length, start, end);
}

bool RegularParserCond::Save(IStreamWrite* s) {
    return WriteInt32(*s, textAction) && WriteString(*s, pattern_);
}

bool RegularParserCond::Load(IStreamRead* s) {
    int32_t action;
    string pattern;
    if (!ReadInt32(*s, action) || !ReadString(*s, pattern)) return false;
    textAction = action;
    // A pattern that does not compile still loads: its link fails at run time, exactly as it
    // would in the editor's own run.
    SetPattern(pattern);
    return true;
}

// ---- plain anchored matcher

Pcre2Anchored::Pcre2Anchored(const string& pattern) {
    if (!Prepare(pattern, code_, match_, context_, jit_)) code_ = nullptr;
}

Pcre2Anchored::~Pcre2Anchored() {
    if (match_) pcre2_match_data_free(match_);
    if (context_) pcre2_match_context_free(context_);
    if (code_) pcre2_code_free(code_);
}

long Pcre2Anchored::Match(const char16_t* subject, size_t length) {
    if (!code_) return -1;
    size_t start, end;
    if (!MatchAt(code_, match_, context_, jit_, subject, length, &start, &end)) return -1;
    return static_cast<long>(end - start);
}

}  // namespace korvel
