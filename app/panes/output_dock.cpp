/*
 * Fills a message list from the document's output notifications. Each message becomes a line, and
 * a line with a row and column gets an index into a position table, kept in the item's user role.
 * A check message also stores its parser and item identities. Activating a line calls the owner's
 * openPlace when a place is stored, otherwise openPosition with the stored row and column. The
 * dock wraps the list in a tab widget and brings itself forward when a batch asks to be shown.
 */
#include "app/panes/output_dock.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

#include "app/commands.h"
#include "app/strings.h"
#include "project/notify.h"

namespace gorva {

OutputList::OutputList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("outputList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    setIconSize(QSize(16, 16));  // a marked line stays as high as the others
    // A double-click, or Enter on the current line.
    connect(this, &QListWidget::itemActivated, this, [this] { OpenSelected(); });
    listener_ = document::ScopedListener(this);
}

void OutputList::OnNotify(const document::Notification& n) {
    // A new or a loaded project starts with an empty list.
    if (n.Is(document::NotifyKind::kNew) || n.Is(document::NotifyKind::kLoaded)) {
        clear();
        // Emptying the table together with the list keeps every stored tag an index of the current
        // table; set_count is skipped when the table is already empty.
        if (!positions_.empty()) positions_.set_count(0);
        return;
    }
    const document::OutputMessages* param = n.Output();
    // Notifications that carry no output messages are ignored.
    if (!param) return;
    // With the clear flag the batch replaces the lines; without it new messages are appended after
    // the old ones.
    if (param->clear) {
        clear();
        if (!positions_.empty()) positions_.set_count(0);
    }
    for (const auto& m : param->messages) {
        auto* item = new QListWidgetItem(QString::fromUtf16(m.text ? m.text : u""), this);
        int tag = -1;
        // Only a message with both row and column non-negative gets a position. With three
        // positions stored, the next one gets tag 3, its index after the push.
        if (m.row >= 0 && m.column >= 0) {
            tag = positions_.count();
            positions_.push({m.row, m.column});
        }
        item->setData(Qt::UserRole, tag);
        // A place is stored only for a non-zero parser; the item identity may still be 0.
        if (m.parser)
            item->setData(kPlaceRole, QVariantList{qulonglong(m.parser), qulonglong(m.item)});
        // Failures and overflows carry the style's own icons, so they read in every look.
        item->setData(kSeverityRole, int(m.severity));
        if (m.severity == document::Severity::kFailure)
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
        else if (m.severity == document::Severity::kWarning)
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
}

void OutputList::OpenSelected() {
    QListWidgetItem* item = currentItem();
    if (!item) return;
    const QVariantList place = item->data(kPlaceRole).toList();
    // A place wins over a position. When no openPlace handler is set, a line with a place falls
    // through to its position, if it has one.
    if (place.size() == 2 && openPlace) {
        openPlace(document::ItemId(place[0].toULongLong()),
                  document::ItemId(place[1].toULongLong()));
        return;
    }
    const int tag = item->data(Qt::UserRole).toInt();
    // Tag -1 means no position; the range check also guards the table read.
    if (tag < 0 || tag >= positions_.count() || !openPosition) return;
    openPosition(positions_[tag].row, positions_[tag].column);
}

void OutputList::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* clearAction = menu.addAction(QStringLiteral("クリア(&C)"));
    clearAction->setData(ID_OUTPUT_CLEAR);
    connect(clearAction, &QAction::triggered, this, [this] { Clear(); });
    menu.exec(e->globalPos());
    // Focus goes back to the list once the menu has closed.
    setFocus();
}

OutputDock::OutputDock(QWidget* parent) : QDockWidget(Str(kStrOutputCaption), parent) {
    setObjectName(QStringLiteral("outputPane"));
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);
    list_ = new OutputList(tabs_);
    tabs_->addTab(list_, Str(kStrOutputTab));
    // One page needs no tab of its own: the dock's tab beside the samples pane names it.
    tabs_->tabBar()->setAutoHide(true);
    setWidget(tabs_);
    // Focus given to the dock goes to the list, here through the focus proxy and in focusInEvent.
    setFocusProxy(list_);
    listener_ = document::ScopedListener(this);
}

void OutputDock::OnNotify(const document::Notification& n) {
    const document::OutputMessages* param = n.Output();
    // Only a batch flagged to show raises the dock, bringing it in front of docks tabbed with it.
    if (param && param->show) {
        show();
        raise();
    }
}

void OutputDock::focusInEvent(QFocusEvent*) { list_->setFocus(); }

}  // namespace gorva
