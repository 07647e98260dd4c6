/*
 * Implements the parser editor window and its pieces. CursorFor paints and caches the canvas's
 * connector cursors. CommentEditor is a frameless text box that floats over the viewport while a
 * comment is being edited. CanvasWidget turns Qt's mouse, wheel, key, scroll-bar, timer and focus
 * events into posts to, and calls on, a canvas::Interaction. That interaction calls back through
 * the widget for cursors, the comment editor, the clipboard and errors. The widget presents the
 * interaction's surface in paint events and routes the edit commands and the context menu.
 * ParserEditorWindow wraps one canvas in an MDI child, forwards commands to it, and posts
 * selections when it is activated or closed.
 */
#include "app/parser_editor.h"

#include <QCloseEvent>
#include <QHash>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/clipboard.h"
#include "app/strings.h"
#include "app/widgets/drawn_cursor.h"
#include "app/widgets/keep_keys.h"
#include "render/pixel_copy.h"

namespace gorva {

using canvas::BarAction;
using document::ItemId;

namespace {

// Every action not listed, including a thumb drag, becomes kThumb; for it the caller passes the
// slider position.
BarAction ToBarAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return BarAction::kLineBack;
        case QAbstractSlider::SliderSingleStepAdd:
            return BarAction::kLineForward;
        case QAbstractSlider::SliderPageStepSub:
            return BarAction::kPageBack;
        case QAbstractSlider::SliderPageStepAdd:
            return BarAction::kPageForward;
        case QAbstractSlider::SliderToMinimum:
            return BarAction::kHome;
        case QAbstractSlider::SliderToMaximum:
            return BarAction::kEnd;
        default:
            return BarAction::kThumb;
    }
}

}  // namespace

// ---- cursors

// The canvas's own cursors, drawn once: black shapes with a white rim, 32 × 32.
QCursor CursorFor(canvas::CanvasCursor which) {
    using canvas::CanvasCursor;
    // Each cursor is painted on first use and cached for the life of the program, keyed by its
    // enum value.
    static QHash<int, QCursor> made;  // by cursor
    // The plain arrow is the system cursor and is never painted or cached.
    if (which == CanvasCursor::kArrow) return QCursor(Qt::ArrowCursor);
    if (auto it = made.find(int(which)); it != made.end()) return *it;
    // Links leave an output on the left of these pictures and enter an input on the right;
    // the end and width handles take the small arrow's tip.
    const QPoint hot =
        which == CanvasCursor::kOutput || which == CanvasCursor::kOutputToInput  ? QPoint(1, 16)
        : which == CanvasCursor::kInput || which == CanvasCursor::kInputToOutput ? QPoint(30, 16)
                                                                                 : QPoint(1, 1);
    const QCursor cursor = DrawnCursor(hot, [which](QPainter& p) {
        // Each head is a triangle 10 pixels long and 12 high, with its base 10 pixels behind the
        // tip.
        auto headLeft = [&](double tip, double y) {  // a head pointing left, tip at (tip, y)
            p.drawPolygon(QPolygonF({{tip, y}, {tip + 10, y - 6}, {tip + 10, y + 6}}));
        };
        auto headRight = [&](double tip, double y) {
            p.drawPolygon(QPolygonF({{tip, y}, {tip - 10, y - 6}, {tip - 10, y + 6}}));
        };
        auto dot = [&](double x, double y) { p.drawEllipse(QPointF(x, y), 3.5, 3.5); };
        // A cross 10 pixels across with arms 3 pixels thick, centred on (x, y).
        auto plus = [&](double x, double y) {
            p.drawPolygon(QPolygonF({{x - 1.5, y - 5},
                                     {x + 1.5, y - 5},
                                     {x + 1.5, y - 1.5},
                                     {x + 5, y - 1.5},
                                     {x + 5, y + 1.5},
                                     {x + 1.5, y + 1.5},
                                     {x + 1.5, y + 5},
                                     {x - 1.5, y + 5},
                                     {x - 1.5, y + 1.5},
                                     {x - 5, y + 1.5},
                                     {x - 5, y - 1.5},
                                     {x - 1.5, y - 1.5}}));
        };
        auto smallArrow = [&] {  // an arrow pointer, tip at (1, 1)
            p.drawPolygon(
                QPolygonF({{1, 1}, {1, 14}, {4.5, 10.5}, {7, 16}, {9, 15}, {6.5, 9.5}, {11, 9.5}}));
        };
        switch (which) {
            case CanvasCursor::kOutput:  // arrow head pointing left with a dot
                headLeft(1, 16);
                dot(17, 16);
                break;
            case CanvasCursor::kInput:  // dot with an arrow head pointing right
                dot(14, 16);
                headRight(30, 16);
                break;
            case CanvasCursor::kInputToOutput:  // plus with an arrow head pointing right
                plus(14, 16);
                headRight(30, 16);
                break;
            case CanvasCursor::kOutputToInput:  // arrow head pointing left with a plus
                headLeft(1, 16);
                plus(18, 16);
                break;
            case CanvasCursor::kLinkEndOver:
                smallArrow();
                plus(20, 20);
                break;
            case CanvasCursor::kLabelWidth:  // small arrow with a left-right mark
                smallArrow();
                headLeft(12, 22);
                headRight(30, 22);
                break;
            default:  // kLinkEnd
                smallArrow();
                break;
        }
    });
    // insert returns an iterator to the cached copy, which is what is returned.
    return *made.insert(int(which), cursor);
}

