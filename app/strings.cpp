/*
 * Maps the workbench's string ids to their texts. LoadString tries this file's table first and
 * falls back to the model's table through document::LoadString, so an id found in both gets this
 * table's text. Str wraps the same lookup as a QString for the Qt widgets.
 */
#include "app/strings.h"

#include <iterator>

namespace gorva {

namespace {

// Entries must stay in ascending id order, not enum order. That is why kStrPropAligns1 (160) sits
// after kStrOutputCaption (157), and kStrPropTextActionDesc (227) comes before
// kStrPropTextActions0 (228) and kStrPropTextAction (230). Placeholders such as %1, [%row] and
// [%column] are stored as written; nothing here fills them in.
constexpr document::StringEntry kTable[] = {
    {kStrXmlOutputCaption, u"XML出力"},
    {kStrProjectRoot, u"プロジェクト"},
    {kStrEnterName, u"名前を入力してください｡"},
    {kStrProductName, u"Gorva"},
    {kStrClipboardSaveFailed, u"クリップボードに保存できませんでした"},
    {kStrClipboardLoadFailed, u"クリップボードからの読み込みに失敗しました"},
    {kStrPropConditions1, u"正規表現"},
    {kStrPropConditions2, u"関数"},
    {kStrPropStyles0, u"標準"},
    {kStrPropStyles1, u"ひねる"},
    {kStrPropAligns0, u"左"},
    {kStrDocumentTagEmpty, u"ドキュメントタグ名が設定されていません"},
    {kStrOutputCaption, u"出力"},
    {kStrPropAligns1, u"中央"},
    {kStrPropAligns2, u"右"},
    {kStrEnvironmentTitle, u"環境設定"},
    {kStrProjectTitle, u"プロジェクトの設定"},
    {kStrPropTagName, u"タグ名"},
    {kStrPropTagNameDesc, u"Pushするタグ名"},
    {kStrPropAttrName, u"属性名"},
    {kStrPropAttrNameDesc, u"設定する属性の属性名"},
    {kStrPropAttrValue, u"値"},
    {kStrPropAttrValueDesc, u"設定する属性の値"},
    {kStrPropTextAttrName, u"属性名"},
    {kStrPropTextAttrNameDesc, u"設定する属性の属性名"},
    {kStrPropNodeGroup, u"ノードのプロパティ"},
    {kStrPropNodeX, u"X座標"},
    {kStrPropNodeXDesc, u"ノードのX座標を指定します"},
    {kStrPropNodeY, u"Y座標"},
    {kStrPropNodeYDesc, u"ノードのY座標を指定します"},
    {kStrPropCommandGroup, u"ノードの命令"},
    {kStrPropCommand, u"命令の種類"},
    {kStrPropCommandDesc, u"ノードを通過するときに実行する命令の種類を指定します"},
    {kStrPropLinkGroup, u"リンクのプロパティ"},
    {kStrPropLinkX, u"X座標"},
    {kStrPropLinkXDesc, u"リンクのX座標を指定します"},
    {kStrPropLinkY, u"Y座標"},
    {kStrPropLinkYDesc, u"リンクのY座標を指定します"},
    {kStrPropPriority, u"優先度"},
    {kStrPropPriorityDesc, u"処理の順番を指定します"},
    {kStrPropStyle, u"結び方"},
    {kStrPropStyleDesc, u"リンク結び方を指定します"},
    {kStrPropWidth, u"幅"},
    {kStrPropWidthDesc, u"リンクの幅を指定します｡0の場合はデフォルトサイズ"},
    {kStrPropAlign, u"アライメント"},
    {kStrPropAlignDesc, u"リンクの条件表示のアライメント"},
    {kStrPropConditionGroup, u"リンクの命令"},
    {kStrPropCondition, u"通過条件"},
    {kStrPropConditionDesc, u"リンクの通過条件を指定します"},
    {kStrPropRegex, u"正規表現"},
    {kStrPropRegexDesc, u"正規表現と一致するならリンクを通過します"},
    {kStrPropParserName, u"パーサー"},
    {kStrPropParserNameDesc, u"指定されたパーサーと一致するならリンクを通過します"},
    {kStrPropTextActionDesc, u"処理したテキストをどのように処理するか指定する"},
    {kStrPropTextActions0, u"シーケンスを進める"},
    {kStrPropTextActions1, u"シーケンスを進め､テキストバッファに追加"},
    {kStrPropTextAction, u"シーケンス処理"},
    {kStrPropTextActions2, u"何もしない"},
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
    {kStrAboutVersion, u"Gorva バージョン %1"},
    {kStrParserNameTaken, u"同じ名前のパーサーがすでにあります｡別の名前を入力してください｡"},
    // The explanation of a failed run, under its failure line.
    {kStrExplainStartParser, u"  パーサー %1 (開始パーサー)"},
    {kStrExplainCalledFrom, u"  パーサー %1 (%2 の %3 から呼び出し)"},
    {kStrExplainMore, u"  … ほかに %1 段の呼び出し"},
    {kStrExplainAtNode, u"    %1 (%2)"},
    {kStrExplainNode, u"ノード %1"},
    {kStrExplainNoMatch, u"      %1: %2 は一致しませんでした"},
    {kStrExplainCallFailed, u"      %1: %2 は %3 で失敗しました"},
    {kStrExplainCalling, u"      %1: %2 (上記)"},
    {kStrExplainCall, u"呼び出し "},
    {kStrExplainAlways, u"条件なし"},
    {kStrLiveSuccess, u"成功 %1 ms"},
    {kStrStoppedHere, u"ここで停止: [%row]行、[%column]文字目"},
    {kStrTestTextCaption, u"テストテキスト"},
    {kStrLiveRun, u"ライブ実行"},
};

// Checked at compile time, so an entry added out of id order stops the build.
static_assert(document::SortedById(kTable));

}  // namespace

const char16_t* LoadString(int id) noexcept {
    // FindString searches the range between the two iterators. A null result means this table
    // lacks the id, and the model's table is asked instead; null comes back only when neither
    // table has it.
    const char16_t* text = document::FindString(std::begin(kTable), std::end(kTable), id);
    return text ? text : document::LoadString(id);
}

QString Str(int id) {
    const char16_t* text = LoadString(id);
    // fromUtf16 without a length reads up to the terminating zero. An id neither table has gives
    // an empty QString rather than a null pointer.
    return text ? QString::fromUtf16(text) : QString();
}

}  // namespace gorva
