// What lint needs to know of a link's regular expression, read from the pattern's syntax:
// whether it passes at every position, where it passes consuming nothing or fails whatever the
// rest of the text is, and whether a backtracking matcher can take exponential time on it.
//
// Every answer is a claim that holds against the matcher (PCRE2 as regular_cond.h sets it up),
// or kUnknown. The reader covers the Perl syntax converters use (literals, classes, escapes,
// groups, alternation, greedy and lazy quantifiers, anchors, the option i). Where it meets
// something it does not model (back-references, recursion and subroutine calls, conditions,
// look-arounds, atomic groups, possessive quantifiers, \G, \K, callouts, verbs such as (*ACCEPT)
// or (*COMMIT), options other than i that change what it reads) every answer is kUnknown, and
// lint then claims nothing about the pattern: no warning is better than a wrong one.
//
// Classes. A class is read as two sets: every unit it may match, and the units it surely
// matches. They differ where Unicode's lists are long (\d, \w, [[:alpha:]] under PCRE2_UCP
// count every unit from U+00AA or U+0660 on as possible, ASCII as sure) and where case folding
// of a non-ASCII letter is not known; a negated class swaps them, so both stay bounds.
//
// Empty routes. A route of the pattern that consumes nothing is tried at the position itself,
// where the anchors see only what follows: `^` and `\A` hold, `$` holds at the end and before a
// line separator (the "any" newline convention), `\z` only at the end, `\b` and `\B` may or may
// not. Before a unit that no consuming route can begin with, only the empty routes are tried;
// where one of them surely holds the pattern passes consuming nothing, where none can hold it
// fails, whatever comes after that unit. That is what `emptyBefore` and `failsBefore` list.
//
// The matcher's limits. PCRE2 fails a match that needs more than its match limit of steps or
// more JIT stack than the engine grants; a pattern said to pass must not run into them. Trying
// the empty routes costs what their number and the dead ends among them cost (`(|){30}$|`
// tries a billion before its last branch): an answer that relies on them needs that count to be
// small. Passing at every position also needs a bounded amount of work on any text: either all
// routes of the pattern together are few (no unbounded repetition: `(?:\r\n)?`), or every
// position of the pattern is followed by a rest that can end there, so that the matcher never
// has to give back a character it consumed (`.*x|` gives back the whole text, which exceeds the
// limit at some ten million characters), and nothing but a single character or class repeats
// without bound (`(?:x|y)*` takes JIT stack per round: it fails on a few hundred thousand).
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
// `(a+)+b`, `(\w+\s?)+$`, but not `(a|a)+` alone, which the first greedy route matches. The
// search runs on the possible units of each position (none found: kNo) and a blow-up it finds
// is confirmed on the sure ones (else kUnknown).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/kstring.h"

namespace document {

enum class Tristate { kNo, kYes, kUnknown };

// A set of UTF-16 code units as sorted, disjoint, non-adjacent ranges [first, second].
using UnitRanges = std::vector<std::pair<char16_t, char16_t>>;
bool InRanges(const UnitRanges& ranges, char16_t unit);

struct PatternShape {
    // Passes at every position: some empty route surely holds everywhere (`x*`, `(a|)`, "",
    // `^`), and the matcher cannot run into its limits on any text (see above).
    Tristate emptyEverywhere = Tristate::kUnknown;
    // Can give an empty match somewhere (`$`, `a?`).
    Tristate canMatchEmpty = Tristate::kUnknown;
    // The same at a position some character follows (`\z` cannot), and whether it can match
    // anything there at all.
    Tristate emptyInMiddle = Tristate::kUnknown;
    Tristate matchesInMiddle = Tristate::kUnknown;
    // The units before which the pattern surely passes consuming nothing, and those before
    // which it surely fails, whatever follows them (both empty when nothing is known).
    UnitRanges emptyBefore, failsBefore;
    // Can take exponential time on a failing match; `where` names the repeated part.
    Tristate exponential = Tristate::kUnknown;
    std::string where;
};

PatternShape ReadPatternShape(const korvel::string& pattern);

}  // namespace document