// ---- the comment editor

CommentEditor::CommentEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("commentEditor"));
    QFont font(QStringLiteral("Meiryo"));
    // The pixel size is set from the canvas's font height constant.
    font.setPixelSize(canvas::kFontHeight);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(246, 240, 234));
    pal.setColor(QPalette::Text, QColor(110, 0, 0));
    setPalette(pal);
    setFrameShape(QFrame::NoFrame);
    // With no scroll bars, no wrapping and no document margin, the text starts at the editor's
    // top-left. RequiredSize can then measure it from the font alone.
    setContextMenuPolicy(Qt::NoContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    document()->setDocumentMargin(0);
    setTabChangesFocus(false);
    installEventFilter(new KeepKeys(this));
    // The editor starts hidden; OpenCommentEditor shows it.
    hide();
}

QSize CommentEditor::RequiredSize() const {
    const QFontMetrics fm(font());
    // Splitting on newlines always gives at least one line, so an empty text still needs one
    // line's height, and a trailing newline adds a line for the caret. For example, "ab\ncdef"
    // needs the width of "cdef" plus the caret and 2 pixels, and two line spacings.
    const QStringList lines = toPlainText().split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
    // Room for the caret after the longest line.
    return {width + cursorWidth() + 2, int(lines.size()) * fm.lineSpacing()};
}

void CommentEditor::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    // A pop-up (a menu opened over the editor) takes the focus only for a moment.
    if (e->reason() != Qt::PopupFocusReason) emit FocusLost();
}

// ---- the canvas

CanvasWidget::CanvasWidget(ItemId parser, QWidget* parent)
    : QAbstractScrollArea(parent), interaction_(parser, *this, document::GetDocument()) {
    setObjectName(QStringLiteral("parserCanvas"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // the surface covers every pixel
    viewport()->setCursor(Qt::ArrowCursor);
    // Without mouse tracking, move events would arrive only while a button is held.
    viewport()->setMouseTracking(true);  // hovering sets the connector cursors
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnBarAction(true, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnBarAction(false, action); });
    // While running, the timer posts a tick to the interaction every 100 ms. StartTimer and
    // StopTimer switch it.
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this,
            [this] { interaction_.Post(canvas::CanvasEvent::kTick); });
    // The editor is a child of the viewport, so the geometry given to PlaceCommentEditor is in
    // viewport coordinates.
    comment_ = new CommentEditor(viewport());
    connect(comment_, &CommentEditor::FocusLost, this, [this] { interaction_.EndCommentEdit(); });
    connect(comment_, &QPlainTextEdit::textChanged, this, [this] {
        if (!comment_->isVisible()) return;  // filling it before it opens
        interaction_.Post(canvas::CanvasEvent::kCommentChanged);
        // Each edit reports the editor's new required size, so the interaction can grow or shrink
        // the box.
        ReportCommentSize();
    });
    const QSize size = viewport()->size();
    // The interaction is sized before the listener is registered and the first picture is drawn.
    interaction_.Resize(size.width(), size.height());
    listener_ = document::ScopedListener(this);
    RedrawAndPresent();
}

void CanvasWidget::SetSelection(canvas::Selection selection) {
    interaction_.SetSelection(std::move(selection));
    RedrawAndPresent();
}

