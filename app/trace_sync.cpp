#include "app/trace_sync.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTextBlock>
#include <algorithm>
#include <climits>

#include "app/live_run.h"
#include "app/main_window.h"
#include "app/panes/replay_bar.h"
#include "app/panes/test_text_dock.h"
#include "app/panes/xml_dock.h"
#include "app/parser_editor.h"
#include "app/strings.h"

namespace gorva {

namespace pp = korvel::parserprocess;

namespace {

// Gives the keyboard focus back to where it was when this goes (opening an editor takes it),
// unless it was in another editor of `editors`: giving it back there would bring that editor
// to the front again.
class KeepFocus {
public:
    explicit KeepFocus(QWidget* editors) : focus_(QApplication::focusWidget()) {
        if (focus_ && editors->isAncestorOf(focus_)) focus_ = nullptr;
    }
    ~KeepFocus() {
        if (focus_ && QApplication::focusWidget() != focus_) focus_->setFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QWidget> focus_;
};

// The engine index of a drawn item among `ids`, or -1.
int IndexOf(const std::vector<document::ItemId>& ids, document::ItemId id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

}  // namespace

TraceSync::TraceSync(MainWindow* window, ReplayBar* bar)
    : QObject(window), window_(window), bar_(bar), status_(new QLabel(window)) {
    status_->setObjectName(QStringLiteral("traceStatus"));
    window->statusBar()->addWidget(status_, 1);
    bar_->hide();
    XmlTree* tree = window->XmlPane()->Tree();
    // Only the user's own moves in the tree (a new result fills it without the user); a click
    // is followed once, when it ends, as a click on the current item is.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this, tree](QTreeWidgetItem* item) {
        if (tree->hasFocus() && QApplication::mouseButtons() == Qt::NoButton) OnTreeItem(item);
    });
    connect(tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnTreeItem(item); });
    tree->describeOrigin = [this](const xercesc_3_2::DOMNode* node) {
        const RunTrace* trace = Trace();
        const long record = trace ? trace->RecordOf(node) : -1;
        if (record < 0) return QString();
        const pp::RecordOrigin& o = trace->OriginOf(static_cast<size_t>(record));
        return Describe(*trace, o.parser, o.node, -1) + QStringLiteral("  ") +
               Where(*trace, trace->SpanOf(static_cast<size_t>(record)));
    };
    TestTextEditor* text = window->TestTextPane()->Editor();
    connect(text, &QPlainTextEdit::cursorPositionChanged, this, [this] { OnCaret(); });
    connect(window->TestTextPane(), &TestTextDock::edited, this, [this] { OnTextEdited(); });
    connect(window->Pipeline(), &RunPipeline::finished, this, [this] { OnRunShown(); });
    connect(bar_, &ReplayBar::stepRequested, this, [this](int step) {
        requested_ = static_cast<size_t>(std::max(step, 0));
        barRequest_.start();
    });
    connect(bar_, &ReplayBar::closeRequested, this, [this] { EndReplay(); });
    barRequest_.setSingleShot(true);
    barRequest_.setInterval(0);
    connect(&barRequest_, &QTimer::timeout, this, [this] { ReplayTo(requested_); });
    listener_ = document::ScopedListener(this);
}

void TraceSync::NoteRunText() {
    runDocument_ = window_->TestTextPane()->Editor()->document();
    runRevision_ = runDocument_->revision();
}

const RunTrace* TraceSync::Trace() const {
    // The text's own count of edits tells whether it is still the one the run read (a reload
    // makes a new document or a new revision). Only the newest run's result is ever shown,
    // and the text noted last is the one it read.
    const QTextDocument* doc = window_->TestTextPane()->Editor()->document();
    if (doc != runDocument_ || doc->revision() != runRevision_) return nullptr;
    return window_->Pipeline()->LastTrace();
}

void TraceSync::OnRunShown() {
    // A replay ends with the run it replayed. The new result's tree and marks are shown
    // already; a run that stopped at the check left the last tree, which shows whole again.
    if (replaying_) {
        replaying_ = false;
        bar_->hide();
        const QScopedValueRollback hold(syncing_, true);
        if (window_->XmlPane()->Tree()->Restricted()) window_->XmlPane()->Tree()->Restrict(nullptr);
    }
    window_->TestTextPane()->Editor()->SetSpans({});
    status_->clear();
    window_->Commands()->UpdateAll();  // the replay commands follow the trace
}

