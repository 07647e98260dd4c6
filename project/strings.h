// The model's string table: the check messages and the default names of new items, by id.
// Texts with markers ("[%parsename]" …) are filled in by the check. The workbench keeps its own
// captions and messages in app/strings.h, which falls back to this table.
#pragma once

#include <cstddef>

namespace document {

enum StringId : int {
    kStrNewGroup = 129,
    kStrNoStartParser = 146,
    kStrUnnamedParser = 147,
    kStrDuplicateParser = 148,
    kStrConditionNone = 149,
    kStrParserNotFound = 162,
    kStrNotConnected = 164,
    kStrParserNameEmpty = 165,
    kStrBuildFailed = 166,
    kStrNotConnectedUncalled = 167,
    kStrNewParser = 311,
    kStrBadRegex = 339,
    kStrRegexReason = 340,
    // Lint (project/lint.h): a place prefix, then the rule's text.
    kStrLintAtParser = 360,
    kStrLintAtNode = 361,
    kStrLintAtLink = 362,
    kStrLintNeverTried = 363,
    kStrLintSameCondition = 364,
    kStrLintUnreachable = 365,
    kStrLintDeadEnd = 366,
    kStrLintUncalled = 367,
    kStrLintEmptyLoop = 368,
    kStrLintEmptyRecursion = 369,
    kStrLintPopWithoutTag = 370,
    kStrLintTagLeftOpen = 371,
    kStrLintBacktracking = 372,

};

// The text of id, or null when the table has none.
const char16_t* LoadString(int id) noexcept;

// One entry of a string table (this one and the workbench's). A table is sorted by id, which
// its definition checks at compile time with SortedById.
struct StringEntry {
    int id;
    const char16_t* text;
};
template <size_t N>
constexpr bool SortedById(const StringEntry (&table)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (table[i - 1].id >= table[i].id) return false;
    return true;
}
// The text of id in a table sorted by id, or null.
const char16_t* FindString(const StringEntry* begin, const StringEntry* end, int id) noexcept;

}  // namespace document
