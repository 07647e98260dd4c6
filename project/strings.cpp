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
    {kStrXmlOutputCaption, u"XML出力"},
    {kStrNewGroup, u"NewGroup"},
    {kStrProductName, u"Gorva"},
    {kStrNoStartParser, u"開始パーサーが存在していません"},
    {kStrUnnamedParser, u"名前のないパーサーがあります"},
    {kStrDuplicateParser, u"\"[%parsename]\" : 同じ名前のパーサーが存在します"},
    {kStrConditionNone, u"なし"},
    {kStrDocumentTagEmpty, u"ドキュメントタグ名が設定されていません"},
    {kStrOutputCaption, u"出力"},
    {kStrParserNotFound, u"\"[%parsename]\" \"[%nodename]\" \"[%linkname]\": 関数が存在しません"},
    {kStrNotConnected, u"\"[%parsename]\" : startからendまでつながっていません"},
    {kStrParserNameEmpty,
     u"\"[%parsename]\" \"[%nodename]\" \"[%linkname]\" : 関数名が設定されていません"},
    {kStrBuildFailed, u"パーサーを作成できませんでした"},
    {kStrEnvironmentTitle, u"環境設定"},
    {kStrProjectTitle, u"プロジェクトの設定"},
    {kStrOutputTab, u"出力"},
    {kStrNewParser, u"NewParser"},
    {kStrBadRegex,
     u"\"[%parsename]\" \"[%nodename]\" \"[%linkname]\" : 正規表現の文法が間違っています"},
    {kStrConfirmSave, u"ドキュメントが変更されています｡保存しますか?"},
    {kStrErrorCaption, u"エラーが発生しました"},
    {kStrSaveFailed, u"ファイルの保存に失敗しました"},
    {kStrCannotOpenFile, u"ファイルを開けません"},
    {kStrLoadFailed, u"ファイルの読み込むことはできません"},
    {kStrExportFailed, u"GVPファイルを保存できませんでした"},
    {kStrNewTitle, u"新規"},
    {kStrBannerCheck, u"======== 文法をチェックしています ========"},
    {kStrSuccess, u"成功"},
    {kStrBannerRun, u"======== パーサーを実行中 ========"},
    {kStrCannotReadTestCode, u"テストコードを読み込むことができません"},
    {kStrRunPartial, u"[%row]行､[%column]文字目でパーサーは正常終了しました"},
    {kStrRunFailed, u"[%row]行､[%column]文字目でパーサーが失敗しました"},
    {kStrRunOverflow, u"[%row]行､[%column]文字目でオーバーフローが発生しました"},
    {kStrRunNodeOverflow, u"[%row]行､[%column]文字目でノードオーバーフローが発生しました"},
    {kStrRunUnknown, u"[%row]行､[%column]文字目 Unknown error occured."},
    {kStrBannerXml, u"======== XMLを生成しています  ========"},
    {kStrXmlFailed, u"XMLを生成中にエラーが発生しました"},
    {kStrEditorFailed, u"外部エディタを起動できません"},
    {kStrRunCancelled, u"実行を中止しました"},
    {kStrProjectPaneCaption, u"プロジェクト"},
    {kStrPropertiesCaption, u"プロパティ"},
    {kStrStandardToolbar, u"標準"},
    {kStrEditToolbar, u"パーサーの編集"},
    {kStrCustomize, u"カスタマイズ..."},
    {kStrAboutCaption, u"バージョン情報"},
    {kStrAboutVersion, u"Gorva, Version 0.9"},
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