void TraceSync::OnTextEdited() {
    window_->TestTextPane()->Editor()->SetSpans({});
    status_->clear();
    if (replaying_) EndReplay();
    window_->Commands()->UpdateAll();
}

void TraceSync::OnNotify(const document::Notification& n) {
    if (n.Is(document::NotifyKind::kNew) || n.Is(document::NotifyKind::kLoaded)) {
        replaying_ = false;
        bar_->hide();
        status_->clear();
        return;
    }
    if (const document::SelectionChange* selection = n.Selection(); selection && !syncing_)
        ShowNodeSpans(selection->parser, selection->item);
}

// ---- positions

int TraceSync::EditorPosition(const RunTrace& trace, int position) const {
    const RunTrace::Place place = trace.PlaceOf(position);
    const QTextDocument* doc = window_->TestTextPane()->Editor()->document();
    const QTextBlock block = doc->findBlockByNumber(place.row);
    if (!block.isValid()) return std::max(0, doc->characterCount() - 1);
    return block.position() + std::min(place.column, block.length() - 1);
}

int TraceSync::RunPosition(const RunTrace& trace, int editorPosition) const {
    const QTextBlock block =
        window_->TestTextPane()->Editor()->document()->findBlock(editorPosition);
    return trace.PositionAt(block.blockNumber(), editorPosition - block.position());
}

QString TraceSync::Describe(const RunTrace& trace, int parser, int node, int link) const {
    const pp::LinkWords words{Str(kStrExplainCall).toStdString(),
                              Str(kStrExplainAlways).toStdString()};
    QString text = QString::fromStdString(pp::ParserName(trace.Items().names, parser)) +
                   QStringLiteral(": ") + NodeName(trace.Engine(), parser, node);
    if (link >= 0)
        text += QStringLiteral(" — ") +
                QString::fromStdString(pp::DescribeLink(trace.Engine(), parser, node, link,
                                                        trace.Items().names, words));
    return text;
}

QString TraceSync::Where(const RunTrace& trace, RunTrace::Span span) {
    const RunTrace::Place from = trace.PlaceOf(span.from), to = trace.PlaceOf(span.to);
    return QStringLiteral("%1:%2–%3:%4")
        .arg(from.row + 1)
        .arg(from.column + 1)
        .arg(to.row + 1)
        .arg(to.column + 1);
}

// ---- XML item → text and graph

void TraceSync::OnTreeItem(QTreeWidgetItem* item) {
    const RunTrace* trace = Trace();
    if (syncing_ || !trace || !item) return;
    const long record = trace->RecordOf(XmlTree::NodeOfItem(item));
    if (record < 0) return;
    const QScopedValueRollback hold(syncing_, true);
    const RunTrace::Span span = trace->SpanOf(static_cast<size_t>(record));
    window_->TestTextPane()->Editor()->SelectSpan(EditorPosition(*trace, span.from),
                                                  EditorPosition(*trace, span.to));
    const pp::RecordOrigin& o = trace->OriginOf(static_cast<size_t>(record));
    ShowInGraph(*trace, o.parser, o.node, -1, true);
    status_->setText(Describe(*trace, o.parser, o.node, -1) + QStringLiteral("  ") +
                     Where(*trace, span));
}

