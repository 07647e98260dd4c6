/*
 * Keeps a two-column QTreeWidget of group and row entries in step with the grid's own `groups_`
 * and `rows_` vectors. Each row's value lives in column 1 under `kValueRole`, and the bold font
 * shows it differs from the default. `PropertyTree` opens an editor on a click or on Enter, and
 * `PropertyDelegate` builds the editor for the row's kind from the grid's data and loads the
 * stored value. The delegate hands user edits back through `CommitFromEditor`, which stores the
 * value and emits `rowCommitted` only on a change. Reordering takes every entry out and puts it
 * back, so open editors are committed first and group expansion is remembered in `groups_`.
 */
#include "app/widgets/property_grid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace gorva {

namespace {

// Column 0 of every entry carries its row number (-1 for a group entry); column 1 of a row
// carries the value itself (int or QString), its display text being the shown form.
constexpr int kRowRole = Qt::UserRole + 1;
constexpr int kValueRole = Qt::UserRole + 2;

// A spin box that tells when the user stepped it (a spin button or an arrow key): a step is a
// committed edit, as in the list of the platform's grid, while typed digits wait for Enter.
class SpinEditor : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // The base step sets the new value before `stepped` runs, so the commit reads the stepped
    // value. `stepped` stays empty until the delegate assigns it, hence the check.
    void stepBy(int steps) override {
        QSpinBox::stepBy(steps);
        if (stepped) stepped();
    }
    std::function<void()> stepped;
};

}  // namespace

// The list: opens the value editor on a click in the value column or on Enter, and lets the
// grid commit and close an open editor before it rearranges the entries.
class PropertyTree : public QTreeWidget {
public:
    explicit PropertyTree(QWidget* parent) : QTreeWidget(parent) {}

    // Makes the protected `indexFromItem` available to the grid, for `ValueRect` and `OpenEditor`.
    QModelIndex IndexOf(const QTreeWidgetItem* item, int column) const {
        return indexFromItem(item, column);
    }
    // Commit comes before close, so a typed but not yet entered value is kept rather than dropped
    // with the editor.
    void Finish(QWidget* editor) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

protected:
    // The base handler runs first so the click makes the entry current. A click while an editor is
    // open only ends that edit. `edit` opens nothing on an entry without `Qt::ItemIsEditable`,
    // which covers group entries and disabled rows.
    void mousePressEvent(QMouseEvent* e) override {
        QTreeWidget::mousePressEvent(e);
        if (e->button() != Qt::LeftButton) return;
        const QModelIndex index = indexAt(e->position().toPoint());
        if (!index.isValid() || index.column() != 1 || state() == EditingState) return;
        edit(index);
        // A list opens its options on the same click, as a combo box of its own would; a text
        // with suggestions takes the typing first.
        if (auto* combo = qobject_cast<QComboBox*>(indexWidget(index));
            combo && !combo->isEditable())
            combo->showPopup();
    }
    // Enter on a group entry (row -1), or on a row whose editor cannot open, falls through to the
    // tree's own key handling.
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && state() != EditingState && currentIndex().isValid()) {
            const QModelIndex label = currentIndex().siblingAtColumn(0);
            if (label.data(kRowRole).toInt() >= 0 &&
                edit(label.siblingAtColumn(1), AllEditTriggers, nullptr))
                return;
        }
        QTreeWidget::keyPressEvent(e);
    }
};

namespace {

// Builds, fills and reads the editors for value cells, asking the grid for each row's kind, range
// and options.
class PropertyDelegate : public QStyledItemDelegate {
public:
    explicit PropertyDelegate(PropertyGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // Group entries and the label column get no editor.
        const int row = RowOf(index);
        if (row < 0 || index.column() != 1) return nullptr;
        // `commitData` is a non-const signal, and this method is const, so the lambdas emit
        // through a non-const pointer.
        auto* self = const_cast<PropertyDelegate*>(this);
        switch (grid_->RowEditor(row)) {
            case PropertyGrid::Editor::kInteger: {
                auto* spin = new SpinEditor(parent);
                spin->setFrame(false);
                const int value = index.data(kValueRole).toInt();
                // The range is widened to hold an out-of-range value. For example, minimum 0,
                // maximum 10 and value 15 give 0 to 15, so `setValue` does not clamp the value to
                // 10 and leaving the editor changes nothing.
                spin->setRange(std::min(grid_->Minimum(row), value),
                               std::max(grid_->Maximum(row), value));
                // A step emits `commitData`, which makes the view call `setModelData` and so
                // `CommitFromEditor` right away.
                spin->stepped = [self, spin] { emit self->commitData(spin); };
                return spin;
            }
            case PropertyGrid::Editor::kList: {
                auto* combo = new QComboBox(parent);
                combo->setEditable(false);
                combo->setFrame(false);
                combo->addItems(grid_->Options(row));
                // Only the user's choice commits; setEditorData's setCurrentIndex does not.
                QObject::connect(combo, &QComboBox::activated, combo,
                                 [self, combo] { emit self->commitData(combo); });
                return combo;
            }
            case PropertyGrid::Editor::kText: {
                // A line edit commits only when the view commits it: on Enter or when it loses the
                // editor.
                auto* line = new QLineEdit(parent);
                line->setFrame(false);
                return line;
            }
            case PropertyGrid::Editor::kTextOrList: {
                auto* combo = new QComboBox(parent);
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);  // typed texts stay out of the list
                combo->setFrame(false);
                combo->addItems(grid_->Options(row));
                QObject::connect(combo, &QComboBox::activated, combo,
                                 [self, combo] { emit self->commitData(combo); });
                return combo;
            }
        }
        // Reached only for an `Editor` value outside the four cases.
        return nullptr;
    }

