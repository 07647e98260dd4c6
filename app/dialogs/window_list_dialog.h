// The window list: the open editor windows of the frame's MDI area by title; OK (or a
// double-click) activates the chosen one.
#pragma once

#include <QDialog>
#include <QList>

class QListWidget;
class QMdiArea;
class QMdiSubWindow;

namespace gorva {

class WindowListDialog : public QDialog {
    Q_OBJECT
public:
    explicit WindowListDialog(QMdiArea* area, QWidget* parent = nullptr);
    // The chosen window, or null (none open, or none chosen).
    QMdiSubWindow* Chosen() const;

private:
    QList<QMdiSubWindow*> windows_;  // in the area's order, as listed
    QListWidget* list_;
};

}  // namespace gorva
