/*
 * Implements the parser canvas and its MDI frame. The canvas keeps a scene, which renders the
 * parser's graph into an offscreen surface, and a view state, which holds the scroll origin and
 * extent. Every change takes the same path: the view state is updated (by the wheel, a resize or a
 * scroll-bar action), the scene redraws into the surface, the bars are reset from the view, and
 * Present copies the surface into image_, which paint events only blit. Document notifications
 * trigger redraws, and the frame closes or retitles itself as its parser is removed, renamed or
 * replaced by a new project.
 */
#include "app/parse_edit_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gorva {

using canvas::BarAction;
using document::ItemId;

namespace {

// The item is looked up afresh on each call, so callers see a removal at once.
document::ParserDocRef FindParser(ItemId id) {
    return document::ParserDocRef(document::GetDocument()->FindItem(id));
}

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

// ---- the canvas

CParseEditCtrlView::CParseEditCtrlView(ItemId parser, QWidget* parent)
    : QAbstractScrollArea(parent), parser_(parser) {
    setObjectName(QStringLiteral("parserCanvas"));
    // With both bars always shown, the viewport's size, and so the surface's, does not depend on
    // whether the graph overflows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // the surface covers every pixel
    viewport()->setCursor(Qt::ArrowCursor);
    // actionTriggered fires for user actions on the bar (arrows, page clicks, drags), so only
    // these reach the view.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnBarAction(true, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnBarAction(false, action); });
    // The surface is sized before the view opens on the graph's box. With no parser the view is
    // not opened, and Redraw draws nothing until one is found.
    const QSize size = viewport()->size();
    scene_.Resize(size.width(), size.height());
    if (document::ParserDocRef doc = ParserDoc())
        view_.Open(scene_.GraphBox(doc), size.width(), size.height());
    listener_ = document::ScopedListener(this);
    RedrawAndPresent();
}

document::ParserDocRef CParseEditCtrlView::ParserDoc() const { return FindParser(parser_); }

// The whole selection is replaced, then redrawn, since Redraw hands selection_ to the scene.
void CParseEditCtrlView::SetSelection(canvas::Selection selection) {
    selection_ = std::move(selection);
    RedrawAndPresent();
}

// With the parser missing this does nothing, and the surface keeps its last picture.
void CParseEditCtrlView::Redraw() {
    if (document::ParserDocRef doc = ParserDoc()) scene_.Redraw(doc, view_, selection_);
}

// First redraw the surface, then set the bars from the view, then copy into image_ and request a
// paint.
void CParseEditCtrlView::RedrawAndPresent() {
    Redraw();
    UpdateScrollBars();
    Present();
}

// The image is reallocated only when its size or format differs from the surface's, so repeated
// presents reuse its buffer. Source rows are stride bytes apart; destination rows come from
// scanLine.
void PresentSurface(const korvel::surface_object& surface, QImage& image) {
    int size[2] = {0, 0};
    surface->Size(size);
    const int w = size[0], h = size[1];
    if (image.width() != w || image.height() != h ||
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    int stride = 0;
    const uint8_t* src = surface->GetSourceBits(&stride);
    // A surface word holds the bytes a, r, g, b; the image's word is their byte swap, four
    // words at a time with SSE2 (always there on x86-64), the row's rest one by one.
    for (int y = 0; y < h; ++y) {
        // The product is formed in intptr_t so that a large row index times stride cannot overflow
        // int.
        const uint8_t* from = src + intptr_t(y) * stride;
        uint8_t* to = image.scanLine(y);
        int x = 0;
#if defined(__SSE2__)
        // Per 32-bit lane: byte 0 moves to byte 3, byte 3 to byte 0, byte 1 to byte 2 (mask hi)
        // and byte 2 to byte 1 (mask lo). For w = 10, this loop converts pixels 0–3 and 4–7, and
        // the scalar loop below converts 8 and 9.
        const __m128i lo = _mm_set1_epi32(0x0000FF00), hi = _mm_set1_epi32(0x00FF0000);
        for (; x + 4 <= w; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
            const __m128i swapped =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 24), _mm_srli_epi32(v, 24)),
                             _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 8), hi),
                                          _mm_and_si128(_mm_srli_epi32(v, 8), lo)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x), swapped);
        }
#endif
        for (; x < w; ++x) {
            uint32_t word;
            std::memcpy(&word, from + 4 * x, 4);
            word = __builtin_bswap32(word);
            std::memcpy(to + 4 * x, &word, 4);
        }
    }
}

void CParseEditCtrlView::Present() {
    PresentSurface(scene_.Surface(), image_);
    viewport()->update();
}

// Source mode copies the pixels, alpha included, without blending. Only the exposed rectangle is
// copied from image_.
void CParseEditCtrlView::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(e->rect(), image_, e->rect());
}

// The base handler runs first. The view and scene are then resized to the new viewport together,
// before anything is drawn.
void CParseEditCtrlView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    const QSize size = viewport()->size();
    view_.Resize(size.width(), size.height());
    scene_.Resize(size.width(), size.height());
    RedrawAndPresent();
}

// Each axis goes to the view separately, so a diagonal gesture scrolls both ways.
void CParseEditCtrlView::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    if (d.y() != 0) view_.Wheel(d.y(), false);
    if (d.x() != 0) view_.Wheel(-d.x(), true);  // Qt's horizontal delta is positive leftwards
    RedrawAndPresent();
    e->accept();
}