    // For a non-editable combo, a value outside the options gives `findText` -1, which leaves the
    // combo with no current entry.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QVariant value = index.data(kValueRole);
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->setValue(value.toInt());
        else if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->isEditable())
            combo->setEditText(value.toString());
        else if (combo)
            combo->setCurrentIndex(combo->findText(value.toString(), Qt::MatchExactly));
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(value.toString());
    }

    // The model argument is ignored: the grid stores the value itself, so the bold font and
    // `rowCommitted` follow.
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        const int row = RowOf(index);
        if (row < 0) return;
        if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            // Digits typed but not yet parsed by the spin box are read in before its value is
            // taken.
            spin->interpretText();
            grid_->CommitFromEditor(row, spin->value());
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // A non-editable combo still at index -1 (its value lies outside the options and
            // nothing was chosen) commits nothing, so the old value stays.
            if (combo->isEditable() || combo->currentIndex() >= 0)
                grid_->CommitFromEditor(row, combo->currentText());
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            grid_->CommitFromEditor(row, line->text());
        }
    }

private:
    // Answers -1 when column 0 carries no row number.
    static int RowOf(const QModelIndex& index) {
        const QVariant v = index.siblingAtColumn(0).data(kRowRole);
        return v.isValid() ? v.toInt() : -1;
    }

    PropertyGrid* grid_;
};

}  // namespace

PropertyGrid::PropertyGrid(QWidget* parent) : QWidget(parent) {
    tree_ = new PropertyTree(this);
    tree_->setObjectName(QStringLiteral("propertyList"));
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    tree_->header()->setStretchLastSection(true);
    // Column 0 starts at 120 pixels and can be dragged. The value column takes the rest because
    // the last section stretches.
    tree_->setColumnWidth(0, 120);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No built-in trigger opens editors; only `PropertyTree`'s mouse and key handlers do.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);  // PropertyTree opens them
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setItemDelegate(new PropertyDelegate(this));

    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("propertyDescription"));
    description_->setTextFormat(Qt::RichText);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_->setFrameShape(QFrame::StyledPanel);
    description_->setMargin(3);
    // Room for three lines of text plus 8 pixels for the frame and margin. `ApplyFonts` recomputes
    // it when the font changes.
    description_->setMinimumHeight(fontMetrics().lineSpacing() * 3 + 8);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(tree_, 1);
    layout->addWidget(description_);
    // Focus given to the grid goes to the list.
    setFocusProxy(tree_);

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { ShowDescription(); });
    // The view loses an entry's expansion when `Arrange` takes it out, so each expand and collapse
    // is recorded in `groups_`.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        for (Group& g : groups_)
            if (g.item == item) g.expanded = true;
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        for (Group& g : groups_)
            if (g.item == item) g.expanded = false;
    });
}

// In alphabetical order the group entries are not in the tree, so `clear` would not delete them.
// They are collected before the tree deletes its own entries.
PropertyGrid::~PropertyGrid() {
    // Entries taken out of the list in alphabetical order (the group entries) belong to us.
    std::vector<QTreeWidgetItem*> detached;
    for (Group& g : groups_)
        if (!g.item->treeWidget()) detached.push_back(g.item);
    tree_->clear();
    for (QTreeWidgetItem* item : detached) delete item;
}

QTreeWidget* PropertyGrid::Tree() const { return tree_; }

void PropertyGrid::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) ApplyFonts();
}

// Group labels are always bold. Values are bold only while modified, as `StoreValue` sets them.
void PropertyGrid::ApplyFonts() {
    QFont bold = font();
    bold.setBold(true);
    for (Group& g : groups_) g.item->setFont(0, bold);
    for (int i = 0; i < RowCount(); ++i) {
        QFont f = font();
        f.setBold(IsModified(i));
        rows_[i].item->setFont(1, f);
    }
    description_->setMinimumHeight(fontMetrics().lineSpacing() * 3 + 8);
}

