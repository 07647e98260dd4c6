#include "project/strings.h"

#include <algorithm>
#include <iterator>

namespace document {

namespace {

struct Entry {
    int id;
    const char16_t* text;
};

// Sorted by id.
constexpr Entry kTable[] = {
    {kStrNewGroup, u"NewGroup"},
    {kStrNoStartParser, u"開始パーサーが存在していません"},
    {kStrUnnamedParser, u"名前のないパーサーがあります"},
    {kStrDuplicateParser, u"\"[%parsename]\" : 同じ名前のパーサーが存在します"},
    {kStrConditionNone, u"なし"},
    {kStrParserNotFound, u"\"[%parsename]\" \"[%nodename]\" \"[%linkname]\": 関数が存在しません"},
    {kStrNotConnected, u"\"[%parsename]\" : startからendまでつながっていません"},
    {kStrParserNameEmpty,
     u"\"[%parsename]\" \"[%nodename]\" \"[%linkname]\" : 関数名が設定されていません"},
    {kStrBuildFailed, u"パーサーを作成できませんでした"},
    {kStrNewParser, u"NewParser"},
    {kStrBadRegex,
     u"\"[%parsename]\" \"[%nodename]\" \"[%linkname]\" : 正規表現の文法が間違っています"},
};

static_assert(std::is_sorted(std::begin(kTable), std::end(kTable),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

}  // namespace

const char16_t* LoadString(int id) noexcept {
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                               [](const Entry& e, int v) { return e.id < v; });
    return it != std::end(kTable) && it->id == id ? it->text : nullptr;
}

}  // namespace document
