// The properties pane: the position, command and arguments of the node selected in the active
// parser editor, or the label position, look and pass condition of the selected link, each in
// its own grid (one shown at a time) under a small toolbar (expand all, grouped/alphabetical).
//
// Both grids follow the project through its announcements: a selection names a (parser, item)
// pair, which the grid keeps and resolves again on every refresh and every commit, so an item
// that has vanished in between shows no rows and records nothing. Every committed value is
// written back as one undo entry holding the item's whole record, then announced as a property
// change with the parser as subject (the canvas redraws from it).
#pragma once

#include <QWidget>
#include <optional>

#include "app/widgets/property_grid.h"
#include "project/notify.h"

class QAction;
class QToolBar;

namespace gorva {

// What both grids share: the remembered pair, the announcements they follow and the commit
// pattern. A derived grid reads and writes its own record type.
class ItemPropertyGrid : public PropertyGrid, public document::ICallback {
    Q_OBJECT
public:
    explicit ItemPropertyGrid(QWidget* parent = nullptr);

    void OnNotify(const document::Notification& n) override;
    // Puts the shown item's record into the rows, or hides every row when it does not resolve.
    virtual void Refresh() = 0;

    document::ItemId ShownParser() const { return parser_; }
    document::ItemId ShownItem() const { return item_; }

protected:
    // True for the kinds after which the grid reloads when they concern its parser.
    virtual bool Follows(document::NotifyKind kind) const = 0;
    virtual void Commit(int row) = 0;

    // Both grids begin with the position of their item: X, then Y.
    static constexpr int kPositionRowX = 0;
    static constexpr int kPositionRowY = 1;

    // The commit of one row, the same for both grids: resolves the shown item (an item gone
    // from the project takes nothing), takes the position rows itself and lets `take` change a
    // copy of its record from any other row (false: not a row of this record), and when the
    // copy differs, writes it back as one undo entry and announces the change. Answers the
    // record as it now stands, or nothing when the item did not resolve or the row was not
    // one of its rows.
    template <class ItemRef, class Take>
    auto CommitRow(int row, Take&& take) -> std::optional<decltype(ItemRef()->GetProperty())> {
        const ItemRef item = Resolve();
        if (!item) return std::nullopt;
        const auto before = item->GetProperty();
        auto record = before;
        if (row == kPositionRowX)
            record.x = Integer(row);
        else if (row == kPositionRowY)
            record.y = Integer(row);
        else if (!take(record))
            return std::nullopt;
        // An edit that leaves the record as it was would be an undo step that undoes nothing.
        if (record != before) {
            item->SetProperty(record, BeginEdit());
            Announce(document::NotifyKind::kProperty);
        }
        return record;
    }

    document::ParserItemRef Resolve() const;
    // The undo list of a new edit of the project.
    korvel::IUndoList* BeginEdit() const;
    // Tells every window that the shown parser changed in the given way.
    void Announce(document::NotifyKind kind) const;
    void ShowGroups(bool shown);

private:
    document::ItemId parser_ = 0;
    document::ItemId item_ = 0;
    document::ScopedListener listener_;
};

class NodePropertyGrid : public ItemPropertyGrid {
    Q_OBJECT
public:
    enum Group { kGroupNode, kGroupCommand };
    enum Row {
        kRowX,
        kRowY,
        kRowCommand,
        kRowTagName,
        kRowAttrName,
        kRowAttrValue,
        kRowTextAttrName
    };

    explicit NodePropertyGrid(QWidget* parent = nullptr);
    void Refresh() override;

    // The names of every command, by command value.
    static const QStringList& CommandNames();

protected:
    bool Follows(document::NotifyKind kind) const override {
        return kind == document::NotifyKind::kItemsMoved;
    }
    void Commit(int row) override;

private:
    void ShowRows(const document::NodeProperty& p);
};

class LinkPropertyGrid : public ItemPropertyGrid {
    Q_OBJECT
public:
    enum Group { kGroupLink, kGroupCondition };
    // The priority row offers 1 … the number of the source's outputs; choosing one moves the
    // link there (the canvas's label prefixes follow).
    enum Row {
        kRowX,
        kRowY,
        kRowPriority,
        kRowStyle,
        kRowWidth,
        kRowAlign,
        kRowCondition,
        kRowRegex,
        kRowTextAction,
        kRowParserName
    };

    explicit LinkPropertyGrid(QWidget* parent = nullptr);
    void Refresh() override;

    // Moves the shown link to position n - 1 (n from 1) of its source node's outputs, which is
    // its priority, as one undo entry; false when nothing changed.
    bool CommitPriority(int n);

protected:
    bool Follows(document::NotifyKind kind) const override {
        return kind == document::NotifyKind::kItemsMoved ||
               kind == document::NotifyKind::kLinkAttached ||
               kind == document::NotifyKind::kLinkWidth;
    }
    void Commit(int row) override;

private:
    void ShowRows(const document::LinkProperty& p);
};

class PropertiesPane : public QWidget, public document::ICallback {
    Q_OBJECT
public:
    explicit PropertiesPane(QWidget* parent = nullptr);

    void OnNotify(const document::Notification& n) override;

    NodePropertyGrid* NodeGrid() const { return nodeGrid_; }
    LinkPropertyGrid* LinkGrid() const { return linkGrid_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* ExpandAllAction() const { return expandAll_; }
    QAction* OrderAction() const { return order_; }
    // The node or link of the last selection that named one, 0 after an empty selection.
    document::ItemId ShownItem() const { return item_; }

    void ExpandAll();
    void ToggleOrder();

private:
    void ShowGrid(PropertyGrid* shown, PropertyGrid* hidden);

    QToolBar* toolBar_;
    QAction* expandAll_;
    QAction* order_;
    NodePropertyGrid* nodeGrid_;
    LinkPropertyGrid* linkGrid_;
    document::ItemId item_ = 0;
    document::ScopedListener listener_;
};

}  // namespace gorva