int PropertyGrid::AddGroup(const QString& name) {
    Group g;
    g.item = new QTreeWidgetItem;
    g.item->setText(0, name);
    // The -1 row number marks this as a group entry for `RowOf`, the delegate and `PropertyTree`.
    // Without `Qt::ItemIsEditable` it never opens an editor.
    g.item->setData(0, kRowRole, -1);
    g.item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    QFont bold = font();
    bold.setBold(true);
    g.item->setFont(0, bold);
    groups_.push_back(g);
    Arrange();
    return int(groups_.size()) - 1;
}

// The row number stored in column 0 equals the row's index in `rows_`, and rows are never removed,
// so it stays valid.
int PropertyGrid::AddRow(int group, Editor editor, const QString& label, const QString& description,
                         const QVariant& defaultValue) {
    Row r;
    r.item = new QTreeWidgetItem;
    r.item->setText(0, label);
    r.item->setData(0, kRowRole, int(rows_.size()));
    r.group = group;
    r.editor = editor;
    r.description = description;
    r.defaultValue = defaultValue;
    rows_.push_back(r);
    const int row = int(rows_.size()) - 1;
    ApplyEnabled(row);
    // Storing the default here makes `IsModified` false, so a new row starts in the regular font.
    StoreValue(row, defaultValue);
    Arrange();
    return row;
}

int PropertyGrid::AddIntegerRow(int group, const QString& label, const QString& description,
                                int minimum, int maximum, int defaultValue) {
    const int row = AddRow(group, Editor::kInteger, label, description, defaultValue);
    // The range is read only when an editor is created, so setting it after `AddRow` has arranged
    // the entry is enough.
    rows_[row].minimum = minimum;
    rows_[row].maximum = maximum;
    return row;
}

int PropertyGrid::AddListRow(int group, const QString& label, const QString& description,
                             const QStringList& options, const QString& defaultText) {
    const int row = AddRow(group, Editor::kList, label, description, defaultText);
    rows_[row].options = options;
    return row;
}

int PropertyGrid::AddTextRow(int group, const QString& label, const QString& description,
                             const QString& defaultText) {
    return AddRow(group, Editor::kText, label, description, defaultText);
}

int PropertyGrid::AddTextOrListRow(int group, const QString& label, const QString& description,
                                   const QString& defaultText) {
    return AddRow(group, Editor::kTextOrList, label, description, defaultText);
}

QString PropertyGrid::RowLabel(int row) const { return rows_[row].item->text(0); }

// Integer rows show `QString::number` of the value; other rows show the value's string form.
void PropertyGrid::StoreValue(int row, const QVariant& value) {
    Row& r = rows_[row];
    QTreeWidgetItem* item = r.item;
    item->setData(1, kValueRole, value);
    item->setText(1,
                  r.editor == Editor::kInteger ? QString::number(value.toInt()) : value.toString());
    QFont f = font();
    f.setBold(IsModified(row));
    item->setFont(1, f);
}

void PropertyGrid::SetInteger(int row, int value) { StoreValue(row, value); }
int PropertyGrid::Integer(int row) const { return rows_[row].item->data(1, kValueRole).toInt(); }
void PropertyGrid::SetText(int row, const QString& text) { StoreValue(row, text); }
// Answers the shown text, which for an integer row is its decimal form.
QString PropertyGrid::Text(int row) const { return rows_[row].item->text(1); }
void PropertyGrid::SetOptions(int row, const QStringList& options) { rows_[row].options = options; }

// Integer rows compare as ints and the others as strings. For example, the text "007" compares
// unequal to a default "7".
bool PropertyGrid::IsModified(int row) const {
    const Row& r = rows_[row];
    const QVariant value = r.item->data(1, kValueRole);
    if (r.editor == Editor::kInteger) return value.toInt() != r.defaultValue.toInt();
    return value.toString() != r.defaultValue.toString();
}

// Unknown rows and disabled rows are refused. A commit equal to the stored value, compared the way
// `IsModified` compares, neither stores nor emits.
void PropertyGrid::CommitFromEditor(int row, const QVariant& value) {
    if (row < 0 || row >= RowCount() || !rows_[row].enabled) return;
    const QVariant old = rows_[row].item->data(1, kValueRole);
    const bool same = rows_[row].editor == Editor::kInteger ? old.toInt() == value.toInt()
                                                            : old.toString() == value.toString();
    if (same) return;
    StoreValue(row, value);
    emit rowCommitted(row);
}

void PropertyGrid::ApplyEnabled(int row) {
    Row& r = rows_[row];
    // A disabled row stays selectable, so the description still shows for it, but it is neither
    // enabled nor editable.
    r.item->setFlags(r.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                               : Qt::ItemIsSelectable);
}

