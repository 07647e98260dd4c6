// The project pane: the tree of groups and parsers (`ProjectTree`) under its toolbar
// (`ProjectTreePane`). It is where groups and parsers are created, renamed, deleted, copied,
// pasted, moved and opened, and where the start parser is chosen.
//
// The tree never edits itself: every action changes the document (one undo entry each) and
// announces the change, and the tree then rebuilds from the document, reusing the entries that
// still fit. So the tree is always a picture of the document, whoever changed it (the tree,
// undo, a loaded file). The expanded state of a group lives in the group itself.
#pragma once

#include <QTreeWidget>
#include <functional>

#include "app/commands.h"
#include "project/document.h"
#include "project/notify.h"

class QLabel;
class QToolBar;

namespace gorva {

class IPrompt;

// Where a dragged entry would go relative to the entry under the mouse.
enum class DropPosition : int { kNone = -1, kInto = 0, kBefore = 1, kAfter = 2 };

// What a drop does: nothing when refused, else insert the dragged item into `parent` at `index`
// (an index among the parent's children as they stand before the move).
struct DropPlan {
    bool accepted = false;
    treedata::TreeNodeRef parent;
    int index = 0;
};

// The drop rule: the root never moves, nothing goes into itself or its own subtree, only "into"
// is allowed on the root, nothing goes into a parser; otherwise before, after or into.
DropPlan PlanDrop(const treedata::TreeNodeRef& root, const treedata::TreeNodeRef& target,
                  const treedata::TreeNodeRef& dragged, DropPosition position);

// The tree's pictures.
enum TreeImage : int {
    kImageProject = 0,
    kImageParser = 1,
    kImageOpenFolder = 2,
    kImageClosedFolder = 3,
    kImageStartParser = 4,
};
QIcon TreeIcon(TreeImage image);
// The cursor of a drag over an entry: where the drop would go, and whether it would be taken.
QCursor DragCursor(DropPosition position, bool allowed);

// Brings `tree` in line with the document's item tree, keeping the entries that still fit:
// entry texts, pictures, expanded states and identities (Qt::UserRole) follow the items.
void RebuildTree(QTreeWidget& tree, document::IDocument& doc);
// The entry showing the item `id`, or null.
QTreeWidgetItem* FindEntry(QTreeWidget& tree, document::ItemId id);

class ProjectTree : public QTreeWidget, public document::ICallback, public ICommandTarget {
    Q_OBJECT
public:
    ProjectTree(IPrompt* prompt, QWidget* parent = nullptr);

    // Opens a parser's editor (set by the main window).
    std::function<void(document::ItemId)> openParser;

    // The item of the selected entry, or empty.
    treedata::TreeNodeRef SelectedItem() const;
    // A label is being edited.
    bool EditingLabel() const;

    // Commands routed by the main window: cut, copy, paste and delete only while the tree (or
    // its label editor) has the focus, so that otherwise they reach the active parser editor.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, bool* enabled) override;
    // The same without the focus rule (the pane's own toolbar and context menu).
    bool Execute(int id);
    bool CanExecute(int id) const;

    void OnNotify(const document::Notification& n) override;

    // Dragging (also driven by tests): the position a drop at `at` (viewport coordinates)
    // would use, and the drop itself.
    DropPosition PositionAt(QPoint at, QTreeWidgetItem** entry) const;
    bool DropAt(document::ItemId dragged, QPoint at);

signals:
    // The tree was brought in line with the document.
    void Rebuilt();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    friend class NameDelegate;
    document::IDocument& Doc() const;
    bool Focused() const;
    treedata::TreeNodeRef ItemOf(const QTreeWidgetItem* entry) const;
    void Rebuild();
    void SelectAndEdit(document::ItemId id, bool edit);
    void OpenSelected();
    // The actions.
    // Adds a group or a parser into the selected group, or beside the selected parser.
    void NewItem(bool group);
    // True when some parser of the project has that name.
    bool ParserNamed(const document::string& name) const;
    void DeleteSelected();
    void SetStart();
    bool Copy();
    void Paste();
    void Rename(const QModelIndex& index, const QString& text);
    void Message(int stringId);
    // The drag in progress.
    void BeginDrag(QTreeWidgetItem* entry, QPoint at);
    void DragTo(QPoint at);
    void EndDrag();

    IPrompt* prompt_;
    QTreeWidgetItem* pressed_ = nullptr;
    QPoint pressAt_;
    document::ItemId dragged_ = 0;
    DropPosition dropPosition_ = DropPosition::kNone;
    QRect dropRect_;  // the highlighted target (viewport coordinates)
    QLabel* dragImage_ = nullptr;
    bool rebuilding_ = false;
    document::ScopedListener listener_;
};

class ProjectTreePane : public QWidget {
    Q_OBJECT
public:
    ProjectTreePane(IPrompt* prompt, QWidget* parent = nullptr);
    ProjectTree* Tree() const { return tree_; }
    QToolBar* ToolBar() const { return toolbar_; }
    // Refreshes the toolbar buttons' enabled states.
    void UpdateButtons();

private:
    ProjectTree* tree_;
    QToolBar* toolbar_;
};

}  // namespace gorva
