#include "app/panes/test_text_dock.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <thread>

#include "app/prompt.h"
#include "app/run_pipeline.h"
#include "app/strings.h"
#include "base/file_stream.h"

namespace gorva {

namespace {

class Gutter : public QWidget {
public:
    explicit Gutter(TestTextEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* e) override { editor_->PaintGutter(e); }

private:
    TestTextEditor* editor_;
};

bool ReadAll(const QString& path, std::string& bytes) {
    return korvel::ReadFileBytes(path.toStdU16String().c_str(), bytes);
}

}  // namespace

// ---- editor

TestTextEditor::TestTextEditor(QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
    setObjectName(QStringLiteral("testTextEditor"));
    // Texts are records, often long: no wrapping, a fixed-pitch font, lines of any length.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &TestTextEditor::FitGutter);
    // The spans in view are laid out again when the view moves.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!spans_.empty()) UpdateMarks();
    });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
        if (dy)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, r.y(), gutter_->width(), r.height());
    });
    FitGutter();
}

int TestTextEditor::GutterWidth() const {
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
    return 14 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void TestTextEditor::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    const QRect r = contentsRect();
    gutter_->setGeometry(r.left(), r.top(), GutterWidth(), r.height());
}

void TestTextEditor::PaintGutter(QPaintEvent* e) {
    QPainter p(gutter_);
    p.fillRect(e->rect(), palette().color(QPalette::AlternateBase));
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.setFont(font());
    // Only the visible blocks: a text of a million lines paints as fast as one of ten.
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int caret = textCursor().blockNumber();
    while (block.isValid() && top <= e->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= e->rect().top()) {
            QFont f = font();
            f.setBold(block.blockNumber() == caret);
            p.setFont(f);
            p.drawText(0, top, gutter_->width() - 4, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
            // The stop's row carries a red dot too: a stop at the very end of the text has
            // nothing left to underline.
            if (block.blockNumber() == stopRow_) {
                const int d = std::max(4, fontMetrics().height() / 3);
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(220, 30, 30));
                p.drawEllipse(2, top + (fontMetrics().height() - d) / 2, d, d);
                p.restore();
            }
        }
        block = block.next();
        top += height;
    }
}

int TestTextEditor::CaretRow() const { return textCursor().blockNumber(); }
int TestTextEditor::CaretColumn() const { return textCursor().positionInBlock(); }

void TestTextEditor::GoTo(int row, int column, bool focus) {
    QTextBlock block = document()->findBlockByNumber(std::clamp(row, 0, blockCount() - 1));
    QTextCursor c(block);
    c.setPosition(block.position() + std::clamp(column, 0, block.length() - 1));
    setTextCursor(c);
    if (!focus) return;
    centerCursor();
    setFocus(Qt::OtherFocusReason);
}

void TestTextEditor::SetStopMark(int row, int column, const QString& why) {
    stopRow_ = row < 0 ? -1 : row;
    stopColumn_ = std::max(column, 0);
    stopWhy_ = row < 0 ? QString() : why;
    UpdateMarks();
}

void TestTextEditor::SetSpans(std::vector<std::pair<int, int>> spans) {
    spans_ = std::move(spans);
    UpdateMarks();
}

void TestTextEditor::SelectSpan(int from, int to) {
    const int end = std::max(0, document()->characterCount() - 1);
    QTextCursor c(document());
    c.setPosition(std::clamp(from, 0, end));
    c.setPosition(std::clamp(to, 0, end), QTextCursor::KeepAnchor);
    const int before = verticalScrollBar()->value();
    setTextCursor(c);
    // A span far away comes to the middle, not to the edge the view scrolled to.
    if (verticalScrollBar()->value() != before) centerCursor();
}