void CanvasWidget::RedrawAndPresent() { interaction_.RedrawAndPresent(); }

void CanvasWidget::SetRunMarks(canvas::RunMarks marks) {
    Scene().SetRunMarks(std::move(marks));
    RedrawAndPresent();
}

void CanvasWidget::StartTimer() { timer_->start(); }

void CanvasWidget::StopTimer() { timer_->stop(); }

void CanvasWidget::SetCursor(canvas::CanvasCursor cursor) {
    viewport()->setCursor(CursorFor(cursor));
}

canvas::Point CanvasWidget::MousePosition() {
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    return {at.x(), at.y()};
}

// The text is filled in while the editor is still hidden, so the textChanged handler posts
// nothing. The size is reported before show so the box can be placed first, and the caret sits at
// the end.
void CanvasWidget::OpenCommentEditor(const std::u16string& text) {
    comment_->setPlainText(QString::fromStdU16String(text));
    comment_->moveCursor(QTextCursor::End);
    ReportCommentSize();
    comment_->show();
    comment_->setFocus(Qt::OtherFocusReason);
}

void CanvasWidget::ReportCommentSize() {
    const QSize size = comment_->RequiredSize();
    interaction_.Post(canvas::CanvasEvent::kCommentSize,
                      {.point = {}, .shift = false, .size = {size.width(), size.height()}});
}

void CanvasWidget::PlaceCommentEditor(const canvas::Box& view) {
    comment_->setGeometry(int(view.left), int(view.top), int(view.Width()), int(view.Height()));
    comment_->ensureCursorVisible();
    // Repaints immediately rather than waiting for the next update, so the moved editor is drawn
    // at once.
    comment_->repaint();
}

std::u16string CanvasWidget::CloseCommentEditor() {
    const std::u16string text = comment_->toPlainText().toStdU16String();
    const bool hadFocus = comment_->hasFocus();
    comment_->hide();
    // The focus returns to the canvas only if the editor held it. Hiding a focused widget would
    // otherwise leave the focus elsewhere.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    return text;
}

bool CanvasWidget::ClipboardHasParser() { return ClipboardHolds(document::kParserClipboardFormat); }

// The record is put on the clipboard under the parser format; the result reports whether that
// succeeded.
bool CanvasWidget::WriteClipboard(const std::vector<uint8_t>& record) {
    return PutOnClipboard(document::kParserClipboardFormat, record.data(),
                          qsizetype(record.size()));
}

bool CanvasWidget::ReadClipboard(std::vector<uint8_t>& record) {
    const QByteArray bytes = ClipboardRecord(document::kParserClipboardFormat);
    record.assign(bytes.begin(), bytes.end());
    return true;
}

// Failing to save maps to the save message; every other error maps to the load message.
void CanvasWidget::ShowError(canvas::CanvasError error) {
    const int stringId = error == canvas::CanvasError::kClipboardSaveFailed
                             ? kStrClipboardSaveFailed
                             : kStrClipboardLoadFailed;
    // A reportError callback, when set, replaces the message box.
    if (reportError) return reportError(stringId);
    QMessageBox::critical(this, Str(kStrProductName), Str(stringId));
}

void CanvasWidget::PostMouse(canvas::CanvasEvent event, QMouseEvent* e) {
    // Mouse events of a scroll area arrive in viewport coordinates, which are the ones the
    // interaction uses.
    const QPoint at = e->position().toPoint();
    interaction_.Post(event, {.point = {at.x(), at.y()},
                              .shift = e->modifiers().testFlag(Qt::ShiftModifier),
                              .size = {}});
}

void CanvasWidget::mousePressEvent(QMouseEvent* e) {
    // Other buttons go to the base class and never reach the interaction.
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    // Any open comment edit is ended before the press acts.
    interaction_.EndCommentEdit();
    PostMouse(canvas::CanvasEvent::kPress, e);
}

void CanvasWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(e);
    PostMouse(canvas::CanvasEvent::kDoubleClick, e);
}

// Moves are posted with or without a button held, since tracking is on.
void CanvasWidget::mouseMoveEvent(QMouseEvent* e) { PostMouse(canvas::CanvasEvent::kMove, e); }

void CanvasWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(e);
    PostMouse(canvas::CanvasEvent::kRelease, e);
}

