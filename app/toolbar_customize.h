// Toolbars whose buttons the user can show, hide and reorder; the layout is persisted in the
// settings store ("mainframe/toolbars/<name>") as the list of visible command ids in order
// (0 for a separator). A command whose action carries a menu shows as a drop-down button.
#pragma once

#include <QDialog>
#include <QList>
#include <QToolBar>

namespace gorva {

class CommandTable;

class CustomToolBar : public QToolBar {
    Q_OBJECT
public:
    // defaults: the full button list in its default order (0 = separator).
    CustomToolBar(const QString& title, const QString& name, CommandTable* commands,
                  QList<int> defaults, QWidget* parent = nullptr);

    QList<int> Defaults() const { return defaults_; }
    QList<int> Layout() const { return layout_; }
    // Rebuilds the buttons from a layout and stores it.
    void SetLayout(const QList<int>& layout);
    void Reset() { SetLayout(defaults_); }
    // The command whose "▾" button closes the toolbar, whatever its layout.
    void SetCustomizeAction(QAction* action);

private:
    void Rebuild();

    CommandTable* commands_;
    QList<int> defaults_;
    QList<int> layout_;
    QAction* customize_ = nullptr;
};

// Shows, hides and reorders the buttons of a toolbar.
class ToolbarCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    ToolbarCustomizeDialog(QList<CustomToolBar*> toolbars, CommandTable* commands,
                           QWidget* parent = nullptr);
};

}  // namespace gorva
