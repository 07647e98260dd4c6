// A two-column property grid: collapsible groups of rows, each row a label and a value, with a
// description area under the list that explains the current row.
//
// Rows are numbered in creation order and keep their number for the grid's life; callers set
// and read values by that number. A value is shown in bold while it differs from the row's
// default value (given when the row is created), so a glance tells which fields were changed.
//
// Editing. A click in the value column, or Enter on the current row, opens the row's editor:
// a spin box for integer rows (range fixed at creation), a drop-down list for list rows (the
// options only, no free text) and a line edit for text rows. `rowCommitted` is emitted when
// the user commits a changed value: Enter or leaving the editor, choosing a list option, a
// click on a spin button (or an arrow key in the spin box). Values set through the setters
// never emit it, and neither does an edit that ends with the value it started with.
//
// Order. In grouped order the groups are the top-level entries and hold their rows in creation
// order; in alphabetical order the rows of every group are listed flat, sorted by label. A row
// is shown when both it and its group are visible; visibility survives order changes.
#pragma once

#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace gorva {

class PropertyTree;

class PropertyGrid : public QWidget {
    Q_OBJECT
public:
    // kTextOrList: free text, with a list of suggestions to choose from.
    enum class Editor { kInteger, kList, kText, kTextOrList };

    explicit PropertyGrid(QWidget* parent = nullptr);
    ~PropertyGrid() override;

    // Builders; each answers the new group's or row's number.
    int AddGroup(const QString& name);
    int AddIntegerRow(int group, const QString& label, const QString& description, int minimum,
                      int maximum, int defaultValue = 0);
    // `defaultText` is the text shown before the first value is set.
    int AddListRow(int group, const QString& label, const QString& description,
                   const QStringList& options, const QString& defaultText = {});
    int AddTextRow(int group, const QString& label, const QString& description,
                   const QString& defaultText = {});
    // A text row whose editor also offers `SetOptions`' texts.
    int AddTextOrListRow(int group, const QString& label, const QString& description,
                         const QString& defaultText = {});

    int RowCount() const { return int(rows_.size()); }
    int GroupCount() const { return int(groups_.size()); }
    Editor RowEditor(int row) const { return rows_[row].editor; }
    QString RowLabel(int row) const;

    // Values. A list row's value is its text, which may lie outside its options (shown, but
    // never offered). An integer outside the row's range is shown as it is; its editor then
    // widens the range just enough to hold it, so opening and leaving the editor changes nothing.
    void SetInteger(int row, int value);
    int Integer(int row) const;
    void SetText(int row, const QString& text);
    QString Text(int row) const;
    QStringList Options(int row) const { return rows_[row].options; }
    void SetOptions(int row, const QStringList& options);
    int Minimum(int row) const { return rows_[row].minimum; }
    int Maximum(int row) const { return rows_[row].maximum; }
    bool IsModified(int row) const;

    void SetRowVisible(int row, bool visible);
    bool IsRowVisible(int row) const { return rows_[row].visible; }
    void SetGroupVisible(int group, bool visible);
    bool IsGroupVisible(int group) const { return groups_[group].visible; }
    // True when the row is on screen in the list (itself and its group visible).
    bool IsRowShown(int row) const;
    void SetRowEnabled(int row, bool enabled);
    bool IsRowEnabled(int row) const { return rows_[row].enabled; }

    void ExpandAll();
    void SetAlphabetical(bool alphabetical);
    bool IsAlphabetical() const { return alphabetical_; }
    void ToggleOrder() { SetAlphabetical(!alphabetical_); }

    // For the pane, the layout and the tests.
    QTreeWidget* Tree() const;
    QTreeWidgetItem* RowItem(int row) const { return rows_[row].item; }
    QTreeWidgetItem* GroupItem(int group) const { return groups_[group].item; }
    // The value cell of a row, in viewport coordinates (empty when not shown).
    QRect ValueRect(int row) const;
    // The open editor of a row, or null.
    QWidget* OpenEditor(int row) const;
    QLabel* DescriptionArea() const { return description_; }
    // The row of a list entry, or -1 (a group entry).
    int RowOf(const QTreeWidgetItem* item) const;

    // Called by the editors: the user committed `value` into row.
    void CommitFromEditor(int row, const QVariant& value);

signals:
    void rowCommitted(int row);

protected:
    void changeEvent(QEvent* e) override;

private:
    struct Group {
        QTreeWidgetItem* item = nullptr;
        bool visible = true;
        bool expanded = true;  // kept here: the view forgets it when the entry is taken out
    };
    struct Row {
        QTreeWidgetItem* item = nullptr;
        int group = 0;
        Editor editor = Editor::kText;
        QString description;
        QStringList options;
        int minimum = 0;
        int maximum = 0;
        QVariant defaultValue;
        bool visible = true;
        bool enabled = true;
    };

    int AddRow(int group, Editor editor, const QString& label, const QString& description,
               const QVariant& defaultValue);
    void StoreValue(int row, const QVariant& value);
    void ApplyEnabled(int row);
    void ApplyVisibility();
    // Puts every entry in its place for the current order; an open editor is committed first.
    void Arrange();
    void FinishEditing();
    void ShowDescription();
    // Entry fonts derive from the grid's own; they follow it when it changes.
    void ApplyFonts();

    PropertyTree* tree_;
    QLabel* description_;
    std::vector<Group> groups_;
    std::vector<Row> rows_;
    bool alphabetical_ = false;
};

}  // namespace gorva