void TestTextEditor::UpdateMarks() {
    QList<QTextEdit::ExtraSelection> marks;
    if (!spans_.empty()) {
        const int first = firstVisibleBlock().position();
        const QTextCursor last = cursorForPosition(QPoint(0, viewport()->height()));
        const int lastEnd = last.block().position() + last.block().length();
        // The spans of one node seldom overlap (only a node a parser reaches again inside its
        // own output does), so one that starts before the view and reaches into it is found
        // by looking back a bounded way from the first that starts in view.
        auto it = std::lower_bound(spans_.begin(), spans_.end(), std::pair<int, int>(first, 0));
        for (int back = 0; it != spans_.begin() && back < 64; ++back) --it;
        QTextCharFormat look;
        look.setBackground(QColor(196, 226, 255));  // apart from the selection's colour
        for (; it != spans_.end() && it->first < lastEnd; ++it) {
            if (it->second <= first) continue;
            QTextEdit::ExtraSelection mark;
            const int end = document()->characterCount() - 1;
            mark.cursor = QTextCursor(document());
            mark.cursor.setPosition(std::min(it->first, end));
            mark.cursor.setPosition(std::min(it->second, end), QTextCursor::KeepAnchor);
            mark.format = look;
            marks.append(mark);
        }
    }
    if (stopRow_ >= 0) {
        // From the stop to the end of its line; at the end of a line (nothing left on it) the
        // mark takes the line break, so it still shows.
        QTextBlock block = document()->findBlockByNumber(std::min(stopRow_, blockCount() - 1));
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(block);
        const int from = block.position() + std::min(stopColumn_, block.length() - 1);
        int to = block.position() + block.length() - 1;
        if (to == from && block.next().isValid()) ++to;
        mark.cursor.setPosition(from);
        mark.cursor.setPosition(to, QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(QColor(220, 30, 30));
        mark.format.setBackground(QColor(255, 225, 225));
        mark.format.setToolTip(stopWhy_);
        marks.append(mark);
    }
    setExtraSelections(marks);
    gutter_->update();
}

bool TestTextEditor::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip && stopRow_ >= 0) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QTextCursor at = cursorForPosition(help->pos());
        if (at.blockNumber() == stopRow_ && at.positionInBlock() >= stopColumn_) {
            QToolTip::showText(help->globalPos(), stopWhy_, viewport());
            return true;
        }
        QToolTip::hideText();
    }
    return QPlainTextEdit::viewportEvent(e);
}

// ---- dock

TestTextDock::TestTextDock(IPrompt* prompt, QWidget* parent)
    : QDockWidget(Str(kStrTestTextCaption), parent),
      prompt_(prompt),
      editor_(new TestTextEditor),
      banner_(new QLabel) {
    setObjectName(QStringLiteral("testTextPane"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    banner_->setObjectName(QStringLiteral("testTextBanner"));
    banner_->setWordWrap(true);
    banner_->setStyleSheet(QStringLiteral("background:#fff4c0; color:#5a4500; padding:3px;"));
    banner_->hide();
    layout->addWidget(banner_);
    layout->addWidget(editor_);
    setWidget(body);
    setFocusProxy(editor_);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        // A stop mark belongs to the text it was found in.
        if (editor_->HasStopMark() && IsModified()) editor_->SetStopMark(-1, 0, QString());
    });
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this,
            [this] { emit caretMoved(editor_->CaretRow(), editor_->CaretColumn()); });
    decoded_.setInterval(20);
    connect(&decoded_, &QTimer::timeout, this, [this] {
        if (decoding_.valid() &&
            decoding_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            TakeDecoded();
    });
    settle_.setSingleShot(true);
    settle_.setInterval(100);
    connect(&settle_, &QTimer::timeout, this, &TestTextDock::OnFileChanged);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
}

TestTextDock::~TestTextDock() {
    // A document still being prepared belongs to this thread once made: it goes here, not on
    // the thread that made it.
    if (decoding_.valid()) const_cast<Prepared&>(decoding_.get()).document.reset();
}