void CanvasWidget::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // Another window took the mouse in the middle of a drag (the comment editor taking the
    // focus is not that: no drag is running then).
    if (captured_ && e->reason() != Qt::PopupFocusReason) {
        captured_ = false;
        interaction_.Post(canvas::CanvasEvent::kCancel);
    }
}

void PresentSurface(const korvel::surface_object& surface, QImage& image) {
    int size[2] = {0, 0};
    surface->Size(size);
    const int w = size[0], h = size[1];
    if (image.width() != w || image.height() != h ||
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    // A null image (zero width or height) is left alone; otherwise the library copies every row,
    // byte-swapping each word, at the image's own row stride.
    if (!image.isNull()) korvel::CopySurfaceSwapped(*surface, image.bits(), image.bytesPerLine());
}

void CanvasWidget::Present() {
    // The bars are set from the view before the new picture is shown. Any shownChanged listener
    // hears about it after the paint request.
    UpdateScrollBars();
    PresentSurface(Scene().Surface(), image_);
    viewport()->update();
    if (shownChanged) shownChanged();
}

void CanvasWidget::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(e->rect(), image_, e->rect());
}

// The base handler runs first, so the viewport already has its new size.
void CanvasWidget::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    const QSize size = viewport()->size();
    interaction_.Resize(size.width(), size.height());
    RedrawAndPresent();
}

void CanvasWidget::wheelEvent(QWheelEvent* e) {
    // Any scroll, wheel or bar ends a comment edit first.
    interaction_.EndCommentEdit();  // the editor would stay behind at its old place
    QPoint d = e->angleDelta();
    // Shift turns a vertical wheel horizontal (the X server may have done so already).
    if (e->modifiers().testFlag(Qt::ShiftModifier) && d.x() == 0) d = {d.y(), 0};
    if (d.y() != 0) interaction_.View().Wheel(d.y(), false);
    // Qt's horizontal delta is positive leftwards.
    if (d.x() != 0) interaction_.View().Wheel(-d.x(), true);
    RedrawAndPresent();
    e->accept();
}

void CanvasWidget::UpdateScrollBars() {
    // Range (min … max − page) as Qt counts it: the position is the viewport's left (top) edge.
    updatingBars_ = true;
    const canvas::ViewState& view = interaction_.View();
    const canvas::Box& ext = view.Extent();
    const canvas::Point o = view.Origin();
    auto set = [](QScrollBar* bar, int64_t lo, int64_t hi, int64_t page, int64_t at) {
        auto clamp = [](int64_t v) {
            // The halved limits leave headroom, so a range end plus the page step still fits in an
            // int.
            return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
        };
        // Never an empty range: Qt ignores a bar's arrows when minimum equals maximum, and the
        // arrows must scroll (and grow the range) even while the graph fits the window.
        bar->setRange(clamp(lo), clamp(std::max(lo + 1, hi - page)));
        bar->setPageStep(clamp(std::max<int64_t>(1, page)));
        bar->setSingleStep(canvas::kScrollStep);
        bar->setValue(clamp(at));
    };
    set(horizontalScrollBar(), ext.left, ext.right, view.ClientWidth(), o.x);
    set(verticalScrollBar(), ext.top, ext.bottom, view.ClientHeight(), o.y);
    updatingBars_ = false;
}

void CanvasWidget::OnBarAction(bool horizontal, int action) {
    if (updatingBars_ || action == QAbstractSlider::SliderNoAction) return;
    interaction_.EndCommentEdit();
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    const BarAction a = ToBarAction(action);
    // The slider position is passed with every action; for a drag it is where the thumb now is.
    const int64_t thumb = bar->sliderPosition();
    canvas::ViewState& view = interaction_.View();
    if (horizontal)
        view.HorizontalBar(a, thumb);
    else
        view.VerticalBar(a, thumb);
    RedrawAndPresent();
    // Qt applies the action's own position after this signal: make it ours.
    bar->setSliderPosition(int(horizontal ? view.Origin().x : view.Origin().y));
}

// Every notification goes to the interaction, which decides what to redraw.
void CanvasWidget::OnNotify(const document::Notification& n) { interaction_.OnNotify(n); }

// ---- the commands, the context menu and the keys

bool CanvasWidget::Focused() const {
    const QWidget* f = window()->focusWidget();
    return f && (f == this || f == viewport() || f == Comment());
}

