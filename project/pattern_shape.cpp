#include "project/pattern_shape.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "project/strong_components.h"

namespace document {

bool InRanges(const UnitRanges& ranges, char16_t unit) {
    const auto it = std::upper_bound(
        ranges.begin(), ranges.end(), unit,
        [](char16_t u, const std::pair<char16_t, char16_t>& r) { return u < r.first; });
    return it != ranges.begin() && unit <= std::prev(it)->second;
}

namespace {

using korvel::string;

using CharSet = UnitRanges;

CharSet Normalise(CharSet s) {
    std::sort(s.begin(), s.end());
    CharSet out;
    for (const auto& r : s) {
        if (!out.empty() && static_cast<int>(r.first) <= static_cast<int>(out.back().second) + 1)
            out.back().second = std::max(out.back().second, r.second);
        else
            out.push_back(r);
    }
    return out;
}

CharSet Complement(const CharSet& s) {
    CharSet out;
    int next = 0;
    for (const auto& r : s) {
        if (r.first > next) out.push_back({char16_t(next), char16_t(r.first - 1)});
        next = r.second + 1;
    }
    if (next <= 0xFFFF) out.push_back({char16_t(next), char16_t(0xFFFF)});
    return out;
}

CharSet Union(CharSet a, const CharSet& b) {
    a.insert(a.end(), b.begin(), b.end());
    return Normalise(std::move(a));
}

CharSet Intersection(const CharSet& a, const CharSet& b) {
    return Complement(Union(Complement(a), Complement(b)));
}

bool Intersect(const CharSet& a, const CharSet& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].second < b[j].first) {
            ++i;
        } else if (b[j].second < a[i].first) {
            ++j;
        } else {
            return true;
        }
    }
    return false;
}

// A class as the reader knows it: the units it may match and those it surely matches.
struct Sets {
    CharSet may, sure;
};
Sets Exactly(CharSet s) { return {s, s}; }
Sets Negated(const Sets& s) { return {Complement(s.sure), Complement(s.may)}; }
Sets Joined(const Sets& a, const Sets& b) { return {Union(a.may, b.may), Union(a.sure, b.sure)}; }

// Case folding under (?i), as PCRE2 with PCRE2_UCP folds literal characters: an ASCII letter
// with its other case, k and s also with the Kelvin sign and the long s (and those with them).
// The other cases of non-ASCII letters are not listed here; they all lie from U+00AA on.
CharSet FoldAscii(CharSet s) {
    const CharSet copy = Normalise(s);
    for (const auto& r : copy) {
        for (int lo : {int('A'), int('a')}) {
            const int a = std::max<int>(r.first, lo), b = std::min<int>(r.second, lo + 25);
            if (a <= b) {
                const int shift = lo == 'A' ? 32 : -32;
                s.push_back({char16_t(a + shift), char16_t(b + shift)});
            }
        }
    }
    s = Normalise(std::move(s));
    for (const auto& [ascii, other] :
         {std::pair<char16_t, char16_t>{u'k', 0x212A}, {u's', 0x17F}}) {
        const char16_t upper = ascii - 32;
        if (InRanges(s, ascii) || InRanges(s, upper) || InRanges(s, other))
            s.insert(s.end(), {{ascii, ascii}, {upper, upper}, {other, other}});
    }
    return Normalise(std::move(s));
}
Sets Folded(const Sets& s) {
    CharSet may = FoldAscii(s.may);
    const CharSet unlisted{{0xAA, 0x17E}, {0x180, 0x2129}, {0x212B, 0xFFFF}};
    if (Intersect(s.may, unlisted)) may = Union(std::move(may), {{0xAA, 0xFFFF}});
    return {std::move(may), FoldAscii(s.sure)};
}

