// The output pane: the list of messages of the last check, build and run. A line that carries
// a position in the test text opens the external editor there when double-clicked.
#pragma once

#include <QDockWidget>
#include <QListWidget>
#include <functional>

#include "base/array.h"
#include "project/notify.h"

class QTabWidget;

namespace gorva {

class OutputList : public QListWidget, public document::ICallback {
    Q_OBJECT
public:
    struct ListData {
        int32_t row = 0;
        int32_t column = 0;
    };

    // Item data: the position index (Qt::UserRole, -1 for none) and the message's severity
    // (0 plain, 1 warning, 2 failure).
    static constexpr int kSeverityRole = Qt::UserRole + 1;
    // The project place of a check message: {parser, item} identities, absent when none.
    static constexpr int kPlaceRole = Qt::UserRole + 2;

    explicit OutputList(QWidget* parent = nullptr);

    void OnNotify(const document::Notification& n) override;
    // Deletes every line; the position table stays, so later positions keep their indices.
    void Clear() { clear(); }
    // Opens the position of the selected line, when it has one.
    void OpenSelected();

    // Receives (row, column) of a double-clicked message.
    std::function<void(int, int)> openPosition;
    // Receives the parser and the node or link (0: none) of a double-clicked check message.
    std::function<void(document::ItemId, document::ItemId)> openPlace;

    const korvel::Array<ListData>& Positions() const { return positions_; }

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    korvel::Array<ListData> positions_;
    document::ScopedListener listener_;
};

class OutputDock : public QDockWidget, public document::ICallback {
    Q_OBJECT
public:
    explicit OutputDock(QWidget* parent = nullptr);

    void OnNotify(const document::Notification& n) override;
    OutputList* List() const { return list_; }

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    QTabWidget* tabs_;
    OutputList* list_;
    document::ScopedListener listener_;
};

}  // namespace gorva
