/*
 * Builds the two settings sheets. The environment sheet holds the external editor's path, its two
 * argument templates and the encoding used to read the test text. The project sheet holds the
 * document tag, the XML encoding and the DOCTYPE names. Each page fills its controls from a
 * settings struct in SetValues and reads them back into a new struct in Values; each dialog calls
 * SetValues once in its constructor and hands Values to the caller after exec. Local helpers make
 * numbered edits, separator lines, buddy labels and smaller indented hints, and MakeSheet puts a
 * page in a single tab above OK and Cancel. The project page remembers whether the stored encoding
 * was empty, so that Values can give an empty setting back.
 */
#include "app/dialogs/settings_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/prompt.h"
#include "app/strings.h"

namespace gorva {

namespace {

// The object name is "ctl" followed by the id, so 1001 gives "ctl1001". Both pages use 1001 and
// 1004, so these names are unique only within one page.
QLineEdit* Edit(int id, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("ctl%1").arg(id));
    return e;
}

QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* Label(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (buddy) l->setBuddy(buddy);
    return l;
}

// The hint is indented 14 pixels and drawn at nine tenths of the inherited point size, so 10 pt
// becomes 9 pt.
QLabel* Hint(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setIndent(14);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    l->setFont(f);
    return l;
}

// A one-page sheet: a tab with the page's caption, then OK and Cancel.
QDialogButtonBox* MakeSheet(QDialog* dlg, QWidget* page, const QString& caption) {
    // The layout is installed on dlg itself. The page becomes the tab's content, and dlg owns the
    // tab widget and the buttons.
    auto* layout = new QVBoxLayout(dlg);
    auto* tabs = new QTabWidget(dlg);
    tabs->addTab(page, caption);
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // OK and Cancel are routed to the virtual accept and reject, so an override such as
    // ProjectSettingsDialog::accept runs when OK is pressed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

}  // namespace

// ---- environment

ExternalEditorPage::ExternalEditorPage(IPrompt* prompt, QWidget* parent)
    : QWidget(parent), prompt_(prompt) {
    auto* g = new QGridLayout(this);
    path_ = Edit(1001, this);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("ctl1000"));
    browse->setMaximumWidth(36);
    args_ = Edit(1002, this);
    argsRow_ = Edit(1003, this);
    encoding_ = new QComboBox(this);
    encoding_->setObjectName(QStringLiteral("ctl1004"));
    encoding_->addItems(
        {QStringLiteral("ShiftJIS"), QStringLiteral("UTF-8"), QStringLiteral("UTF-16")});

    // r counts grid rows, and each r++ moves the next widget to a new row. Labels, hints and
    // separators span both columns, while the edits sit in column 0 next to the browse button's
    // column.
    int r = 0;
    g->addWidget(Label(QStringLiteral("外部エディタのパス(&P)"), path_, this), r++, 0, 1, 2);
    g->addWidget(path_, r, 0);
    g->addWidget(browse, r++, 1);
    g->addWidget(new QLabel(QStringLiteral("引数の設定"), this), r++, 0, 1, 2);
    g->addWidget(Separator(this), r++, 0, 1, 2);
    g->addWidget(Label(QStringLiteral("通常(&N)"), args_, this), r++, 0, 1, 2);
    g->addWidget(args_, r++, 0);
    g->addWidget(Hint(QStringLiteral("%fileはファイルパスに変換されます"), this), r++, 0, 1, 2);
    g->addWidget(Label(QStringLiteral("行番号指定(&L)"), argsRow_, this), r++, 0, 1, 2);
    g->addWidget(argsRow_, r++, 0);
    g->addWidget(
        Hint(QStringLiteral("%fileはファイルパス､%rowは行番号､%columnは文字番号に変換されます"),
             this),
        r++, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("文字コード"), this), r++, 0, 1, 2);
    g->addWidget(Separator(this), r++, 0, 1, 2);
    g->addWidget(Label(QStringLiteral("読み込む文字コード(&C)"), encoding_, this), r++, 0, 1, 2);
    g->addWidget(encoding_, r++, 0, Qt::AlignLeft);
    g->addWidget(Hint(QStringLiteral("テストを実行するときこの文字コードで読み込みます"), this),
                 r++, 0, 1, 2);
    // The stretch on the row after the last control takes the spare height, which keeps the
    // controls packed at the top.
    g->setRowStretch(r, 1);

    // Keyboard order: the order of the controls on the page.
    setTabOrder(path_, browse);
    setTabOrder(browse, args_);
    setTabOrder(args_, argsRow_);
    setTabOrder(argsRow_, encoding_);
    connect(browse, &QPushButton::clicked, this, &ExternalEditorPage::Browse);
}

void ExternalEditorPage::SetValues(const EditorSettings& s) {
    path_->setText(s.editorPath);
    args_->setText(s.editorArgs);
    argsRow_->setText(s.editorArgsRow);
    // Indices 0 to 2 match the three items in the order they were added. Any other stored value
    // selects nothing (index -1).
    encoding_->setCurrentIndex(s.editorEncode >= 0 && s.editorEncode < 3 ? s.editorEncode : -1);
}

EditorSettings ExternalEditorPage::Values() const {
    EditorSettings s;
    s.editorPath = path_->text();
    s.editorArgs = args_->text();
    s.editorArgsRow = argsRow_->text();
    s.editorEncode = static_cast<TestEncoding>(encoding_->currentIndex());
    return s;
}

void ExternalEditorPage::Browse() {
    const QString file = prompt_->OpenFileName(
        this, QStringLiteral("実行ファイル (*)|*|すべてのファイル (*.*)|*.*||"));
    // An empty name from the prompt is taken as a cancelled choice, and the path stays as it was.
    if (!file.isEmpty()) path_->setText(file);
}

