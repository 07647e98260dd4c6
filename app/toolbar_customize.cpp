/*
 * Builds toolbars from an ordered list of command ids, and provides a dialog that edits those
 * lists. Each CustomToolBar reads its list from QSettings under its object name when constructed,
 * keeping only separators and ids found in its defaults; Rebuild turns the list into actions and
 * separators, and SetLayout stores a new list and rebuilds. The dialog keeps no layout of its own:
 * it fills a checkable list from the chosen toolbar's layout and defaults, and writes the checked
 * ids back through SetLayout on every check, move or reset, so each change applies and persists at
 * once.
 */
#include "app/toolbar_customize.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/commands.h"

namespace gorva {

namespace {

QString Key(const QString& name) { return QStringLiteral("mainframe/toolbars/") + name; }

QString ItemText(CommandTable* commands, int id) {
    // Id 0 is a separator row. An id with no action shows as its number, and '&' mnemonic markers
    // are stripped from action texts.
    if (id == 0) return QStringLiteral("──────");
    QAction* a = commands->Action(id);
    return a ? a->text().remove(QLatin1Char('&')) : QString::number(id);
}

}  // namespace

CustomToolBar::CustomToolBar(const QString& title, const QString& name, CommandTable* commands,
                             QList<int> defaults, QWidget* parent)
    : QToolBar(title, parent), commands_(commands), defaults_(std::move(defaults)) {
    setObjectName(name);
    setIconSize(QSize(16, 16));
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    // An invalid value means nothing was ever stored, so the defaults apply. A stored empty list
    // gives an empty toolbar.
    const QVariant stored = s.value(Key(name));
    layout_ = defaults_;
    if (stored.isValid()) {
        QList<int> ids;
        for (const QVariant& v : stored.toList()) {
            const int id = v.toInt();
            // Duplicate ids and separators are kept as stored.
            if (id == 0 || defaults_.contains(id)) ids << id;  // ignore commands that went away
        }
        layout_ = ids;
    }
    Rebuild();
}

void CustomToolBar::SetLayout(const QList<int>& layout) {
    layout_ = layout;
    QVariantList stored;
    for (int id : layout_) stored << id;
    QSettings s(QStringLiteral("Merod"), QStringLiteral("Gorva"));
    // The key comes from objectName(), which the constructor set to `name`, so it matches the key
    // that was read.
    s.setValue(Key(objectName()), stored);
    Rebuild();
}

void CustomToolBar::SetCustomizeAction(QAction* action) {
    customize_ = action;
    Rebuild();
}

void CustomToolBar::Rebuild() {
    clear();  // also deletes the widgets of the previous build
    for (int id : layout_) {
        if (id == 0) {
            addSeparator();
        } else if (QAction* a = commands_->Action(id)) {
            addAction(a);
            // widgetForAction has a button only after addAction. InstantPopup opens the menu on
            // any click of the button.
            if (a->menu())
                if (auto* button = qobject_cast<QToolButton*>(widgetForAction(a)))
                    button->setPopupMode(QToolButton::InstantPopup);
        }
    }
    // clear() removed the previous customize button, so it is added again after each build and
    // always ends up last.
    if (customize_) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(customize_);
        button->setText(QStringLiteral("▾"));
        button->setToolTip(customize_->text());
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setObjectName(QStringLiteral("customize"));
        addWidget(button)->setObjectName(QStringLiteral("customize"));
    }
}

ToolbarCustomizeDialog::ToolbarCustomizeDialog(QList<CustomToolBar*> toolbars,
                                               CommandTable* commands, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("カスタマイズ"));
    auto* layout = new QVBoxLayout(this);
    auto* which = new QComboBox(this);
    for (CustomToolBar* t : toolbars) which->addItem(t->windowTitle());
    layout->addWidget(which);
    auto* row = new QHBoxLayout;
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("buttons"));
    row->addWidget(list);
    auto* side = new QVBoxLayout;
    auto* up = new QPushButton(QStringLiteral("上へ(&U)"), this);
    auto* down = new QPushButton(QStringLiteral("下へ(&D)"), this);
    auto* reset = new QPushButton(QStringLiteral("リセット(&R)"), this);
    side->addWidget(up);
    side->addWidget(down);
    side->addWidget(reset);
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The list shows every button of the toolbar's full set: the visible ones first, in their
    // order and checked, then the hidden ones unchecked.
    auto fill = [=] {
        CustomToolBar* t = toolbars.value(which->currentIndex());
        // Without the blocker, each setCheckState would emit itemChanged and run `store` partway
        // through a fill, saving a partial list.
        const QSignalBlocker quiet(list);  // filling is not an edit
        list->clear();
        if (!t) return;
        QList<int> shown = t->Layout();
        QList<int> hidden = t->Defaults();
        // removeOne takes a single occurrence per shown id. Separators are left in `hidden` but
        // skipped below.
        for (int id : shown)
            if (id != 0) hidden.removeOne(id);
        auto add = [&](int id, bool visible) {
            auto* item = new QListWidgetItem(ItemText(commands, id), list);
            item->setData(Qt::UserRole, id);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
        };
        // Shown separators appear as checked rows. Unchecking one drops it from the layout, and
        // because hidden separators are skipped it stays gone until a reset.
        for (int id : shown) add(id, true);
        for (int id : hidden)
            if (id != 0) add(id, false);
    };
    auto store = [=] {
        CustomToolBar* t = toolbars.value(which->currentIndex());
        if (!t) return;
        QList<int> ids;
        // Only checked rows, in list order, become the layout. The order of unchecked rows is not
        // kept.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                ids << list->item(i)->data(Qt::UserRole).toInt();
        t->SetLayout(ids);
    };
    auto move = [=](int delta) {
        const int from = list->currentRow(), to = from + delta;
        // Moving past either end does nothing. For example, pressing up on row 0 gives `to` = -1.
        if (from < 0 || to < 0 || to >= list->count()) return;
        list->insertItem(to, list->takeItem(from));
        list->setCurrentRow(to);
        // The move is stored at once, so the new order persists even though no check state
        // changed.
        store();
    };
    connect(which, &QComboBox::currentIndexChanged, this, fill);
    connect(list, &QListWidget::itemChanged, this, store);
    connect(up, &QPushButton::clicked, this, [=] { move(-1); });
    connect(down, &QPushButton::clicked, this, [=] { move(1); });
    connect(reset, &QPushButton::clicked, this, [=] {
        // Reset writes the defaults to the settings before the refill, so every default then shows
        // checked.
        if (CustomToolBar* t = toolbars.value(which->currentIndex())) t->Reset();
        fill();
    });
    // The list starts with the toolbar at combo index 0, the first one given.
    fill();
}

}  // namespace gorva
