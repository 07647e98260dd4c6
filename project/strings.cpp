/*
 * Keeps the model's messages in one constant table sorted by id, checks that order at compile
 * time, and answers lookups by binary search. LoadString searches this table; FindString takes any
 * table of the same shape and returns null for an id that has no entry.
 */
#include "project/strings.h"

#include <algorithm>
#include <iterator>

namespace document {

namespace {

// Entries must stay in ascending id order because lookups binary-search the table. Marker texts
// such as "[%parsename]" are stored unfilled. An entry placed out of order stops the build at the
// static_assert below, so a lookup never silently misses it.
constexpr StringEntry kTable[] = {
    {kStrNewGroup, u"新しいグループ"},
    {kStrNoStartParser, u"開始パーサーが存在していません"},
    {kStrUnnamedParser, u"名前のないパーサーがあります"},
    {kStrDuplicateParser, u"\"[%parsename]\" : 同じ名前のパーサーが存在します"},
    {kStrConditionNone, u"なし"},
    {kStrParserNotFound,
     u"\"[%parsename]\" \"[%nodename]\" リンク[%linkno] \"[%linkname]\" : 関数が存在しません"},
    {kStrNotConnected, u"\"[%parsename]\" : 開始ノードから終了ノードまでつながっていません"},
    {kStrParserNameEmpty,
     u"\"[%parsename]\" \"[%nodename]\" リンク[%linkno] \"[%linkname]\" : "
     u"関数名が設定されていません"},
    {kStrBuildFailed, u"パーサーを作成できませんでした"},
    {kStrNotConnectedUncalled,
     u"\"[%parsename]\" : 開始ノードから終了ノードまでつながっていません"
     u" (どこからも呼ばれていないため､実行には影響しません)"},
    {kStrNewParser, u"新しいパーサー"},
    {kStrBadRegex,
     u"\"[%parsename]\" \"[%nodename]\" リンク[%linkno] \"[%linkname]\" : "
     u"正規表現の文法が間違っています ([%reason])"},
    {kStrRegexReason, u"[%message]､パターンの[%offset]文字目"},
    {kStrLintAtParser, u"警告: \"[%parsename]\" : "},
    {kStrLintAtNode, u"警告: \"[%parsename]\" \"[%nodename]\" : "},
    {kStrLintAtLink, u"警告: \"[%parsename]\" \"[%nodename]\" リンク[%linkno] \"[%linkname]\" : "},
    {kStrLintNeverTried, u"リンク[%other]が必ず通るため､このリンクは試されません"},
    {kStrLintSameCondition, u"リンク[%other]と同じ条件のため､このリンクは通ることがありません"},
    {kStrLintUnreachable, u"開始ノードからたどり着けないノードです"},
    {kStrLintDeadEnd, u"このノードから終了ノードへたどり着けないため､ここに来た実行は失敗します"},
    {kStrLintUncalled, u"開始パーサーから呼ばれることのないパーサーです"},
    {kStrLintEmptyLoop,
     u"テキストを読まずに一周できるループがあります "
     u"([%reason])｡一周した実行はノードオーバーフローになります"},
    {kStrLintEmptyRecursion,
     u"テキストを読まずに自分自身を呼び出せます "
     u"([%reason])｡呼び出した実行はネストオーバーフローになります"},
    {kStrLintPopWithoutTag,
     u"このパーサーが開いたタグのないまま PopTag が実行されることがあります"},
    {kStrLintTagLeftOpen,
     u"開始ノードから終了ノードまでの経路でタグが開いたまま残ることがあります"},
    {kStrLintBacktracking,
     u"正規表現が破滅的なバックトラックを起こすおそれがあります (\"[%reason]\" の繰り返し)"},
};

// SortedById requires strictly increasing ids, so a duplicated id also fails to compile and each
// id maps to exactly one text.
static_assert(SortedById(kTable));

}  // namespace

const char16_t* FindString(const StringEntry* begin, const StringEntry* end, int id) noexcept {
    // lower_bound returns the first entry whose id is not less than the one sought. Searching 150
    // between 149 and 162 lands on 162, whose id differs, so the result is null. An empty range
    // yields end, which is also null.
    auto it =
        std::lower_bound(begin, end, id, [](const StringEntry& e, int v) { return e.id < v; });
    return it != end && it->id == id ? it->text : nullptr;
}

const char16_t* LoadString(int id) noexcept {
    // An id of StringId that has no entry here returns null.
    return FindString(std::begin(kTable), std::end(kTable), id);
}

}  // namespace document