void PropertyGrid::SetRowEnabled(int row, bool enabled) {
    if (rows_[row].enabled == enabled) return;
    // The open editor is finished while the row is still enabled; once disabled,
    // `CommitFromEditor` would refuse its value.
    if (!enabled)
        if (QWidget* w = OpenEditor(row)) tree_->Finish(w);
    rows_[row].enabled = enabled;
    ApplyEnabled(row);
}

void PropertyGrid::SetRowVisible(int row, bool visible) {
    rows_[row].visible = visible;
    ApplyVisibility();
}

void PropertyGrid::SetGroupVisible(int group, bool visible) {
    groups_[group].visible = visible;
    ApplyVisibility();
}

bool PropertyGrid::IsRowShown(int row) const {
    return rows_[row].visible && groups_[rows_[row].group].visible;
}

// In alphabetical order the group entries are out of the tree and are skipped; rows alone carry
// their group's visibility through `IsRowShown`.
void PropertyGrid::ApplyVisibility() {
    for (Group& g : groups_)
        if (g.item->treeWidget()) g.item->setHidden(!g.visible);
    for (int i = 0; i < RowCount(); ++i) rows_[i].item->setHidden(!IsRowShown(i));
    // The description follows: a row that has just been hidden takes its text with it.
    ShowDescription();
}

void PropertyGrid::ExpandAll() {
    // One by one: the view's expandAll skips hidden entries, and a hidden group must open
    // when it is shown again.
    for (Group& g : groups_) {
        g.expanded = true;
        if (g.item->treeWidget()) g.item->setExpanded(true);
    }
}

void PropertyGrid::SetAlphabetical(bool alphabetical) {
    if (alphabetical_ == alphabetical) return;
    alphabetical_ = alphabetical;
    Arrange();
}

void PropertyGrid::FinishEditing() {
    for (int i = 0; i < RowCount(); ++i)
        if (QWidget* w = OpenEditor(i)) tree_->Finish(w);
}

// Entries are taken out, not deleted, and put back in the order now chosen. The current entry is
// restored only if it is back in the tree, which a group entry is not in alphabetical order.
void PropertyGrid::Arrange() {
    FinishEditing();
    QTreeWidgetItem* current = tree_->currentItem();
    for (Group& g : groups_)
        while (g.item->childCount() > 0) g.item->takeChild(0);
    while (tree_->topLevelItemCount() > 0) tree_->takeTopLevelItem(0);
    if (alphabetical_) {
        std::vector<int> order(rows_.size());
        for (int i = 0; i < RowCount(); ++i) order[i] = i;
        // The stable sort keeps creation order among equal labels, and `QString::compare` here is
        // case-sensitive.
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return RowLabel(a).compare(RowLabel(b)) < 0; });
        for (int i : order) tree_->addTopLevelItem(rows_[i].item);
    } else {
        for (Group& g : groups_) {
            tree_->addTopLevelItem(g.item);
            // The span is set after the group enters the tree, on each arrangement.
            g.item->setFirstColumnSpanned(true);
        }
        // Rows are appended in creation order, so each group lists them by row number.
        for (Row& r : rows_) groups_[r.group].item->addChild(r.item);
        for (Group& g : groups_) g.item->setExpanded(g.expanded);
    }
    ApplyVisibility();
    if (current && current->treeWidget()) tree_->setCurrentItem(current);
    ShowDescription();
}

QRect PropertyGrid::ValueRect(int row) const {
    // An entry outside the tree has no cell, and the answer is an empty rectangle.
    if (!rows_[row].item->treeWidget()) return {};
    return tree_->visualRect(tree_->IndexOf(rows_[row].item, 1));
}

QWidget* PropertyGrid::OpenEditor(int row) const {
    if (!rows_[row].item->treeWidget()) return nullptr;
    return tree_->indexWidget(tree_->IndexOf(rows_[row].item, 1));
}

int PropertyGrid::RowOf(const QTreeWidgetItem* item) const {
    // A null item answers -1, the same as a group entry.
    if (!item) return -1;
    return item->data(0, kRowRole).toInt();
}

void PropertyGrid::ShowDescription() {
    const QTreeWidgetItem* item = tree_->currentItem();
    // The description is cleared when there is no current entry or it is hidden, so it does not
    // describe a row the user cannot see.
    if (!item || item->isHidden()) {
        description_->clear();
        return;
    }
    const int row = RowOf(item);
    // Label and description are escaped because the label shows rich text. A group entry shows
    // only its name in bold.
    QString html = QStringLiteral("<b>%1</b>").arg(item->text(0).toHtmlEscaped());
    if (row >= 0) html += QStringLiteral("<br>") + rows_[row].description.toHtmlEscaped();
    description_->setText(html);
}

}  // namespace gorva
