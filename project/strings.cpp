#include "project/strings.h"

#include <algorithm>
#include <iterator>

namespace document {

namespace {

constexpr StringEntry kTable[] = {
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

static_assert(SortedById(kTable));

}  // namespace

const char16_t* FindString(const StringEntry* begin, const StringEntry* end, int id) noexcept {
    auto it =
        std::lower_bound(begin, end, id, [](const StringEntry& e, int v) { return e.id < v; });
    return it != end && it->id == id ? it->text : nullptr;
}

const char16_t* LoadString(int id) noexcept {
    return FindString(std::begin(kTable), std::end(kTable), id);
}

}  // namespace document
