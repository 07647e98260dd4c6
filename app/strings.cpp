#include "app/strings.h"

#include <iterator>

namespace gorva {

namespace {

constexpr document::StringEntry kTable[] = {
    {kStrXmlOutputCaption, u"XML出力"},
    {kStrProjectRoot, u"プロジェクト"},
    {kStrEnterName, u"名前を入力してください｡"},
    {kStrProductName, u"Gorva"},
    {kStrClipboardSaveFailed, u"クリップボードに保存できませんでした"},
    {kStrClipboardLoadFailed, u"クリップボードからの読み込みに失敗しました"},
    {kStrDocumentTagEmpty, u"ドキュメントタグ名が設定されていません"},
    {kStrOutputCaption, u"出力"},
    {kStrEnvironmentTitle, u"環境設定"},
    {kStrProjectTitle, u"プロジェクトの設定"},
    {kStrOutputTab, u"出力"},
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
    {kStrAboutVersion, u"Gorva, Version %1"},  // %1: the build's version
};

static_assert(document::SortedById(kTable));

}  // namespace

const char16_t* LoadString(int id) noexcept {
    const char16_t* text = document::FindString(std::begin(kTable), std::end(kTable), id);
    return text ? text : document::LoadString(id);
}

QString Str(int id) {
    const char16_t* text = LoadString(id);
    return text ? QString::fromUtf16(text) : QString();
}

}  // namespace gorva