// The classes as PCRE2 with PCRE2_UCP reads them. Where Unicode's lists are long only the ASCII
// part is sure, and every unit from the first non-ASCII member on is possible.
const CharSet kAll{{0, 0xFFFF}};
const CharSet kAsciiDigit{{'0', '9'}};
const CharSet kAsciiAlpha{{'A', 'Z'}, {'a', 'z'}};
const CharSet kAsciiAlnum{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
const CharSet kAsciiWord{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
const CharSet kAsciiSpace{{9, 13}, {' ', ' '}};
const CharSet kAsciiPunct{{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}};
const Sets kDigit{Union(kAsciiDigit, {{0x660, 0xFFFF}}), kAsciiDigit};
const Sets kWord{Union(kAsciiWord, {{0xAA, 0xFFFF}}), kAsciiWord};
const Sets kAlpha{Union(kAsciiAlpha, {{0xAA, 0xFFFF}}), kAsciiAlpha};
const Sets kAlnum{Union(kAsciiAlnum, {{0xAA, 0xFFFF}}), kAsciiAlnum};
const Sets kSpace{{{9, 13},
                   {' ', ' '},
                   {0x85, 0x85},
                   {0xA0, 0xA0},
                   {0x1680, 0x1680},
                   {0x180E, 0x180E},
                   {0x2000, 0x200A},
                   {0x2028, 0x2029},
                   {0x202F, 0x202F},
                   {0x205F, 0x205F},
                   {0x3000, 0x3000}},
                  kAsciiSpace};
// \h and \v are fixed lists in PCRE2; the vertical ones are also where `$` holds.
const CharSet kHorizontal{{9, 9},           {' ', ' '},       {0xA0, 0xA0},
                          {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200A},
                          {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};
const CharSet kVertical{{10, 13}, {0x85, 0x85}, {0x2028, 0x2029}};

// Where an anchor is tried (before anything was consumed: see the header): at the end of the
// text, before a line separator, or before another unit.
enum Place { kAtEnd, kBeforeNewline, kBeforeOther };
constexpr Place kPlaces[] = {kAtEnd, kBeforeNewline, kBeforeOther};
enum class Anchor {
    kStart,          // ^ \A
    kLineEnd,        // $
    kEnd,            // \z
    kEndOrLastLine,  // \Z
    kBoundary,       // \b
    kNoBoundary,     // \B
};
Tristate Holds(Anchor a, Place at) {
    using T = Tristate;
    switch (a) {
        case Anchor::kStart:
            return T::kYes;
        case Anchor::kLineEnd:
            return at == kBeforeOther ? T::kNo : T::kYes;
        case Anchor::kEnd:
            return at == kAtEnd ? T::kYes : T::kNo;
        case Anchor::kEndOrLastLine:
            return at == kAtEnd ? T::kYes : at == kBeforeNewline ? T::kUnknown : T::kNo;
        case Anchor::kBoundary:
            return at == kAtEnd ? T::kNo : T::kUnknown;
        case Anchor::kNoBoundary:
            return at == kAtEnd ? T::kYes : T::kUnknown;
    }
    return T::kUnknown;
}

struct Node {
    enum Kind { kEmpty, kChars, kAssert, kConcat, kAlt, kRepeat } kind = kEmpty;
    Sets set;                        // kChars
    std::vector<int> kids;           // kConcat, kAlt; kRepeat: one
    int min = 0, max = -1;           // kRepeat; max -1: unbounded
    Anchor anchor = Anchor::kStart;  // kAssert
    size_t begin = 0, end = 0;       // the span of the pattern it was read from
};

// Recursive descent over the pattern; `unknown` is set at the first construct not modelled.
class Reader {
public:
    explicit Reader(const string& p) : p_(p) {}

    int Read() {
        const int root = Alternation();
        if (i_ < p_.size()) unknown = true;  // an unmatched ')'
        return root;
    }
    std::vector<Node> nodes;
    bool unknown = false;

private:
    int Add(Node n) {
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size()) - 1;
    }
    bool More() const { return i_ < p_.size() && !unknown; }
    char16_t Peek(size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : 0; }
    bool AtQuantifier() const {
        return Peek() == u'*' || Peek() == u'+' || Peek() == u'?' ||
               (Peek() == u'{' && Peek(1) >= u'0' && Peek(1) <= u'9');
    }

    int Alternation() {
        const size_t begin = i_;
        std::vector<int> branches{Sequence()};
        while (More() && Peek() == u'|') {
            ++i_;
            branches.push_back(Sequence());
        }
        if (branches.size() == 1) return branches[0];
        Node n;
        n.kind = Node::kAlt;
        n.kids = std::move(branches);
        n.begin = begin;
        n.end = i_;
        return Add(std::move(n));
    }

    int Sequence() {
        const size_t begin = i_;
        Node n;
        n.kind = Node::kConcat;
        while (More() && Peek() != u'|' && Peek() != u')') {
            const int atom = Atom();
            if (atom < 0) {
                // A comment, an option setting or a bare \E: PCRE2 lets a quantifier after it
                // repeat what came before, which the reader does not follow.
                if (AtQuantifier()) unknown = true;
                continue;
            }
            n.kids.push_back(Quantified(atom));
        }
        n.begin = begin;
        n.end = i_;
        return Add(std::move(n));
    }

    // A class of the pattern; a literal one (not a class escape or a POSIX name) is folded
    // under (?i).
    int Chars(Sets s, size_t begin, bool literal) {
        Node n;
        n.kind = Node::kChars;
        n.set = literal && caseless_ ? Folded(s) : std::move(s);
        n.begin = begin;
        n.end = i_;
        return Add(std::move(n));
    }
    int Assert(size_t begin, Anchor anchor) {
        Node n;
        n.kind = Node::kAssert;
        n.anchor = anchor;
        n.begin = begin;
        n.end = i_;
        return Add(std::move(n));
    }

    bool Number(int& out) {
        if (!(Peek() >= u'0' && Peek() <= u'9')) return false;
        long v = 0;
        while (Peek() >= u'0' && Peek() <= u'9') {
            v = std::min<long>(v * 10 + (Peek() - u'0'), 100000);
            ++i_;
        }
        out = static_cast<int>(v);
        return true;
    }

    int Quantified(int atom) {
        for (;;) {
            const size_t at = i_;
            int min = 0, max = -1;
            const char16_t c = Peek();
            if (c == u'*') {
                ++i_;
            } else if (c == u'+') {
                ++i_;
                min = 1;
            } else if (c == u'?') {
                ++i_;
                max = 1;
            } else if (c == u'{') {
                ++i_;
                if (!Number(min)) {
                    i_ = at;
                    return atom;
                }
                max = min;
                if (Peek() == u',') {
                    ++i_;
                    max = -1;
                    Number(max);
                }
                if (Peek() != u'}') {
                    i_ = at;  // not a quantifier: a literal brace
                    return atom;
                }
                ++i_;
            } else {
                return atom;
            }
            if (Peek() == u'+') unknown = true;  // possessive: no backtracking to model
            if (Peek() == u'?') ++i_;            // lazy: the same routes, in another order
            Node n;
            n.kind = Node::kRepeat;
            n.kids = {atom};
            n.min = min;
            n.max = max;
            n.begin = nodes[static_cast<size_t>(atom)].begin;
            n.end = i_;
            atom = Add(std::move(n));
        }
    }

    int Group(size_t begin) {
        // After "(": the kind of group.
        const bool outerCaseless = caseless_;
        if (Peek() == u'?') {
            ++i_;
            const char16_t c = Peek();
            if (c == u':' || c == u'|') {
                ++i_;
            } else if ((c == u'<' && Peek(1) != u'=' && Peek(1) != u'!') || c == u'\'' ||
                       (c == u'P' && Peek(1) == u'<')) {
                const char16_t close = c == u'\'' ? u'\'' : u'>';
                while (More() && Peek() != close) ++i_;
                ++i_;
            } else if (c == u'#') {
                while (More() && Peek() != u')') ++i_;
                ++i_;
                return -1;
            } else {
                // Option settings: (?i) (?-i) (?i:...). Multi-line and dot-all are on already,
                // and n, J and U change nothing read here; turning either of the first two off,
                // any other option (x, ^, ...) and anything else after "(?" (look-arounds,
                // atomic groups, recursion, subroutine calls, conditions, callouts) is left
                // to a run.
                bool on = true, scoped = false;
                while (More()) {
                    const char16_t f = Peek();
                    ++i_;
                    if (f == u'-' && on) {
                        on = false;
                    } else if (f == u'i') {
                        caseless_ = on;
                    } else if ((f == u'm' || f == u's') && on) {
                    } else if (f == u'n' || f == u'J' || f == u'U') {
                    } else if (f == u')') {
                        break;
                    } else if (f == u':') {
                        scoped = true;
                        break;
                    } else {
                        unknown = true;
                        return -1;
                    }
                }
                if (!scoped) return -1;  // lasts to the end of the enclosing group
            }
        } else if (Peek() == u'*') {
            unknown = true;  // (*VERB)
            return -1;
        }
        const int inner = Alternation();
        if (Peek() != u')') {
            unknown = true;
            return -1;
        }
        ++i_;
        caseless_ = outerCaseless;
        Node& n = nodes[static_cast<size_t>(inner)];
        n.begin = begin;
        n.end = i_;
        return inner;
    }

    // An escape's class, for \d \w \s \h \v \R \N and their negations; false when it is none.
    static bool ClassEscape(char16_t c, Sets& s) {
        switch (c) {
            case u'd':
                s = kDigit;
                return true;
            case u'D':
                s = Negated(kDigit);
                return true;
            case u'w':
                s = kWord;
                return true;
            case u'W':
                s = Negated(kWord);
                return true;
            case u's':
                s = kSpace;
                return true;
            case u'S':
                s = Negated(kSpace);
                return true;
            case u'h':
                s = Exactly(kHorizontal);
                return true;
            case u'H':
                s = Exactly(Complement(kHorizontal));
                return true;
            case u'v':
            case u'R':  // its first unit: \R also takes CR LF
                s = Exactly(kVertical);
                return true;
            case u'V':
            case u'N':
                s = Exactly(Complement(kVertical));
                return true;
            default:
                return false;
        }
    }

    // A single character written as an escape (after the backslash); false when unmodelled.
    bool CharEscape(char16_t c, char16_t& out) {
        auto hex = [&](size_t maxDigits, bool braced) {
            long v = 0;
            size_t n = 0;
            while (n < maxDigits &&
                   std::isxdigit(static_cast<unsigned char>(Peek() < 128 ? Peek() : 0))) {
                const char16_t d = Peek();
                v = v * 16 + (d <= u'9' ? d - u'0' : (d | 0x20) - u'a' + 10);
                ++i_;
                ++n;
            }
            if (braced) {
                if (Peek() != u'}') return false;
                ++i_;
            }
            out = static_cast<char16_t>(v);
            return v <= 0xFFFF;
        };
        switch (c) {
            case u'n':
                out = u'\n';
                return true;
            case u'r':
                out = u'\r';
                return true;
            case u't':
                out = u'\t';
                return true;
            case u'f':
                out = u'\f';
                return true;
            case u'e':
                out = 0x1B;
                return true;
            case u'a':
                out = 7;
                return true;
            case u'0': {
                int v = 0;
                for (int k = 0; k < 2 && Peek() >= u'0' && Peek() <= u'7'; ++k, ++i_)
                    v = v * 8 + (Peek() - u'0');
                out = static_cast<char16_t>(v);
                return true;
            }
            case u'x':
                if (Peek() == u'{') {
                    ++i_;
                    return hex(8, true);
                }
                return hex(2, false);
            case u'c': {
                // PCRE2 makes a lower-case letter upper case, then flips bit 6.
                if (!More() || Peek() > 127) return false;
                const char16_t x = Peek();
                out = static_cast<char16_t>((x >= u'a' && x <= u'z' ? x - 32 : x) ^ 0x40);
                ++i_;
                return true;
            }
            default:
                if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                    (c >= u'A' && c <= u'Z'))
                    return false;  // back-references and escapes not modelled
                out = c;           // an escaped symbol stands for itself
                return true;
        }
    }

    int Escape(size_t begin) {
        if (!More()) {
            unknown = true;
            return -1;
        }
        const char16_t c = Peek();
        ++i_;
        Sets s;
        if (ClassEscape(c, s)) return Chars(std::move(s), begin, false);
        switch (c) {
            case u'z':
                return Assert(begin, Anchor::kEnd);
            case u'Z':
                return Assert(begin, Anchor::kEndOrLastLine);
            case u'A':
                return Assert(begin, Anchor::kStart);
            case u'b':
                return Assert(begin, Anchor::kBoundary);
            case u'B':
                return Assert(begin, Anchor::kNoBoundary);
            case u'p':
            case u'P':
                if (Peek() == u'{') {
                    while (More() && Peek() != u'}') ++i_;
                    ++i_;
                } else {
                    ++i_;
                }
                return Chars({kAll, {}}, begin, false);  // a property: anything, nothing sure
            case u'Q': {
                // Literal up to \E. A quantifier after it repeats its last character only.
                Node n;
                n.kind = Node::kConcat;
                while (i_ < p_.size() && !(Peek() == u'\\' && Peek(1) == u'E')) {
                    const size_t at = i_++;
                    n.kids.push_back(Chars(Exactly({{p_[at], p_[at]}}), at, true));
                }
                if (i_ < p_.size()) i_ += 2;
                if (n.kids.size() != 1 && AtQuantifier()) unknown = true;
                n.begin = begin;
                n.end = i_;
                return Add(std::move(n));
            }
            case u'E':
                return -1;
        }
        // \G (where the match began), \K (which moves the start of the match back), \X, \C,
        // back-references and the rest are not modelled.
        char16_t ch;
        if (!CharEscape(c, ch)) {
            unknown = true;
            return -1;
        }
        return Chars(Exactly({{ch, ch}}), begin, true);
    }

    // At "[:"; reads "[:name:]". PCRE2 does not fold these under (?i).
    bool Posix(Sets& s) {
        const size_t close = p_.find(u":]", i_ + 2);
        if (close == string::npos) return false;
        string name = p_.substr(i_ + 2, close - i_ - 2);
        bool negated = false;
        if (!name.empty() && name[0] == u'^') {
            negated = true;
            name.erase(0, 1);
        }
        auto wide = [](const CharSet& ascii, char16_t from) {
            return Sets{Union(ascii, {{from, 0xFFFF}}), ascii};
        };
        if (name == u"alpha")
            s = kAlpha;
        else if (name == u"digit")
            s = kDigit;
        else if (name == u"alnum")
            s = kAlnum;
        else if (name == u"space")
            s = kSpace;
        else if (name == u"blank")
            s = Exactly(kHorizontal);
        else if (name == u"upper")
            s = wide({{'A', 'Z'}}, 0xAA);
        else if (name == u"lower")
            s = wide({{'a', 'z'}}, 0xAA);
        else if (name == u"word")
            s = kWord;
        else if (name == u"xdigit")
            s = Exactly({{'0', '9'}, {'A', 'F'}, {'a', 'f'}});
        else if (name == u"cntrl")
            s = {{{0, 31}, {127, 159}}, {{0, 31}, {127, 127}}};
        else if (name == u"punct")
            s = wide(kAsciiPunct, 0xA1);
        else if (name == u"print")
            s = wide({{' ', '~'}}, 0xA0);
        else if (name == u"graph")
            s = wide({{'!', '~'}}, 0xA1);
        else if (name == u"ascii")
            s = Exactly({{0, 127}});
        else
            return false;
        if (negated) s = Negated(s);
        i_ = close + 2;
        return true;
    }

    int Class(size_t begin) {
        // After "[". Literal members are folded under (?i), class escapes and names are not.
        bool negated = false;
        if (Peek() == u'^') {
            negated = true;
            ++i_;
        }
        CharSet literal;
        Sets named;
        bool first = true;
        while (i_ < p_.size() && (first || Peek() != u']')) {
            first = false;
            Sets part;
            char16_t lo;
            if (Peek() == u'[' && Peek(1) == u':') {
                if (!Posix(part)) {
                    unknown = true;
                    return -1;
                }
                named = Joined(named, part);
                continue;
            }
            if (Peek() == u'\\') {
                ++i_;
                const char16_t c = Peek();
                ++i_;
                if (c != u'R' && c != u'N' && ClassEscape(c, part)) {
                    named = Joined(named, part);
                    continue;
                }
                if (c == u'b') {
                    lo = 8;
                } else if (!CharEscape(c, lo)) {
                    unknown = true;
                    return -1;
                }
            } else {
                lo = Peek();
                ++i_;
            }
            char16_t hi = lo;
            if (Peek() == u'-' && Peek(1) != u']' && Peek(1) != 0) {
                ++i_;
                if (Peek() == u'\\') {
                    ++i_;
                    const char16_t c = Peek();
                    ++i_;
                    if (!CharEscape(c, hi)) {
                        unknown = true;
                        return -1;
                    }
                } else {
                    hi = Peek();
                    ++i_;
                }
            }
            if (hi < lo) std::swap(lo, hi);
            literal.push_back({lo, hi});
        }
        if (Peek() != u']') {
            unknown = true;
            return -1;
        }
        ++i_;
        Sets s = Exactly(Normalise(std::move(literal)));
        if (caseless_) s = Folded(s);
        s = Joined(s, named);
        return Chars(negated ? Negated(s) : s, begin, false);
    }

    int Atom() {
        const size_t begin = i_;
        const char16_t c = Peek();
        ++i_;
        switch (c) {
            case u'(':
                return Group(begin);
            case u'[':
                return Class(begin);
            case u'.':
                return Chars(Exactly(kAll), begin, false);  // PCRE2_DOTALL
            case u'^':
                return Assert(begin, Anchor::kStart);
            case u'$':
                return Assert(begin, Anchor::kLineEnd);
            case u'\\':
                return Escape(begin);
            default:
                return Chars(Exactly({{c, c}}), begin, true);
        }
    }

    const string& p_;
    size_t i_ = 0;
    bool caseless_ = false;
};

// Whether the node has an empty route whose anchors all hold at `at`: surely, or possibly.
bool Empty(const std::vector<Node>& ns, int id, Place at, bool surely) {
    const Node& n = ns[static_cast<size_t>(id)];
    switch (n.kind) {
        case Node::kEmpty:
            return true;
        case Node::kChars:
            return false;
        case Node::kAssert: {
            const Tristate h = Holds(n.anchor, at);
            return surely ? h == Tristate::kYes : h != Tristate::kNo;
        }
        case Node::kConcat:
            return std::all_of(n.kids.begin(), n.kids.end(),
                               [&](int k) { return Empty(ns, k, at, surely); });
        case Node::kAlt:
            return std::any_of(n.kids.begin(), n.kids.end(),
                               [&](int k) { return Empty(ns, k, at, surely); });
        case Node::kRepeat:
            return n.min == 0 || Empty(ns, n.kids[0], at, surely);
    }
    return false;
}
bool MayBeEmpty(const std::vector<Node>& ns, int id) {
    return std::any_of(std::begin(kPlaces), std::end(kPlaces),
                       [&](Place at) { return Empty(ns, id, at, false); });
}

// The units a consuming route of the node may begin with.
CharSet First(const std::vector<Node>& ns, int id) {
    const Node& n = ns[static_cast<size_t>(id)];
    switch (n.kind) {
        case Node::kChars:
            return n.set.may;
        case Node::kConcat: {
            CharSet out;
            for (int k : n.kids) {
                out = Union(std::move(out), First(ns, k));
                if (!MayBeEmpty(ns, k)) break;
            }
            return out;
        }
        case Node::kAlt: {
            CharSet out;
            for (int k : n.kids) out = Union(std::move(out), First(ns, k));
            return out;
        }
        case Node::kRepeat:
            return n.max == 0 ? CharSet() : First(ns, n.kids[0]);
        default:
            return {};
    }
}

// Whether the node can match where a character follows: empty there, or consuming, after which
// the end may have come and any anchor may hold.
bool CanMatchAnywhere(const std::vector<Node>& ns, int id) {
    const Node& n = ns[static_cast<size_t>(id)];
    switch (n.kind) {
        case Node::kConcat:
            return std::all_of(n.kids.begin(), n.kids.end(),
                               [&](int k) { return CanMatchAnywhere(ns, k); });
        case Node::kAlt:
            return std::any_of(n.kids.begin(), n.kids.end(),
                               [&](int k) { return CanMatchAnywhere(ns, k); });
        case Node::kRepeat:
            return n.min == 0 || CanMatchAnywhere(ns, n.kids[0]);
        default:
            return true;
    }
}
struct InMiddle {
    bool empty = false, consuming = false;
};
InMiddle MatchInMiddle(const std::vector<Node>& ns, int id) {
    const Node& n = ns[static_cast<size_t>(id)];
    switch (n.kind) {
        case Node::kEmpty:
            return {true, false};
        case Node::kChars:
            return {false, true};
        case Node::kAssert:
            return {Holds(n.anchor, kBeforeNewline) != Tristate::kNo ||
                        Holds(n.anchor, kBeforeOther) != Tristate::kNo,
                    false};
        case Node::kConcat: {
            InMiddle m{true, false};
            for (int k : n.kids) {
                const InMiddle part = MatchInMiddle(ns, k);
                m.consuming =
                    (m.consuming && CanMatchAnywhere(ns, k)) || (m.empty && part.consuming);
                m.empty = m.empty && part.empty;
            }
            return m;
        }
        case Node::kAlt: {
            InMiddle m;
            for (int k : n.kids) {
                const InMiddle part = MatchInMiddle(ns, k);
                m.empty |= part.empty;
                m.consuming |= part.consuming;
            }
            return m;
        }
        case Node::kRepeat: {
            // The first iteration that is not empty consumes; those after it match anywhere.
            const InMiddle part = MatchInMiddle(ns, n.kids[0]);
            return {n.min == 0 || part.empty, n.max != 0 && part.consuming &&
                                                  (n.min <= 1 || CanMatchAnywhere(ns, n.kids[0]))};
        }
    }
    return {};
}

// The work of trying the routes of the pattern. A route goes through the nodes in the order of
// the pattern; tried from some point on with `rest` steps to take after the node for each route
// that gets through it, the node costs a + b * rest steps, b being the number of its routes
// that get through (anchors counted as holding) and a the steps of all its routes up to where
// they stop or end. With the empty routes a route stops where it would consume; with all of
// them every character lets it through, which bounds the search on any text. The costs are
// capped, as only small ones matter.
constexpr double kMaxWork = 10000;
struct Cost {
    double a = 0, b = 0;
    double After(double rest) const { return std::min(a + b * rest, 1e18); }
};
Cost Then(const Cost& first, const Cost& second) {
    return {std::min(first.a + first.b * second.a, 1e18), std::min(first.b * second.b, 1e18)};
}
Cost Either(const Cost& x, const Cost& y) {
    return {std::min(x.a + y.a, 1e18), std::min(x.b + y.b, 1e18)};
}

class Work {
public:
    enum Routes { kEmpty, kAll };
    Work(const std::vector<Node>& ns, Routes routes) : ns_(ns), routes_(routes), cost_(ns.size()) {
        for (size_t id = 0; id < ns.size(); ++id) Compute(static_cast<int>(id));
    }
    double FromStart(int root) const { return cost_[static_cast<size_t>(root)].After(1); }
    // The largest cost of what follows a character of the pattern once it has been consumed.
    double AfterCharacter(int root) {
        double most = 0;
        Down(root, 1, most);
        return most;
    }

private:
    static Cost Power(Cost c, int k) {
        Cost out{0, 1};
        for (; k > 0; k >>= 1, c = Then(c, c))
            if (k & 1) out = Then(out, c);
        return out;
    }
    // `copies` rounds of the body, then the optional ones beyond the minimum: each either ends
    // the repetition or goes through the body and on to the next. Without consuming, an
    // unbounded repetition stops after a round, so two optional rounds stand for its own.
    Cost Repeated(const Node& n, int copies) const {
        const Cost body = cost_[static_cast<size_t>(n.kids[0])];
        if (n.max < 0 && routes_ == kAll) return {1e18, 1e18};
        const int optional = n.max < 0 ? 2 : n.max - n.min;
        if (optional > 64 && body.b > 0) return {1e18, 1e18};
        Cost tail{0, 1};
        for (int k = 0; k < std::min(optional, 64); ++k)
            tail = Either(Then(body, tail), Cost{1, 1});
        return Then(Power(body, copies), tail);
    }
    // Nodes are numbered after their kids: the ones below are ready.
    void Compute(int id) {
        const Node& n = ns_[static_cast<size_t>(id)];
        Cost& c = cost_[static_cast<size_t>(id)];
        switch (n.kind) {
            case Node::kEmpty:
            case Node::kAssert:
                c = {1, 1};
                break;
            case Node::kChars:
                c = {1, routes_ == kAll ? 1.0 : 0.0};
                break;
            case Node::kConcat:
                c = {0, 1};
                for (auto it = n.kids.rbegin(); it != n.kids.rend(); ++it)
                    c = Then(cost_[static_cast<size_t>(*it)], c);
                break;
            case Node::kAlt:
                c = {};
                for (int k : n.kids) c = Either(c, cost_[static_cast<size_t>(k)]);
                break;
            case Node::kRepeat:
                c = Repeated(n, n.min);
                break;
        }
    }
    void Down(int id, double rest, double& afterCharacter) {
        const Node& n = ns_[static_cast<size_t>(id)];
        switch (n.kind) {
            case Node::kChars:
                afterCharacter = std::max(afterCharacter, rest);
                break;
            case Node::kConcat:
                for (size_t k = 0; k < n.kids.size(); ++k) {
                    Cost after{0, 1};
                    for (size_t j = n.kids.size(); j-- > k + 1;)
                        after = Then(cost_[static_cast<size_t>(n.kids[j])], after);
                    Down(n.kids[k], after.After(rest), afterCharacter);
                }
                break;
            case Node::kAlt:
                for (int k : n.kids) Down(k, rest, afterCharacter);
                break;
            case Node::kRepeat:
                // The first round has the most still to try after it.
                Down(n.kids[0], Repeated(n, std::max(n.min - 1, 0)).After(rest), afterCharacter);
                break;
            default:
                break;
        }
    }

    const std::vector<Node>& ns_;
    const Routes routes_;
    std::vector<Cost> cost_;
};

// Whether every repetition without a small bound repeats a single character or class: a
// repeated group takes JIT stack for each round.
bool RepeatsOnlyCharacters(const std::vector<Node>& ns) {
    return std::all_of(ns.begin(), ns.end(), [&](const Node& n) {
        return n.kind != Node::kRepeat || (n.max >= 0 && n.max <= 1000) ||
               ns[static_cast<size_t>(n.kids[0])].kind == Node::kChars;
    });
}

// The position automaton. Counted repetitions are unrolled: a few copies keep the shape that
// matters (x{5} behaves as x{3}, x{2,100} as x{2,}), and a pattern that would need more than
// kMaxPositions positions is left unjudged.
constexpr int kMaxPositions = 160;

struct Automaton {
    std::vector<CharSet> sets, sure;  // by position: the units it may match, and surely does
    std::vector<size_t> spanBegin, spanEnd;
    std::vector<std::pair<int, int>> edges;  // from (-1: the start) → to; with multiplicity
    std::vector<char> lastFree;  // the rest of the pattern after it matches empty freely
    bool tooBig = false;
};

struct Glushkov {
    bool nullable = true, nullableFree = true;
    std::vector<int> first, last, lastFree;
};

class Builder {
public:
    Builder(const std::vector<Node>& ns, Automaton& a) : ns_(ns), a_(a) {}

    Glushkov Build(int id) {
        if (a_.tooBig) return {};
        const Node& n = ns_[static_cast<size_t>(id)];
        Glushkov g;
        switch (n.kind) {
            case Node::kEmpty:
                return g;
            case Node::kChars: {
                const int pos = static_cast<int>(a_.sets.size());
                if (pos >= kMaxPositions) {
                    a_.tooBig = true;
                    return g;
                }
                a_.sets.push_back(n.set.may);
                a_.sure.push_back(n.set.sure);
                a_.spanBegin.push_back(n.begin);
                a_.spanEnd.push_back(n.end);
                g.nullable = g.nullableFree = false;
                g.first = g.last = g.lastFree = {pos};
                return g;
            }
            case Node::kAssert:
                g.nullableFree = false;
                return g;
            case Node::kConcat: {
                std::vector<Glushkov> parts;
                for (int k : n.kids) parts.push_back(Build(k));
                return Sequence(parts);
            }
            case Node::kAlt: {
                g.nullable = g.nullableFree = false;
                for (int k : n.kids) {
                    Glushkov b = Build(k);
                    g.nullable |= b.nullable;
                    g.nullableFree |= b.nullableFree;
                    Append(g.first, b.first);
                    Append(g.last, b.last);
                    Append(g.lastFree, b.lastFree);
                }
                return g;
            }
            case Node::kRepeat:
                return Repeat(n);
        }
        return g;
    }

private:
    static void Append(std::vector<int>& to, const std::vector<int>& from) {
        to.insert(to.end(), from.begin(), from.end());
    }
    void Link(const std::vector<int>& from, const std::vector<int>& to) {
        for (int f : from)
            for (int t : to) a_.edges.push_back({f, t});
    }

    Glushkov Sequence(const std::vector<Glushkov>& parts) {
        Glushkov g;
        bool allNullable = true;
        std::vector<int> last;
        for (const Glushkov& p : parts) {
            Link(last, p.first);
            if (allNullable) Append(g.first, p.first);
            allNullable &= p.nullable;
            if (!p.nullable) last.clear();
            Append(last, p.last);
        }
        g.nullable = allNullable;
        g.last = last;
        // lastFree: from the end backwards while the parts match empty freely.
        g.nullableFree = true;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            Append(g.lastFree, it->lastFree);
            if (!it->nullableFree) {
                g.nullableFree = false;
                break;
            }
        }
        return g;
    }

    Glushkov Repeat(const Node& n) {
        int min = n.min, max = n.max;
        if (max == min) {
            min = max = std::min(min, 3);
        } else {
            min = std::min(min, 2);
            if (max > 6) max = -1;
        }
        std::vector<Glushkov> parts;
        for (int k = 0; k < min; ++k) parts.push_back(Build(n.kids[0]));
        if (max < 0) {
            Glushkov star = Build(n.kids[0]);
            Link(star.last, star.first);
            star.nullable = star.nullableFree = true;
            parts.push_back(std::move(star));
        } else {
            // x{0,k} as (x(x(...)?)?)?: each optional copy may end the repetition.
            std::vector<Glushkov> optional;
            for (int k = min; k < max; ++k) optional.push_back(Build(n.kids[0]));
            Glushkov tail;
            for (auto it = optional.rbegin(); it != optional.rend(); ++it) {
                Glushkov g = Sequence({*it, tail});
                g.nullable = g.nullableFree = true;
                tail = std::move(g);
            }
            parts.push_back(std::move(tail));
        }
        return Sequence(parts);
    }

    const std::vector<Node>& ns_;
    Automaton& a_;
};

