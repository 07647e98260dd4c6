// The model's string table: the check messages and the default names of new items, by id.
// Texts with markers ("[%parsename]" …) are filled in by the check. The workbench keeps its own
// captions and messages in app/strings.h, which falls back to this table.
#pragma once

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
    kStrNewParser = 311,
    kStrBadRegex = 339,

};

// The text of id, or null when the table has none.
const char16_t* LoadString(int id) noexcept;

}  // namespace document