void TraceSync::ShowInGraph(const RunTrace& trace, int parser, int node, int link, bool select) {
    const BuiltItems& items = trace.Items();
    if (parser < 0 || static_cast<size_t>(parser) >= items.parsers.size() || node < 0 ||
        static_cast<size_t>(node) >= items.nodes[static_cast<size_t>(parser)].size())
        return;
    const size_t p = static_cast<size_t>(parser), n = static_cast<size_t>(node);
    KeepFocus keep(window_->EditorArea());
    ParserEditorWindow* editor = window_->OpenParserEditor(items.parsers[p]);
    if (!editor) return;  // the parser has gone since the run
    canvas::RunMarks marks;
    marks.parser = items.parsers[p];
    marks.nodes.push_back(items.nodes[p][n]);
    if (link >= 0 && static_cast<size_t>(link) < items.links[p][n].size())
        marks.links.push_back(
            {items.links[p][n][static_cast<size_t>(link)], canvas::RunMarks::kPassed, 0});
    CanvasWidget* canvas = editor->Canvas();
    if (select) {
        canvas->SetSelection({items.nodes[p][n]});
        editor->ReportSelection();
    }
    canvas->SetRunMarks(std::move(marks));
    canvas->RevealItem(items.nodes[p][n]);
}

// ---- caret → XML item and link

void TraceSync::OnCaret() {
    const RunTrace* trace = Trace();
    if (syncing_ || replaying_ || !trace) return;
    const QScopedValueRollback hold(syncing_, true);
    TestTextEditor* text = window_->TestTextPane()->Editor();
    // A selection is a span (one this class or F3 selected, or the user's): its start.
    const QTextCursor caret = text->textCursor();
    const int position =
        RunPosition(*trace, caret.hasSelection() ? caret.selectionStart() : caret.position());
    XmlTree* tree = window_->XmlPane()->Tree();
    const long record = trace->ElementAt(position);
    if (record >= 0)
        if (QTreeWidgetItem* item = tree->ItemOf(trace->NodeOf(static_cast<size_t>(record)))) {
            tree->setCurrentItem(item);
            tree->scrollToItem(item);
        }
    // The link that consumed the character, on its graph when that is open: the caret moves
    // often, and bringing graphs to the front at each move would take the view away.
    const pp::PathStep* step = trace->StepAt(position);
    if (!step) return;
    const BuiltItems& items = trace->Items();
    const size_t p = static_cast<size_t>(step->parser), n = static_cast<size_t>(step->node);
    if (p >= items.parsers.size() || n >= items.nodes[p].size() ||
        static_cast<size_t>(step->link) >= items.links[p][n].size())
        return;
    canvas::RunMarks marks;
    marks.parser = items.parsers[p];
    marks.nodes.push_back(items.nodes[p][n]);
    marks.links.push_back(
        {items.links[p][n][static_cast<size_t>(step->link)], canvas::RunMarks::kPassed, 0});
    window_->MarkOpenGraphs({marks});
    status_->setText(Describe(*trace, step->parser, step->node, step->link));
}

// ---- node → spans

void TraceSync::ShowNodeSpans(document::ItemId parserId, document::ItemId itemId) {
    TestTextEditor* text = window_->TestTextPane()->Editor();
    const RunTrace* trace = Trace();
    const int parser = trace ? IndexOf(trace->Items().parsers, parserId) : -1;
    const int node =
        parser >= 0 ? IndexOf(trace->Items().nodes[static_cast<size_t>(parser)], itemId) : -1;
    if (node < 0) {
        if (text->Spans().empty()) return;  // a selection in passing: nothing to take away
        text->SetSpans({});
        status_->clear();
        window_->Commands()->UpdateAll();
        return;
    }
    std::vector<std::pair<int, int>> spans;
    for (const RunTrace::Span& s : trace->SpansOf(parser, node))
        spans.emplace_back(EditorPosition(*trace, s.from), EditorPosition(*trace, s.to));
    spansWhat_ = QStringLiteral("%1: %2 回")
                     .arg(NodeName(trace->Engine(), parser, node),
                          QLocale(QLocale::English).toString(qulonglong(spans.size())));
    text->SetSpans(std::move(spans));
    status_->setText(spansWhat_);
    window_->Commands()->UpdateAll();  // F3 follows
}

bool TraceSync::HasSpans() const { return !window_->TestTextPane()->Editor()->Spans().empty(); }