namespace {

// What the editor shows of a file, made off the window's thread for a large one: the text
// document too (a document without a layout is plain data), handed to `owner` afterwards.
TestTextDock::Prepared Prepare(std::string bytes, TestEncoding encoding, QThread* owner,
                               const QFont& font) {
    TestTextDock::Prepared p;
    p.text = DecodeForEditing(bytes, encoding);
    p.bytes = std::move(bytes);
    p.crlf = p.text.text.find(u"\r\n") != korvel::string::npos;
    // The editor keeps lines: line ends go, and come back from crlf when the text is read.
    QString shown = QString::fromStdU16String(p.text.text);
    if (p.crlf) shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Laid out here too: the editor's font and layout set on a large document on the window's
    // thread would walk every line there.
    p.document = std::make_unique<QTextDocument>();
    p.document->setUndoRedoEnabled(false);
    p.document->setDefaultFont(font);
    p.document->setDocumentLayout(new QPlainTextDocumentLayout(p.document.get()));
    p.document->setPlainText(shown);
    p.document->moveToThread(owner);
    return p;
}

}  // namespace

bool TestTextDock::Open(const QString& path, TestEncoding encoding) {
    path_ = path;
    encoding_ = encoding;
    std::string bytes;
    // A missing file is an empty text; the first save creates it.
    unreadable_ = QFileInfo::exists(path) && !ReadAll(path, bytes);
    if (unreadable_) {
        Prepared none;
        none.text.readOnlyReason = QStringLiteral("ファイルを読めません: %1").arg(path);
        Show(std::move(none));
        Watch();
        return false;
    }
    Begin(std::move(bytes));
    Watch();
    return true;
}

void TestTextDock::Begin(std::string bytes) {
    // A usual text is shown at once. A large one is decoded on a thread of its own while the
    // pane says it is loading; a run asked for meanwhile waits for the decoded text.
    constexpr size_t kDecodeAside = 1 << 20;
    if (bytes.size() < kDecodeAside) {
        decoding_ = {};
        Show(Prepare(std::move(bytes), encoding_, thread(), editor_->font()));
        return;
    }
    auto task = std::make_shared<std::packaged_task<Prepared()>>(
        [bytes = std::move(bytes), encoding = encoding_, owner = thread(),
         font = editor_->font()]() mutable {
            return Prepare(std::move(bytes), encoding, owner, font);
        });
    decoding_ = task->get_future().share();
    std::thread([task] { (*task)(); }).detach();
    loading_ = true;
    editor_->SetStopMark(-1, 0, QString());
    editor_->setReadOnly(true);
    banner_->setText(QStringLiteral("読み込み中..."));
    banner_->show();
    decoded_.start();
}

void TestTextDock::TakeDecoded() {
    if (!decoding_.valid()) return;
    decoded_.stop();
    // Waits when it must; the result is taken once (moved out of the shared state).
    Prepared p = std::move(const_cast<Prepared&>(decoding_.get()));
    decoding_ = {};
    Show(std::move(p));
}

void TestTextDock::Show(Prepared&& prepared) {
    loaded_ = std::move(prepared.text);
    onDisk_ = std::move(prepared.bytes);
    crlf_ = prepared.crlf;
    const int row = editor_->CaretRow(), column = editor_->CaretColumn();
    editor_->SetStopMark(-1, 0, QString());
    // The editor takes the prepared document whole: laying out a new document is far
    // cheaper than inserting a large text into the old one.
    QTextDocument* document = prepared.document.release();
    if (!document) {
        document = new QTextDocument;
        document->setDefaultFont(editor_->font());
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    }
    document->setParent(editor_);
    // The editor deletes a document it made itself; one it was given (parented to it here)
    // goes when the next one replaces it.
    QTextDocument* old = editor_->document();
    if (old->parent() != editor_) old = nullptr;
    {
        const QSignalBlocker quiet(editor_);
        editor_->setDocument(document);
    }
    if (old) old->deleteLater();
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    connect(document, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed || added) emit edited();
    });
    connect(document, &QTextDocument::modificationChanged, this, [this] {
        setWindowTitle(Str(kStrTestTextCaption) +
                       (IsModified() ? QStringLiteral(" *") : QString()));
        emit modifiedChanged();
    });
    setWindowTitle(Str(kStrTestTextCaption));
    loading_ = false;
    editor_->FitGutter();
    // A reload keeps the caret where it was, as far as the new text goes.
    editor_->GoTo(row, column, false);
    SetReadOnlyReason(loaded_.readOnlyReason);
    emit edited();
    emit modifiedChanged();
}

