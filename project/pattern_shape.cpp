#include "project/pattern_shape.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "project/strong_components.h"

namespace document {

namespace {

using korvel::string;

// A set of UTF-16 code units as sorted, disjoint, non-adjacent ranges [lo, hi].
using CharSet = std::vector<std::pair<char16_t, char16_t>>;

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

// With case folding: the other ASCII case of every letter in the set.
CharSet Caseless(CharSet s) {
    const CharSet copy = s;
    for (const auto& r : copy) {
        for (int lo : {int('A'), int('a')}) {
            const int a = std::max<int>(r.first, lo), b = std::min<int>(r.second, lo + 25);
            if (a <= b) {
                const int shift = lo == 'A' ? 32 : -32;
                s.push_back({char16_t(a + shift), char16_t(b + shift)});
            }
        }
    }
    return Normalise(std::move(s));
}

// The classes as PCRE2 with PCRE2_UCP reads them, widened where Unicode's lists are long (every
// unit from U+00AA up counts as a letter): a wider class only makes overlaps likelier.
const CharSet kDigit{{'0', '9'}, {0x660, 0x669}, {0x6F0, 0x6F9}, {0x966, 0x96F}, {0xFF10, 0xFF19}};
const CharSet kWord{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}, {0xAA, 0xFFFF}};
const CharSet kAlpha{{'A', 'Z'}, {'a', 'z'}, {0xAA, 0xFFFF}};
const CharSet kSpace{{9, 13},          {' ', ' '},       {0x85, 0x85},     {0xA0, 0xA0},
                     {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                     {0x205F, 0x205F}, {0x3000, 0x3000}};
const CharSet kHorizontal{{9, 9},           {' ', ' '},       {0xA0, 0xA0},
                          {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200A},
                          {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};
const CharSet kVertical{{10, 13}, {0x85, 0x85}, {0x2028, 0x2029}};
const CharSet kAll{{0, 0xFFFF}};

struct Node {
    enum Kind { kEmpty, kChars, kAssert, kConcat, kAlt, kRepeat } kind = kEmpty;
    CharSet set;                // kChars
    std::vector<int> kids;      // kConcat, kAlt; kRepeat: one
    int min = 0, max = -1;      // kRepeat; max -1: unbounded
    bool endOnly = false;       // kAssert: holds only at the end of the text (\z)
    size_t begin = 0, end = 0;  // the span of the pattern it was read from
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
            if (atom < 0) continue;  // a flag setting or a comment
            n.kids.push_back(Quantified(atom));
        }
        n.begin = begin;
        n.end = i_;
        return Add(std::move(n));
    }

    int Chars(CharSet s, size_t begin) {
        Node n;
        n.kind = Node::kChars;
        n.set = caseless_ ? Caseless(Normalise(std::move(s))) : Normalise(std::move(s));
        n.begin = begin;
        n.end = i_;
        return Add(std::move(n));
    }
    int Assert(size_t begin, bool endOnly = false) {
        Node n;
        n.kind = Node::kAssert;
        n.endOnly = endOnly;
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
        bool lookaround = false;
        const bool outerCaseless = caseless_;
        if (Peek() == u'?') {
            ++i_;
            const char16_t c = Peek();
            if (c == u':' || c == u'|') {
                ++i_;
            } else if (c == u'=' || c == u'!') {
                ++i_;
                lookaround = true;
            } else if (c == u'<' && (Peek(1) == u'=' || Peek(1) == u'!')) {
                i_ += 2;
                lookaround = true;
            } else if (c == u'<' || c == u'\'' || (c == u'P' && Peek(1) == u'<')) {
                const char16_t close = c == u'\'' ? u'\'' : u'>';
                while (More() && Peek() != close) ++i_;
                ++i_;
            } else if (c == u'#') {
                while (More() && Peek() != u')') ++i_;
                ++i_;
                return -1;
            } else {
                // Flags: (?i) (?-i) (?i:...); others but x change nothing modelled here.
                bool on = true, scoped = false;
                while (More()) {
                    const char16_t f = Peek();
                    ++i_;
                    if (f == u'-') {
                        on = false;
                    } else if (f == u'i') {
                        caseless_ = on;
                    } else if (f == u')') {
                        break;
                    } else if (f == u':') {
                        scoped = true;
                        break;
                    } else if (f == u'x' ||
                               !((f >= u'a' && f <= u'z') || (f >= u'A' && f <= u'Z'))) {
                        unknown = true;  // extended syntax, recursion, conditions, verbs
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
        if (lookaround) return Assert(begin);
        Node& n = nodes[static_cast<size_t>(inner)];
        n.begin = begin;
        n.end = i_;
        return inner;
    }

    // An escape's class, for \d \w \s \h \v \R \N and their negations; false when it is none.
    bool ClassEscape(char16_t c, CharSet& s) {
        switch (c) {
            case u'd':
                s = kDigit;
                return true;
            case u'D':
                s = Complement(kDigit);
                return true;
            case u'w':
                s = kWord;
                return true;
            case u'W':
                s = Complement(kWord);
                return true;
            case u's':
                s = kSpace;
                return true;
            case u'S':
                s = Complement(kSpace);
                return true;
            case u'h':
                s = kHorizontal;
                return true;
            case u'H':
                s = Complement(kHorizontal);
                return true;
            case u'v':
            case u'R':
                s = kVertical;
                return true;
            case u'V':
            case u'N':
                s = Complement(kVertical);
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
            case u'c':
                if (!More()) return false;
                out = static_cast<char16_t>((Peek() & ~0x20) ^ 0x40);
                ++i_;
                return true;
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
        CharSet s;
        if (ClassEscape(c, s)) return Chars(s, begin);
        switch (c) {
            case u'z':
                return Assert(begin, true);
            case u'b':
            case u'B':
            case u'A':
            case u'Z':
            case u'G':
                return Assert(begin);
            case u'K':
                return -1;  // zero-width and never refuses
            case u'p':
            case u'P':
                if (Peek() == u'{') {
                    while (More() && Peek() != u'}') ++i_;
                    ++i_;
                } else {
                    ++i_;
                }
                return Chars(kAll, begin);  // a property: as wide as can be
            case u'Q': {
                Node n;
                n.kind = Node::kConcat;
                while (i_ < p_.size() && !(Peek() == u'\\' && Peek(1) == u'E')) {
                    const size_t at = i_++;
                    n.kids.push_back(Chars({{p_[at], p_[at]}}, at));
                }
                if (i_ < p_.size()) i_ += 2;
                n.begin = begin;
                n.end = i_;
                return Add(std::move(n));
            }
            case u'E':
                return -1;
        }
        char16_t ch;
        if (!CharEscape(c, ch)) {
            unknown = true;
            return -1;
        }
        return Chars({{ch, ch}}, begin);
    }

    bool Posix(CharSet& s) {
        // At "[:"; reads "[:name:]".
        const size_t close = p_.find(u":]", i_ + 2);
        if (close == string::npos) return false;
        string name = p_.substr(i_ + 2, close - i_ - 2);
        bool negated = false;
        if (!name.empty() && name[0] == u'^') {
            negated = true;
            name.erase(0, 1);
        }
        const CharSet upper{{'A', 'Z'}, {0xAA, 0xFFFF}}, lower{{'a', 'z'}, {0xAA, 0xFFFF}};
        if (name == u"alpha")
            s = kAlpha;
        else if (name == u"digit")
            s = {{'0', '9'}};
        else if (name == u"alnum")
            s = Normalise([&] {
                CharSet t = kAlpha;
                t.push_back({'0', '9'});
                return t;
            }());
        else if (name == u"space")
            s = kSpace;
        else if (name == u"blank")
            s = kHorizontal;
        else if (name == u"upper")
            s = upper;
        else if (name == u"lower")
            s = lower;
        else if (name == u"word")
            s = kWord;
        else if (name == u"xdigit")
            s = {{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
        else if (name == u"cntrl")
            s = {{0, 31}, {127, 127}};
        else if (name == u"punct")
            s = {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}, {0xA1, 0xFFFF}};
        else if (name == u"print")
            s = {{' ', '~'}, {0xA0, 0xFFFF}};
        else if (name == u"graph")
            s = {{'!', '~'}, {0xA1, 0xFFFF}};
        else if (name == u"ascii")
            s = {{0, 127}};
        else
            return false;
        if (negated) s = Complement(Normalise(s));
        i_ = close + 2;
        return true;
    }

    int Class(size_t begin) {
        // After "[".
        bool negated = false;
        if (Peek() == u'^') {
            negated = true;
            ++i_;
        }
        CharSet s;
        bool first = true;
        while (i_ < p_.size() && (first || Peek() != u']')) {
            first = false;
            CharSet part;
            char16_t lo;
            if (Peek() == u'[' && Peek(1) == u':') {
                if (!Posix(part)) {
                    unknown = true;
                    return -1;
                }
                s.insert(s.end(), part.begin(), part.end());
                continue;
            }
            if (Peek() == u'\\') {
                ++i_;
                const char16_t c = Peek();
                ++i_;
                if (ClassEscape(c, part) && c != u'R' && c != u'N') {
                    s.insert(s.end(), part.begin(), part.end());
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
            s.push_back({lo, hi});
        }
        if (Peek() != u']') {
            unknown = true;
            return -1;
        }
        ++i_;
        s = Normalise(std::move(s));
        if (caseless_) s = Caseless(std::move(s));
        return Chars(negated ? Complement(s) : s, begin);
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
                return Chars(kAll, begin);  // PCRE2_DOTALL
            case u'^':
            case u'$':
                return Assert(begin);
            case u'\\':
                return Escape(begin);
            default:
                return Chars({{c, c}}, begin);
        }
    }

    const string& p_;
    size_t i_ = 0;
    bool caseless_ = false;
};

// Whether the node can match, given which characters and assertions may hold where it is
// tried: kFree, empty with no anchor or look-around on the way (such a check may refuse);
// kEmpty, empty with any assertion holding; kEmptyInMiddle, empty where a character follows
// (\z fails there); kAnywhere, anything, any assertion holding.
enum class Where { kFree, kEmpty, kEmptyInMiddle, kAnywhere };
bool CanMatch(const std::vector<Node>& ns, int id, Where w) {
    const Node& n = ns[static_cast<size_t>(id)];
    switch (n.kind) {
        case Node::kEmpty:
            return true;
        case Node::kChars:
            return w == Where::kAnywhere;
        case Node::kAssert:
            return w == Where::kEmpty || w == Where::kAnywhere ||
                   (w == Where::kEmptyInMiddle && !n.endOnly);
        case Node::kConcat:
            return std::all_of(n.kids.begin(), n.kids.end(),
                               [&](int k) { return CanMatch(ns, k, w); });
        case Node::kAlt:
            return std::any_of(n.kids.begin(), n.kids.end(),
                               [&](int k) { return CanMatch(ns, k, w); });
        case Node::kRepeat:
            return n.min == 0 || CanMatch(ns, n.kids[0], w);
    }
    return false;
}

// Whether the node can match where a character follows: empty there (so \z fails), or
// consuming, after which the end may have come and any assertion may hold.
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
            return {!n.endOnly, false};
        case Node::kConcat: {
            InMiddle m{true, false};
            for (int k : n.kids) {
                const InMiddle part = MatchInMiddle(ns, k);
                m.consuming = (m.consuming && CanMatch(ns, k, Where::kAnywhere)) ||
                              (m.empty && part.consuming);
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
            return {n.min == 0 || part.empty,
                    n.max != 0 && part.consuming &&
                        (n.min <= 1 || CanMatch(ns, n.kids[0], Where::kAnywhere))};
        }
    }
    return {};
}

// The position automaton. Counted repetitions are unrolled: a few copies keep the shape that
// matters (x{5} behaves as x{3}, x{2,100} as x{2,}), and a pattern that would need more than
// kMaxPositions positions is left unjudged.
constexpr int kMaxPositions = 160;

struct Automaton {
    std::vector<CharSet> sets;  // by position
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
                a_.sets.push_back(n.set);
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

// The product search of the essay above; answers the positions of a blown-up component whose
// rest can fail, none, or nothing when the product grows beyond kMaxSteps steps.
constexpr size_t kMaxSteps = 1 << 21;
std::optional<std::vector<int>> ExponentialPart(const Automaton& a) {
    const int n = static_cast<int>(a.sets.size());
    std::vector<std::vector<int>> out(static_cast<size_t>(n));  // edge indices by source
    for (size_t e = 0; e < a.edges.size(); ++e)
        if (a.edges[e].first >= 0)
            out[static_cast<size_t>(a.edges[e].first)].push_back(static_cast<int>(e));
    std::vector<char> overlap(static_cast<size_t>(n * n));
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            overlap[static_cast<size_t>(p * n + q)] =
                Intersect(a.sets[static_cast<size_t>(p)], a.sets[static_cast<size_t>(q)]);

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

}  // namespace

PatternShape ReadPatternShape(const string& pattern) {
    PatternShape shape;
    Reader reader(pattern);
    const int root = reader.Read();
    if (reader.unknown) return shape;
    const std::vector<Node>& ns = reader.nodes;
    auto answer = [&](Where w) { return CanMatch(ns, root, w) ? Tristate::kYes : Tristate::kNo; };
    shape.emptyEverywhere = answer(Where::kFree);
    shape.canMatchEmpty = answer(Where::kEmpty);
    shape.emptyInMiddle = answer(Where::kEmptyInMiddle);
    const InMiddle middle = MatchInMiddle(ns, root);
    shape.matchesInMiddle = middle.empty || middle.consuming ? Tristate::kYes : Tristate::kNo;

    Automaton a;
    Glushkov g = Builder(ns, a).Build(root);
    if (a.tooBig) {
        // As below: it may be one that backtracks.
        if (shape.emptyEverywhere == Tristate::kYes) shape.emptyEverywhere = Tristate::kUnknown;
        return shape;
    }
    a.lastFree.assign(a.sets.size(), 0);
    for (int p : g.lastFree) a.lastFree[static_cast<size_t>(p)] = 1;
    const std::optional<std::vector<int>> found = ExponentialPart(a);
    // A pattern that backtracks for ever may hit PCRE2's match limit, which fails the link: it
    // then passes everywhere only when the matcher has the patience.
    if (!(found && found->empty()) && shape.emptyEverywhere == Tristate::kYes)
        shape.emptyEverywhere = Tristate::kUnknown;
    if (!found) return shape;
    const std::vector<int>& part = *found;
    shape.exponential = part.empty() ? Tristate::kNo : Tristate::kYes;
    if (!part.empty()) {
        size_t begin = pattern.size(), end = 0;
        for (int p : part) {
            begin = std::min(begin, a.spanBegin[static_cast<size_t>(p)]);
            end = std::max(end, a.spanEnd[static_cast<size_t>(p)]);
        }
        shape.where = korvel::ToUtf8(pattern.substr(begin, end - begin));
    }
    return shape;
}

}  // namespace document