// The product search of the essay in the header, over `sets` (the automaton's possible or sure
// units by position); answers the positions of a blown-up component whose rest can fail, none,
// or nothing when the product grows beyond kMaxSteps steps.
constexpr size_t kMaxSteps = 1 << 21;
std::optional<std::vector<int>> ExponentialPart(const Automaton& a,
                                                const std::vector<CharSet>& sets) {
    const int n = static_cast<int>(a.sets.size());
    std::vector<std::vector<int>> out(static_cast<size_t>(n));  // edge indices by source
    for (size_t e = 0; e < a.edges.size(); ++e)
        if (a.edges[e].first >= 0)
            out[static_cast<size_t>(a.edges[e].first)].push_back(static_cast<int>(e));
    std::vector<char> overlap(static_cast<size_t>(n * n));
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            overlap[static_cast<size_t>(p * n + q)] =
                Intersect(sets[static_cast<size_t>(p)], sets[static_cast<size_t>(q)]);

    // The pairs reachable from the diagonal, numbered as found, with their steps.
    std::vector<int> id(static_cast<size_t>(n * n), -1), pairOf;
    std::vector<std::vector<int>> next;
    std::vector<std::vector<char>> differs;  // by step: along two different edges
    auto number = [&](int v) {
        if (id[static_cast<size_t>(v)] < 0) {
            id[static_cast<size_t>(v)] = static_cast<int>(pairOf.size());
            pairOf.push_back(v);
            next.emplace_back();
            differs.emplace_back();
        }
        return id[static_cast<size_t>(v)];
    };
    for (int r = 0; r < n; ++r) number(r * n + r);
    size_t steps = 0;
    for (size_t k = 0; k < pairOf.size(); ++k) {
        const int p = pairOf[k] / n, q = pairOf[k] % n;
        steps += out[static_cast<size_t>(p)].size() * out[static_cast<size_t>(q)].size();
        if (steps > kMaxSteps) return std::nullopt;
        for (int e1 : out[static_cast<size_t>(p)])
            for (int e2 : out[static_cast<size_t>(q)]) {
                const int p2 = a.edges[static_cast<size_t>(e1)].second;
                const int q2 = a.edges[static_cast<size_t>(e2)].second;
                if (!overlap[static_cast<size_t>(p2 * n + q2)]) continue;
                const int w = number(p2 * n + q2);
                next[k].push_back(w);
                differs[k].push_back(e1 != e2);
            }
    }
    const std::vector<int> comp = StrongComponents(next);
    // A component blows up when it holds a diagonal pair and a step inside it along two
    // different edges; it costs time when the rest after one of its diagonal states can fail.
    const int comps = comp.empty() ? 0 : *std::max_element(comp.begin(), comp.end()) + 1;
    std::vector<char> twoRoutes(static_cast<size_t>(comps), 0),
        canFail(static_cast<size_t>(comps), 0);
    for (size_t k = 0; k < pairOf.size(); ++k) {
        const int c = comp[k], p = pairOf[k] / n, q = pairOf[k] % n;
        if (p == q && !a.lastFree[static_cast<size_t>(p)]) canFail[static_cast<size_t>(c)] = 1;
        for (size_t j = 0; j < next[k].size(); ++j)
            if (differs[k][j] && comp[static_cast<size_t>(next[k][j])] == c)
                twoRoutes[static_cast<size_t>(c)] = 1;
    }
    for (int c = 0; c < comps; ++c) {
        if (!twoRoutes[static_cast<size_t>(c)] || !canFail[static_cast<size_t>(c)]) continue;
        std::vector<int> part;
        for (size_t k = 0; k < pairOf.size(); ++k)
            if (comp[k] == c && pairOf[k] / n == pairOf[k] % n) part.push_back(pairOf[k] / n);
        return part;
    }
    return std::vector<int>();
}

