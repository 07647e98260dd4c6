// What lint needs to know of a link's regular expression, read from the pattern's syntax:
// whether it matches at every position without consuming, whether it can pass consuming
// nothing, and whether a backtracking matcher can take exponential time on it.
//
// The reader covers the Perl syntax converters use (literals, classes, escapes, groups,
// alternation, greedy and lazy quantifiers, anchors, look-arounds). Where it meets something it
// does not model (back-references, recursion, atomic groups, possessive quantifiers, (?x), verbs)
// it answers "unknown", and lint then claims nothing about the pattern: no warning is better
// than a wrong one.
//
// Exponential backtracking. The pattern becomes a position automaton (Glushkov: one state per
// character of the pattern, counted repetitions unrolled as far as it matters), whose edges are
// kept with multiplicity, since `(a*)*` reaches the same position along two routes that a
// backtracking matcher both tries. A state r with two different cycles reading the same word
// makes the number of routes over a^n grow exponentially (the criterion of Weber and Seidl);
// it is found in the product of the automaton with itself as a strongly connected component
// that holds a diagonal pair (r, r) and a step along two different edges. Such a blow-up costs
// time only when the match then fails, so the pattern is reported only when the rest of it after
// r can fail (something other than optional parts follows, an anchor included): `(a|a)+c`,
// `(a+)+b`, `(\w+\s?)+$`, but not `(a|a)+` alone, which the first greedy route matches.
#pragma once

#include <string>

#include "base/kstring.h"

namespace document {

enum class Tristate { kNo, kYes, kUnknown };

struct PatternShape {
    // Matches the empty string at every position: nothing in it has to consume, no anchor or
    // look-around can refuse (`x*`, `(a|)`, ""), and it cannot backtrack exponentially (the
    // matcher's limit would fail it).
    Tristate emptyEverywhere = Tristate::kUnknown;
    // Can match the empty string somewhere (`$`, `(?=a)`, `a?`).
    Tristate canMatchEmpty = Tristate::kUnknown;
    // The same at a position some character follows (`\z` cannot), and whether it can match
    // anything there at all.
    Tristate emptyInMiddle = Tristate::kUnknown;
    Tristate matchesInMiddle = Tristate::kUnknown;
    // Can take exponential time on a failing match; `where` names the repeated part.
    Tristate exponential = Tristate::kUnknown;
    std::string where;
};

PatternShape ReadPatternShape(const korvel::string& pattern);

}  // namespace document