void TestTextDock::SetReadOnlyReason(const QString& why) {
    readOnlyReason_ = why;
    editor_->setReadOnly(!why.isEmpty());
    banner_->setText(why.isEmpty() ? QString()
                                   : QStringLiteral("読み取り専用: ") + why +
                                         QStringLiteral(" (環境設定で文字コードを変えられます)"));
    banner_->setVisible(!why.isEmpty());
}

void TestTextDock::Watch() {
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!path_.isEmpty() && QFileInfo::exists(path_)) watcher_.addPath(path_);
}

bool TestTextDock::IsModified() const { return !loading_ && editor_->document()->isModified(); }

korvel::string TestTextDock::RunText() {
    TakeDecoded();
    korvel::string text = IsModified() ? EditorText() : loaded_.text;
    korvel::CutAtFirstNul(text);
    return text;
}

korvel::string TestTextDock::EditorText() const {
    // toRawText keeps every character as typed (toPlainText would turn no-break spaces into
    // spaces); blocks are separated by U+2029.
    QString raw = editor_->document()->toRawText();
    raw.replace(QChar(QChar::ParagraphSeparator),
                crlf_ ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    return raw.toStdU16String();
}

bool TestTextDock::Save() {
    if (IsReadOnly() || loading_) return false;
    const korvel::string text = EditorText();
    std::string bytes;
    QString why;
    auto fail = [&](const QString& detail) {
        prompt_->Message(this, QStringLiteral("テスト テキストを保存できませんでした。"),
                         Str(kStrProductName), IPrompt::kOk, IPrompt::kError, detail);
        return false;
    };
    if (!EncodeTestText(text, encoding_, loaded_.byteOrderMark, loaded_.bigEndian, bytes, &why))
        return fail(why);
    if (const int error =
            korvel::WriteFileAtomically(path_.toStdU16String().c_str(), bytes, beforeReplace))
        return fail(QStringLiteral("%1\n%2").arg(path_, QString::fromLocal8Bit(strerror(error))));
    loaded_.text = text;
    onDisk_ = std::move(bytes);
    editor_->document()->setModified(false);
    Watch();  // the file is a new one now
    return true;
}

void TestTextDock::ReplaceText(const korvel::string& text) {
    if (IsReadOnly() || loading_) return;
    QString shown = QString::fromStdU16String(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor c(editor_->document());
    c.select(QTextCursor::Document);
    c.insertText(shown);
}

void TestTextDock::SyncWithFile() {
    if (path_.isEmpty()) return;
    EnsureFileExists(path_);
    settle_.stop();
    OnFileChanged();
}

bool TestTextDock::ConfirmDiscard() {
    return !IsModified() ||
           AskToSave(prompt_, this, QStringLiteral("テスト テキストへの変更を保存しますか?"),
                     Str(kStrProductName), path_, [this] { return Save(); });
}

void TestTextDock::OnFileChanged() {
    Watch();  // a file replaced by a rename is watched again under its name
    std::string bytes;
    if (asking_) return;
    unreadable_ = !ReadAll(path_, bytes);
    if (unreadable_ || bytes == onDisk_) return;  // ours, or unchanged
    if (IsModified()) {
        asking_ = true;
        const IPrompt::Answer answer = prompt_->Message(
            this, QStringLiteral("テスト テキストが外部で変更されました。読み込み直しますか?"),
            Str(kStrProductName), IPrompt::kYesNoCancel, IPrompt::kQuestion,
            QStringLiteral("%1\n[はい] 読み込み直す (編集中の内容は失われます)\n"
                           "[いいえ] 編集中の内容を残す")
                .arg(path_));
        asking_ = false;
        if (answer != IPrompt::kAnswerYes) {
            onDisk_ = std::move(bytes);  // asked once per outside version
            return;
        }
    }
    Begin(std::move(bytes));
}

}  // namespace gorva