bool HasUnit(const CharSet& s) { return !s.empty() && s.back().second > 0; }  // other than NUL

}  // namespace

PatternShape ReadPatternShape(const string& pattern) {
    PatternShape shape;
    Reader reader(pattern);
    const int root = reader.Read();
    if (reader.unknown) return shape;
    const std::vector<Node>& ns = reader.nodes;
    bool may[3], sure[3];
    for (Place at : kPlaces) {
        may[at] = Empty(ns, root, at, false);
        sure[at] = Empty(ns, root, at, true);
    }
    Work empty(ns, Work::kEmpty);
    const bool emptyCheap = empty.FromStart(root) <= kMaxWork;

    // Before a unit no consuming route begins with, only the empty routes are tried.
    const CharSet none = Complement(First(ns, root));
    for (Place at : {kBeforeNewline, kBeforeOther}) {
        const CharSet units =
            Intersection(none, at == kBeforeNewline ? kVertical : Complement(kVertical));
        if (sure[at] && emptyCheap) shape.emptyBefore = Union(shape.emptyBefore, units);
        if (!may[at]) shape.failsBefore = Union(shape.failsBefore, units);
    }
    const bool emptyHere = HasUnit(shape.emptyBefore);
    if (!may[kBeforeNewline] && !may[kBeforeOther])
        shape.emptyInMiddle = Tristate::kNo;
    else if (emptyHere)
        shape.emptyInMiddle = Tristate::kYes;
    if (shape.emptyInMiddle == Tristate::kNo && !may[kAtEnd])
        shape.canMatchEmpty = Tristate::kNo;
    else if (emptyHere || (sure[kAtEnd] && emptyCheap))  // at the end nothing can be consumed
        shape.canMatchEmpty = Tristate::kYes;
    const InMiddle middle = MatchInMiddle(ns, root);
    if (!middle.empty && !middle.consuming)
        shape.matchesInMiddle = Tristate::kNo;
    else if (emptyHere)
        shape.matchesInMiddle = Tristate::kYes;
    if (!may[kAtEnd] || HasUnit(shape.failsBefore)) shape.emptyEverywhere = Tristate::kNo;

    Automaton a;
    Glushkov g = Builder(ns, a).Build(root);
    if (a.tooBig) return shape;
    a.lastFree.assign(a.sets.size(), 0);
    for (int p : g.lastFree) a.lastFree[static_cast<size_t>(p)] = 1;
    const std::optional<std::vector<int>> found = ExponentialPart(a, a.sets);
    // Passing everywhere needs an empty route that surely holds everywhere, and no way to run
    // into the matcher's limits: all routes together are few, or the empty routes are few, no
    // consumed character is ever given back (every position can end the match) and no group
    // repeats without bound.
    const bool bounded =
        Work(ns, Work::kAll).FromStart(root) <= kMaxWork ||
        (emptyCheap && empty.AfterCharacter(root) <= kMaxWork && RepeatsOnlyCharacters(ns) &&
         std::all_of(a.lastFree.begin(), a.lastFree.end(), [](char f) { return f != 0; }) &&
         found && found->empty());
    if (sure[kAtEnd] && sure[kBeforeNewline] && sure[kBeforeOther] && bounded)
        shape.emptyEverywhere = Tristate::kYes;
    if (!found) return shape;
    if (found->empty()) {
        shape.exponential = Tristate::kNo;
        return shape;
    }
    // Possible units may overlap where sure ones do not: only a blow-up over the sure ones is
    // certain.
    const std::optional<std::vector<int>> confirmed = ExponentialPart(a, a.sure);
    if (!confirmed || confirmed->empty()) return shape;
    shape.exponential = Tristate::kYes;
    size_t begin = pattern.size(), end = 0;
    for (int p : *confirmed) {
        begin = std::min(begin, a.spanBegin[static_cast<size_t>(p)]);
        end = std::max(end, a.spanEnd[static_cast<size_t>(p)]);
    }
    shape.where = korvel::ToUtf8(pattern.substr(begin, end - begin));
    return shape;
}

}  // namespace document