void TraceSync::NextSpan(bool back) {
    TestTextEditor* text = window_->TestTextPane()->Editor();
    const std::vector<std::pair<int, int>>& spans = text->Spans();
    if (spans.empty()) return;
    // From the caret's selection: the next span starting after its start, or the last one
    // starting before it; round the end.
    const int at = text->textCursor().selectionStart();
    auto it = back ? std::lower_bound(spans.begin(), spans.end(), std::pair<int, int>(at, 0))
                   : std::upper_bound(spans.begin(), spans.end(), std::pair<int, int>(at, INT_MAX));
    if (back)
        it = it == spans.begin() ? spans.end() - 1 : it - 1;
    else if (it == spans.end())
        it = spans.begin();
    window_->TestTextPane()->show();
    window_->TestTextPane()->raise();
    text->SelectSpan(it->first, it->second);  // the caret's item follows
    status_->setText(spansWhat_ + QStringLiteral(" (%1 番目)").arg(it - spans.begin() + 1));
}

// ---- replay

void TraceSync::ReplayTo(size_t step) {
    const RunTrace* trace = Trace();
    if (!trace) return;
    step_ = std::min(step, trace->Steps());
    if (!replaying_) {
        replaying_ = true;
        bar_->show();
    }
    ShowStep();
}

void TraceSync::ReplayBy(int delta) {
    const RunTrace* trace = Trace();
    if (!trace) return;
    if (!replaying_) {
        // The first step forward starts from the beginning; the first back from the end.
        ReplayTo(delta > 0 ? static_cast<size_t>(delta) : trace->Steps());
        return;
    }
    const long target = static_cast<long>(step_) + delta;
    ReplayTo(target < 0 ? 0 : static_cast<size_t>(target));
}

void TraceSync::ReplayToCaret() {
    const RunTrace* trace = Trace();
    if (!trace) return;
    const int position =
        RunPosition(*trace, window_->TestTextPane()->Editor()->textCursor().position());
    ReplayTo(trace->StepToward(position));
}

void TraceSync::EndReplay() {
    if (!replaying_) return;
    replaying_ = false;
    bar_->hide();
    const QScopedValueRollback hold(syncing_, true);
    window_->XmlPane()->Tree()->Restrict(nullptr);
    window_->ClearRunMarks();
    if (window_->Pipeline()->LastRunFailed()) window_->ShowRunMarks(false);
    status_->clear();
}

void TraceSync::ShowStep() {
    const RunTrace* trace = Trace();
    if (!trace) return;
    const QScopedValueRollback hold(syncing_, true);
    const size_t steps = trace->Steps();
    const size_t done = trace->Path().size();
    const size_t step = step_;
    // The XML: what the records up to the step made; everything at the end.
    XmlTree* tree = window_->XmlPane()->Tree();
    if (step >= steps) {
        if (tree->Restricted()) tree->Restrict(nullptr);
    } else {
        const size_t shown = trace->RecordsShownAt(step);
        tree->Restrict([trace, shown, step](const xercesc_3_2::DOMNode* node) {
            if (step == 0) return false;
            const long record = trace->RecordOf(node);
            return record < 0 || static_cast<size_t>(record) < shown;
        });
    }
    // The graph and the text: the step's node and link, and what the link consumed.
    window_->ClearRunMarks();
    TestTextEditor* text = window_->TestTextPane()->Editor();
    QString what;
    if (step == 0) {
        text->SelectSpan(0, 0);
        what = QStringLiteral("開始前");
    } else if (step <= done) {
        const pp::PathStep& s = trace->Path()[step - 1];
        ShowInGraph(*trace, s.parser, s.node, s.link, false);
        text->SelectSpan(EditorPosition(*trace, s.from), EditorPosition(*trace, s.to));
        what = Describe(*trace, s.parser, s.node, s.link) + QStringLiteral("  ") +
               Where(*trace, {s.from, s.to});
    } else {
        // A failed run's last step: where it stopped, why, and the failure's marks.
        {
            KeepFocus keep(window_->EditorArea());
            window_->ShowRunMarks(true);
        }
        const int at = EditorPosition(*trace, trace->Position());
        text->SelectSpan(at, at);
        what = window_->Pipeline()->LastStop().why.section(QLatin1Char('\n'), 0, 0);
    }
    bar_->Show(static_cast<int>(step), static_cast<int>(steps), what);
    status_->setText(what);
    window_->Commands()->UpdateAll();
}

}  // namespace gorva