// For example, extent left 0, right 1500 and client width 600 give the range 0 … 900, page step
// 600, and the origin's x as the value.
void CParseEditCtrlView::UpdateScrollBars() {
    // Range (min … max − page) as Qt counts it: the position is the viewport's left (top) edge.
    updatingBars_ = true;
    const canvas::Box& ext = view_.Extent();
    const canvas::Point o = view_.Origin();
    auto set = [](QScrollBar* bar, int64_t lo, int64_t hi, int64_t page, int64_t at) {
        auto clamp = [](int64_t v) {
            // The halved limits leave headroom, so a range end plus the page step still fits in an
            // int.
            return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
        };
        // When the graph is narrower than the viewport, hi − page falls below lo and the range
        // shrinks to lo … lo. For example, right 400 and width 600 give 0 … 0.
        bar->setRange(clamp(lo), clamp(std::max(lo, hi - page)));
        bar->setPageStep(clamp(std::max<int64_t>(1, page)));
        bar->setSingleStep(canvas::kScrollStep);
        bar->setValue(clamp(at));
    };
    set(horizontalScrollBar(), ext.left, ext.right, view_.ClientWidth(), o.x);
    set(verticalScrollBar(), ext.top, ext.bottom, view_.ClientHeight(), o.y);
    updatingBars_ = false;
}

void CParseEditCtrlView::OnBarAction(bool horizontal, int action) {
    // Skipped while UpdateScrollBars is adjusting the bars, so its own changes are never fed back
    // into the view.
    if (updatingBars_ || action == QAbstractSlider::SliderNoAction) return;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    const BarAction a = ToBarAction(action);
    // The slider position is passed with every action; for a drag it is where the thumb now is.
    const int64_t thumb = bar->sliderPosition();
    if (horizontal)
        view_.HorizontalBar(a, thumb);
    else
        view_.VerticalBar(a, thumb);
    Redraw();
    UpdateScrollBars();
    // Qt applies the action's own position after this signal: make it ours.
    bar->setSliderPosition(int(horizontal ? view_.Origin().x : view_.Origin().y));
    Present();
}

// A change concerns this canvas only when its subject is an item whose identity is this parser's.
bool CParseEditCtrlView::OwnParser(const korvel::object& subject) const {
    document::ItemRef item(subject);
    return item && item->Identity() == parser_;
}

// Removes from the selection every id that no longer resolves in the parser. If the parser itself
// is gone, the selection becomes empty.
void CParseEditCtrlView::DropVanished() {
    document::ParserDocRef doc = ParserDoc();
    std::erase_if(selection_, [&](ItemId id) { return !doc || !doc->FindItem(id); });
}

// Editing changes redraw only for this parser's own subject. Deletion, undo and redo first drop
// vanished ids from the selection and then always redraw, whatever the subject.
void CParseEditCtrlView::OnNotify(int kind, const korvel::object& subject, const void*) {
    switch (kind) {
        case document::kNotifyNodesAdded:
        case document::kNotifyItemsMoved:
        case document::kNotifyLinkCreated:
        case document::kNotifyLinkAttached:
        case document::kNotifyLinkWidth:
        case document::kNotifyProperty:
            if (OwnParser(subject)) RedrawAndPresent();
            break;
        case document::kNotifyItemsDeleted:
        case document::kNotifyUndo:
        case document::kNotifyRedo:
            DropVanished();
            RedrawAndPresent();
            break;
        default:
            break;
    }
}

// ---- the frame

CParseEditFrame::CParseEditFrame(ItemId parser, QWidget* parent) : QMdiSubWindow(parent) {
    setObjectName(QStringLiteral("parserEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The frame holds the canvas as its widget; with WA_DeleteOnClose, close() destroys both.
    canvas_ = new CParseEditCtrlView(parser, this);
    setWidget(canvas_);
    // Focus given to the frame passes to the canvas.
    setFocusProxy(canvas_);
    setWindowTitle(Title());
    listener_ = document::ScopedListener(this);
    // On each activation the frame posts its own selection, so the selection posted to the
    // document is that of the editor being activated.
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { ReportSelection(); });
}

QString CParseEditFrame::Title() const {
    document::ParserDocRef doc = canvas_->ParserDoc();
    return doc ? QString::fromStdU16String(doc->GetName()) : QStringLiteral("---");
}

bool CParseEditFrame::ParserExists() const { return bool(canvas_->ParserDoc()); }

void CParseEditFrame::ReportSelection() {
    document::ICallback::SelectionParam param;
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

// Only ID_FILE_CLOSE is handled here; returning false leaves every other command to other targets.
bool CParseEditFrame::OnCommand(int id) {
    if (id != ID_FILE_CLOSE) return false;
    close();
    return true;
}

bool CParseEditFrame::OnUpdateCommand(int id, bool* enabled) {
    if (id != ID_FILE_CLOSE) return false;
    *enabled = true;
    return true;
}

void CParseEditFrame::OnNotify(int kind, const korvel::object& subject, const void*) {
    switch (kind) {
        case document::kNotifyItemRenamed:
            setWindowTitle(Title());
            break;
        // A loaded or new project replaces the parser, so the editor closes.
        case document::kNotifyLoaded:
        case document::kNotifyNew:
            close();
            break;
        case document::kNotifyItemRemoved:
        case document::kNotifyUndo:
        case document::kNotifyRedo:
            if (!ParserExists())
                close();
            else if (kind != document::kNotifyItemRemoved)
                setWindowTitle(Title());
            break;
        default:
            break;
    }
    (void)subject;
}

}  // namespace gorva
