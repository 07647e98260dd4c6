// An in-place editor (a comment on the canvas, a name in the project tree) keeps every key for
// itself while it has the focus: installed as its event filter, this claims each shortcut
// override, so the main window's shortcuts (Ctrl+C, Ctrl+V, Delete, the arrows …) edit the
// text instead of the project.
#pragma once

#include <QEvent>
#include <QObject>

namespace gorva {

class KeepKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }
};

}  // namespace gorva
