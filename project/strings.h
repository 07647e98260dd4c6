// The string table: every user-visible text of the model and the workbench, by id. Texts with
// markers ("[%parsename]" …) are filled in by FormatMessage.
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