SettingsDialog::SettingsDialog(IPrompt* prompt, const EditorSettings& settings, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Str(kStrEnvironmentTitle));
    // The page is created with the dialog as parent, and MakeSheet then moves it into the tab. Its
    // values are loaded before the sheet is shown.
    page_ = new ExternalEditorPage(prompt, this);
    page_->SetValues(settings);
    MakeSheet(this, page_, QStringLiteral("外部エディタの設定"));
}

// ---- project

DocumentSettingsPage::DocumentSettingsPage(QWidget* parent) : QWidget(parent) {
    auto* g = new QGridLayout(this);
    encoding_ = new QComboBox(this);
    encoding_->setObjectName(QStringLiteral("ctl1004"));
    // The box is editable, so an encoding that is not in the list can be typed in and kept.
    encoding_->setEditable(true);
    encoding_->addItems(
        {QStringLiteral("SHIFT_JIS"), QStringLiteral("UTF-8"), QStringLiteral("UTF-16")});
    tag_ = Edit(1007, this);
    doctype_ = Edit(1001, this);
    publicId_ = Edit(1005, this);
    systemId_ = Edit(1006, this);

    int r = 0;
    g->addWidget(new QLabel(QStringLiteral("ドキュメント"), this), r++, 0);
    g->addWidget(Separator(this), r++, 0);
    g->addWidget(Label(QStringLiteral("ドキュメントタグ名"), tag_, this), r++, 0);
    g->addWidget(tag_, r++, 0, Qt::AlignLeft);
    g->addWidget(Label(QStringLiteral("XMLの文字コード(&C)"), encoding_, this), r++, 0);
    g->addWidget(encoding_, r++, 0, Qt::AlignLeft);
    g->addWidget(new QLabel(QStringLiteral("DOCTYPE宣言の設定"), this), r++, 0);
    g->addWidget(Separator(this), r++, 0);
    g->addWidget(Label(QStringLiteral("文書要素名(&M)"), doctype_, this), r++, 0);
    g->addWidget(doctype_, r++, 0, Qt::AlignLeft);
    g->addWidget(Label(QStringLiteral("パブリックID"), publicId_, this), r++, 0);
    g->addWidget(publicId_, r++, 0);
    g->addWidget(Label(QStringLiteral("システムID"), systemId_, this), r++, 0);
    g->addWidget(systemId_, r++, 0);
    g->setRowStretch(r, 1);
    tag_->setMinimumWidth(200);
    encoding_->setMinimumWidth(200);
    doctype_->setMinimumWidth(200);

    // The encoding box sits below the tag name but comes first in the keyboard order.
    setTabOrder(encoding_, tag_);
    setTabOrder(tag_, doctype_);
    setTabOrder(doctype_, publicId_);
    setTabOrder(publicId_, systemId_);
}

void DocumentSettingsPage::SetValues(const document::DocumentSettings& s) {
    tag_->setText(QString::fromStdU16String(s.documentTag));
    doctype_->setText(QString::fromStdU16String(s.doctypeName));
    publicId_->setText(QString::fromStdU16String(s.publicId));
    systemId_->setText(QString::fromStdU16String(s.systemId));
    // The first option that begins with the stored encoding, case-insensitively; otherwise the
    // stored text as typed. A new project stores none, and its XML is written as UTF-8: the
    // box says so (and gives the empty setting back unless the user picks another).
    encodingWasEmpty_ = s.encoding.empty();
    const QString enc =
        encodingWasEmpty_ ? QStringLiteral("UTF-8") : QString::fromStdU16String(s.encoding);
    // Worked cases: a stored "utf" picks "UTF-8" (index 1), and a stored "shift_jis" picks
    // "SHIFT_JIS" regardless of case. A stored "EUC-JP" matches nothing and is shown as typed
    // text. Because match < 0 is part of the condition, the loop stops at the first hit.
    int match = -1;
    for (int i = 0; i < encoding_->count() && match < 0; ++i)
        if (encoding_->itemText(i).startsWith(enc, Qt::CaseInsensitive)) match = i;
    if (match >= 0 && !enc.isEmpty())
        encoding_->setCurrentIndex(match);
    else
        encoding_->setEditText(enc);
}

document::DocumentSettings DocumentSettingsPage::Values() const {
    document::DocumentSettings s;
    s.documentTag = tag_->text().toStdU16String();
    s.encoding = encoding_->currentText().toStdU16String();
    // The comparison is exact. With no stored encoding, leaving "UTF-8" selected yields an empty
    // string. Any other text, including "utf-8" typed in lower case, is kept as written.
    if (encodingWasEmpty_ && s.encoding == u"UTF-8") s.encoding.clear();
    s.doctypeName = doctype_->text().toStdU16String();
    s.publicId = publicId_->text().toStdU16String();
    s.systemId = systemId_->text().toStdU16String();
    return s;
}

ProjectSettingsDialog::ProjectSettingsDialog(IPrompt* prompt,
                                             const document::DocumentSettings& settings,
                                             QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    setWindowTitle(Str(kStrProjectTitle));
    page_ = new DocumentSettingsPage(this);
    page_->SetValues(settings);
    MakeSheet(this, page_, QStringLiteral("ドキュメントの設定"));
}

void ProjectSettingsDialog::accept() {
    // Values rebuilds the whole settings struct only to read the tag. A tag made only of spaces is
    // not empty and passes this check.
    if (page_->Values().documentTag.empty()) {
        prompt_->Message(this, Str(kStrDocumentTagEmpty), Str(kStrProductName), IPrompt::kOk,
                         IPrompt::kError);
        return;
    }
    QDialog::accept();
}

}  // namespace gorva