bool CanvasWidget::OnCommand(int id) {
    canvas::Interaction& it = Editing();
    bool here = false;
    // An add-node id maps to its node command (a negative result means the id is not one). here
    // tells whether the node goes at the context point.
    if (const int command = NodeCommandOfAddId(id, &here); command >= 0) {
        it.AddNode(command, here);
        return true;
    }
    switch (id) {
        case ID_EDIT_DELETE:
            // Delete acts only while the canvas has the focus; from elsewhere the command is still
            // claimed but does nothing.
            if (Focused()) it.Delete();
            return true;
        case ID_EDIT_CUT:
            it.Cut();
            return true;
        case ID_EDIT_COPY:
            it.Copy();
            return true;
        case ID_EDIT_PASTE:
            it.Paste();
            return true;
        case ID_EDIT_SELECT_ALL:
            it.SelectAll();
            return true;
        case ID_LINK_PRIORITY_UP:
        case ID_LINK_PRIORITY_DOWN:
            // −1 raises the link's priority and +1 lowers it; the same values go to
            // CanMovePriority.
            it.MovePriority(id == ID_LINK_PRIORITY_UP ? -1 : 1);
            return true;
        default:
            return false;
    }
}

bool CanvasWidget::OnUpdateCommand(int id, bool* enabled) {
    canvas::Interaction& it = Editing();
    // Every add-node command is always enabled.
    if (NodeCommandOfAddId(id) >= 0) {
        *enabled = true;
        return true;
    }
    switch (id) {
        case ID_EDIT_DELETE:
            *enabled = Focused() && it.CanDelete();
            return true;
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
            *enabled = it.CanCopy();
            return true;
        case ID_EDIT_PASTE:
            *enabled = it.CanPaste();
            return true;
        case ID_EDIT_SELECT_ALL:
            *enabled = true;
            return true;
        case ID_LINK_PRIORITY_UP:
        case ID_LINK_PRIORITY_DOWN:
            *enabled = it.CanMovePriority(id == ID_LINK_PRIORITY_UP ? -1 : 1);
            return true;
        default:
            return false;
    }
}

void CanvasWidget::contextMenuEvent(QContextMenuEvent* e) {
    setFocus(Qt::MouseFocusReason);
    Editing().EndCommentEdit();
    // A mouse request arrives through the viewport, in its coordinates; a keyboard one (the
    // menu key) on the scroll area itself.
    const QPoint at =
        e->reason() == QContextMenuEvent::Keyboard ? viewport()->mapFrom(this, e->pos()) : e->pos();
    Editing().SetContextPoint({at.x(), at.y()});
    // A right-click on an item outside the selection acts on that item, as a click would.
    if (e->reason() != QContextMenuEvent::Keyboard) Editing().SelectForMenu({at.x(), at.y()});
    QMenu menu(this);
    // Each entry's enabled state comes from OnUpdateCommand when the menu is built, and it runs
    // OnCommand when triggered.
    auto add = [&](QMenu* to, int id, const QString& text) {
        QAction* a = to->addAction(text);
        bool enabled = true;
        OnUpdateCommand(id, &enabled);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    QMenu* nodes = menu.addMenu(QStringLiteral("ノードの追加"));
    int section = -1;
    for (const document::NodeCommandInfo* c : document::MenuCommands()) {
        // A separator goes wherever menuSection changes: sections 0, 0, 1 put one before the third
        // entry.
        if (section >= 0 && c->menuSection != section) nodes->addSeparator();
        section = c->menuSection;
        // Uses the addHere id, so a node added from the menu goes at the point the menu was opened
        // for.
        add(nodes, kNodeAddIds[c->command].addHere, QString::fromStdU16String(c->name));
    }
    menu.addSeparator();
    add(&menu, ID_EDIT_CUT, QStringLiteral("切り取り"));
    add(&menu, ID_EDIT_COPY, QStringLiteral("コピー"));
    add(&menu, ID_EDIT_PASTE, QStringLiteral("貼り付け"));
    menu.addSeparator();
    add(&menu, ID_EDIT_DELETE, QStringLiteral("削除"));
    menu.addSeparator();
    add(&menu, ID_EDIT_SELECT_ALL, QStringLiteral("全て選択"));
    // The priority entries appear only when the link can move in at least one direction.
    if (Editing().CanMovePriority(-1) || Editing().CanMovePriority(1)) {
        // The link's own commands, with the keys that do the same.
        menu.addSeparator();
        add(&menu, ID_LINK_PRIORITY_UP, QStringLiteral("優先度を上げる\tCtrl+Up"));
        add(&menu, ID_LINK_PRIORITY_DOWN, QStringLiteral("優先度を下げる\tCtrl+Down"));
    }
    menu.exec(e->globalPos());
}

void CanvasWidget::keyPressEvent(QKeyEvent* e) {
    canvas::Interaction& it = Editing();
    const bool repeat = e->isAutoRepeat();
    // The arrow keys go to the interaction with the auto-repeat flag and never reach the base
    // class, so they do not scroll the bars.
    switch (e->key()) {
        case Qt::Key_Left:
            return it.KeyMove(-1, 0, repeat);
        case Qt::Key_Right:
            return it.KeyMove(1, 0, repeat);
        case Qt::Key_Up:
            return it.KeyMove(0, -1, repeat);
        case Qt::Key_Down:
            return it.KeyMove(0, 1, repeat);
        case Qt::Key_Delete:
            // Only an unmodified Delete deletes; with modifiers it falls through to the base
            // class.
            if (e->modifiers() == Qt::NoModifier) return it.Delete();
            break;
        default:
            break;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// ---- the frame

ParserEditorWindow::ParserEditorWindow(ItemId parser, QWidget* parent) : QMdiSubWindow(parent) {
    setObjectName(QStringLiteral("parserEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The window holds the canvas as its widget; with WA_DeleteOnClose, close() destroys both.
    canvas_ = new CanvasWidget(parser, this);
    setWidget(canvas_);
    // Focus given to the window passes to the canvas.
    setFocusProxy(canvas_);
    setWindowTitle(Title());
    listener_ = document::ScopedListener(this);
    // On each activation the window posts its own selection, so the selection posted to the
    // document is that of the editor being activated.
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { ReportSelection(); });
}

QString ParserEditorWindow::Title() const {
    document::ParserDocRef doc = canvas_->ParserDoc();
    return doc ? QString::fromStdU16String(doc->GetName()) : QStringLiteral("---");
}

bool ParserEditorWindow::ParserExists() const { return bool(canvas_->ParserDoc()); }

void ParserEditorWindow::closeEvent(QCloseEvent* e) {
    QMdiSubWindow::closeEvent(e);
    // A close that was refused posts nothing.
    if (!e->isAccepted()) return;
    // The property grids show nothing of a parser whose editor has gone; the editor that
    // becomes active next reports its own selection.
    document::SelectionChange none;
    none.parser = canvas_->Parser();
    document::PostSelection(*document::GetDocument(), {}, none);
}

void ParserEditorWindow::ReportSelection() {
    document::SelectionChange param;
    param.parser = canvas_->Parser();
    const canvas::Selection& sel = canvas_->Selection();
    // Only the first selected item is reported, and 0 means none. The subject stays empty then,
    // and also when the item cannot be found.
    param.item = sel.empty() ? 0 : sel.front();
    korvel::object subject;
    if (param.item)
        if (document::ParserDocRef doc = canvas_->ParserDoc()) subject = doc->FindItem(param.item);
    document::PostSelection(*document::GetDocument(), subject, param);
}

bool ParserEditorWindow::OnCommand(int id) {
    // Every command other than close is handed to the canvas, so its edit commands act while the
    // window is the command target.
    if (id != ID_FILE_CLOSE) return canvas_->OnCommand(id);
    close();
    return true;
}

bool ParserEditorWindow::OnUpdateCommand(int id, bool* enabled) {
    if (id != ID_FILE_CLOSE) return canvas_->OnUpdateCommand(id, enabled);
    *enabled = true;
    return true;
}

void ParserEditorWindow::OnNotify(const document::Notification& n) {
    switch (n.Kind()) {
        case document::NotifyKind::kItemRenamed:
            setWindowTitle(Title());
            break;
        // A loaded or new project replaces the parser, so the editor closes.
        case document::NotifyKind::kLoaded:
        case document::NotifyKind::kNew:
            close();
            break;
        case document::NotifyKind::kItemRemoved:
        case document::NotifyKind::kUndo:
        case document::NotifyKind::kRedo:
            if (!ParserExists())
                close();
            else if (!n.Is(document::NotifyKind::kItemRemoved))
                setWindowTitle(Title());
            break;
        default:
            break;
    }
}

}  // namespace gorva
